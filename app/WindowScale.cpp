// The hint that sizes the window in the desktop's units.
#include "WindowScale.h"

#include <GLFW/glfw3.h>

void hintWindowScaleToMonitor()
{
#ifdef GLFW_SCALE_TO_MONITOR
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
#endif
}
