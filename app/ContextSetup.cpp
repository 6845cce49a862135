// GLEW's start, the fallback to a context with GLSL 3.30, and the fixed OpenGL state.
#include "ContextSetup.h"

#include <GL/glew.h>

#include <cstdio>

bool initGlew()
{
    GLenum result = glewInit();
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    if (result == GLEW_ERROR_NO_GLX_DISPLAY && glGetString(GL_VERSION) != nullptr)
        return true;
#endif
    return result == GLEW_OK;
}

bool supportsGlsl330()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    int major = 0;
    int minor = 0;
    if (!version || sscanf(version, "%d.%d", &major, &minor) != 2)
        return true;
    return major * 100 + minor >= 330;
}

static GLFWwindow* createCoreWindow(int width, int height, const char* title)
{
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    glfwDefaultWindowHints();
    return window;
}

GLFWwindow* preferGlsl330Window(GLFWwindow* window, int width, int height, const char* title)
{
    if (supportsGlsl330())
        return window;

    GLFWwindow* coreWindow = createCoreWindow(width, height, title);
    if (!coreWindow)
        return window;

    glfwMakeContextCurrent(coreWindow);
    if (!initGlew()) {
        glfwDestroyWindow(coreWindow);
        glfwMakeContextCurrent(window);
        initGlew();
        return window;
    }
    glfwDestroyWindow(window);
    return coreWindow;
}

void setFixedGlState()
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
}
