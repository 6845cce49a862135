// GLEW's start, the fallback to a context with GLSL 3.30, and the fixed OpenGL state.
#include "ContextSetup.h"

#include "WindowScale.h"

#include <GL/glew.h>

#include <cstdio>
#include <initializer_list>

// Loads OpenGL through GLEW, checks whether the current context can serve the program, and tries a
// core window in its place where it cannot. GLEW keeps its function pointers globally, filled from
// the context that is current at the time, and the check for missing functions reads those
// pointers, so initGlew must run after each change of context and before that check.
// preferGlsl330Window may replace the window; reportMissingGlFunctions then tells whether the
// outcome can be used.
bool initGlew()
{
    GLenum result = glewInit();
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    if (result == GLEW_ERROR_NO_GLX_DISPLAY && glGetString(GL_VERSION) != nullptr)
        return true;
#endif
    return result == GLEW_OK;
}

// Every function the program calls beyond OpenGL 1.1. GLEW loads them at
// run time and leaves null those the context does not offer; calling one of
// those would crash the program.
struct GlFunction {
    const char* name;
    // The common type lets pointers of different signatures share one array; they are only
    // compared with null, never called through it.
    void (*loaded)();
};

template <typename Pointer> static GlFunction loadedFunction(const char* name, Pointer loaded)
{
    return {name, reinterpret_cast<void (*)()>(loaded)};
}

// #name keeps the name as written, while the plain use expands through GLEW's macros to the
// pointer it loaded.
#define GL_FUNCTION(name) loadedFunction(#name, name)

// The count of those missing, and the first of them.
static int missingGlFunctions(const char** firstMissing = nullptr)
{
    // The build writes the list from the program's sources (see CMakeLists.txt),
    // so a call added to them is checked too. It is empty in the browser,
    // where nothing is loaded at run time.
    const std::initializer_list<GlFunction> functions = {
#include "GlFunctionsCalled.inc"
    };
    int missing = 0;
    for (const GlFunction& function : functions) {
        if (function.loaded)
            continue;
        if (missing++ == 0 && firstMissing)
            *firstMissing = function.name;
    }
    return missing;
}

bool reportMissingGlFunctions()
{
    const char* firstMissing = nullptr;
    int missing = missingGlFunctions(&firstMissing);
    if (missing == 0)
        return false;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    printf("Failed to load OpenGL 3 functions: OpenGL %s has no %s",
           version ? version : "(no version)", firstMissing);
    if (missing > 1)
        printf(" and %d more", missing - 1);
    printf("!\n");
    return true;
}

bool supportsGlsl330()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    int major = 0;
    int minor = 0;
    if (!version || sscanf(version, "%d.%d", &major, &minor) != 2)
        return true;
    // The minor version has two digits: 1.20 gives 120 and fails, 3.30 gives 330 and passes.
    return major * 100 + minor >= 330;
}

static GLFWwindow* createCoreWindow(int width, int height, const char* title)
{
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    hintWindowScaleToMonitor();
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    glfwDefaultWindowHints();
    return window;
}

GLFWwindow* preferGlsl330Window(GLFWwindow* window, int width, int height, const char* title)
{
    if (supportsGlsl330() && missingGlFunctions() == 0)
        return window;

    GLFWwindow* coreWindow = createCoreWindow(width, height, title);
    if (!coreWindow)
        return window;

    glfwMakeContextCurrent(coreWindow);
    if (!initGlew()) {
        // Destroying the current window leaves no context current, so the old one is made current
        // again and GLEW loads its pointers anew for it.
        glfwDestroyWindow(coreWindow);
        glfwMakeContextCurrent(window);
        initGlew();
        return window;
    }
    // The pointer passed in is dead from here on: callers must go on with the returned one.
    glfwDestroyWindow(window);
    return coreWindow;
}

void setFixedGlState()
{
    glEnable(GL_DEPTH_TEST);
    // A fragment at exactly the stored depth passes, so where two surfaces coincide the one drawn
    // later shows.
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
}
