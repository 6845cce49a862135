// The benchmarks' hidden window, set up as main sets it up before its first frame.
#include "bench_context.h"

#include "app/ContextSetup.h"
#include "input/Viewport.h"
#include "render/SceneGeometry.h"
#include "render/ShaderPrograms.h"

#include <GL/glew.h>

#include <cstdio>

// Builds one hidden window with a ready OpenGL context on the first successful call and hands out
// that same window afterwards. The static pointer is set only once a context is loaded, so a call
// after a failure tries again from the start.
GLFWwindow* benchWindow()
{
    static GLFWwindow* window;
    if (window)
        return window;
    if (!glfwInit()) {
        fprintf(stderr, "glfwInit failed: is DISPLAY set?\n");
        return nullptr;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* created = glfwCreateWindow(800, 600, "TwinFacetsBench", nullptr, nullptr);
    if (!created) {
        fprintf(stderr, "no hidden GLFW window\n");
        return nullptr;
    }
    glfwMakeContextCurrent(created);
    if (!initGlew()) {
        fprintf(stderr, "glewInit failed\n");
        return nullptr;
    }
    // This may destroy the created window, so only the returned pointer is kept.
    window = preferGlsl330Window(created, 800, 600, "TwinFacetsBench");
    setFixedGlState();
    initGeometry();
    initShaderPrograms();
    onFramebufferSize(window, 800, 600);
    return window;
}
