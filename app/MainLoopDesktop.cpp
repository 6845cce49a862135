// The main loop on the desktop: draw, swap, wait for events until the window closes.
#include "MainLoop.h"

#include "../render/FrameRendering.h"

static const double frameWait = 1.0 / 60.0;

void runMainLoop(GLFWwindow* window)
{
    while (!glfwWindowShouldClose(window)) {
        drawScene();
        glfwSwapBuffers(window);
        glfwWaitEventsTimeout(frameWait);
    }
}
