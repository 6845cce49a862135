// The main loop in the browser: the page's frame callback draws each frame.
#include "../app/MainLoop.h"

#include "../render/FrameRendering.h"

#include <emscripten.h>

// The browser's frame callback takes the place of the desktop loop: waiting
// in glfwWaitEventsTimeout would hang the page, and the browser handles the
// window's events between two callbacks.
static GLFWwindow* loopWindow = nullptr;

static void runFrame()
{
    if (glfwWindowShouldClose(loopWindow)) {
        emscripten_cancel_main_loop();
        glfwTerminate();
        // What returning 0 from main does on the desktop; the page hears of
        // it through Module.onExit.
        emscripten_force_exit(0);
        return;
    }
    drawScene();
    glfwSwapBuffers(loopWindow);
}

void runMainLoop(GLFWwindow* window)
{
    loopWindow = window;
    // 0 frames a second: at the pace of requestAnimationFrame. Never returns.
    emscripten_set_main_loop(runFrame, 0, 1);
}
