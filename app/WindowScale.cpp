// The hint that sizes the window in the desktop's units.
#include "WindowScale.h"

#include <GLFW/glfw3.h>

// GLFW 3.3 and later; Emscripten's GLFW has no such hint either.
#ifdef GLFW_SCALE_TO_MONITOR
static void ignoreGlfwError(int /*errorCode*/, const char* /*description*/) {}

void hintWindowScaleToMonitor()
{
    // Where glfwInit failed the hint fails too, and glfwCreateWindow next
    // says why in GLFW's one line: this one keeps quiet.
    GLFWerrorfun reportError = glfwSetErrorCallback(ignoreGlfwError);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwSetErrorCallback(reportError);
}
#else
void hintWindowScaleToMonitor() {}
#endif
