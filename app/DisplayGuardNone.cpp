// Where GLFW has no Wayland platform (Windows, macOS), losing the display
// needs no guard.
#include "DisplayGuard.h"

void guardDisplayConnection() {}

bool reportLostDisplay()
{
    return false;
}
