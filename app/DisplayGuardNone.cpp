// The display guard where GLFW has no Wayland platform (Windows, macOS, the browser): none.
#include "DisplayGuard.h"

void guardDisplayConnection() {}

bool reportLostDisplay()
{
    return false;
}
