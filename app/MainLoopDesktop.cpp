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
