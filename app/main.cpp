// main: start-up, the main loop and the end, in the steps the guide numbers.
#include "Console.h"
#include "ContextSetup.h"
#include "DisplayGuard.h"
#include "GlErrorReport.h"
#include "GlfwErrors.h"
#include "MainLoop.h"

#include "../input/KeyControls.h"
#include "../input/Viewport.h"
#include "../render/SceneGeometry.h"
#include "../render/ShaderPrograms.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>

static const int windowWidth = 800;
static const int windowHeight = 600;
static const char windowTitle[] = "TwinFacetsWindow";

static void printImplementationInfo()
{
    printf("Renderer: %s\n", glGetString(GL_RENDERER));
    printf("OpenGL version supported %s\n", glGetString(GL_VERSION));
    printf("Supported GLSL version is %s.\n", glGetString(GL_SHADING_LANGUAGE_VERSION));
    printf("Using GLEW version %s.\n", glewGetString(GLEW_VERSION));
}

static void printKeyGuide()
{
    printf("------------------------------\n");
    printf("Press arrow keys (up, down, left, right) to adjust view direction.\n");
    printf("Press R (Reset) to reset view position.\n");
    printf("Press W (Wireframe) to change between GL_POLYGON_MODE of GL_FILL and GL_LINES.\n");
    printf("Press C (Cull faces) to toggle whether back faces are culled.\n");
    printf("Press EXCAPE or 'X' or 'x' to exit.\n");
}

// Its steps are numbered as in docs/guide.md's first section.
int main()
{
    // 1. The console, GLFW's error report, GLFW.
    keepStandardStreamsOpen();
    writeConsoleLineByLine();
    glfwSetErrorCallback(onGlfwError);
    glfwInit();

    // 2. The window and its OpenGL context, made current.
    GLFWwindow* window = glfwCreateWindow(windowWidth, windowHeight, windowTitle, nullptr, nullptr);
    if (!window) {
        printf("Failed to create GLFW window!\n");
        return -1;
    }
    glfwMakeContextCurrent(window);
    // 3. OpenGL's functions.
    if (!initGlew()) {
        printf("Failed to initialize GLEW!.\n");
        return -1;
    }
    // 4. A context that takes GLSL 3.30.
    window = preferGlsl330Window(window, windowWidth, windowHeight, windowTitle);
    if (reportMissingGlFunctions())
        return -1;

    // 5. What the driver says of itself, and the keys.
    printImplementationInfo();
    printKeyGuide();

    // 6. The callbacks and the state the first frame starts from.
    glfwSetFramebufferSizeCallback(window, onFramebufferSize);
    glfwSetKeyCallback(window, onKey);
    setFixedGlState();
    reportGlErrors();

    // 7. The solid on the graphics card, and the two programs.
    initGeometry();
    initShaderPrograms();
    reportGlErrors();

    // 8. The projection for the real size, not the requested one: GLFW
    // sends no size event for a window it has just made, and HiDPI screens
    // and window managers may have made it another size.
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    onFramebufferSize(window, framebufferWidth, framebufferHeight);

    // 9. The loop, with a watch on a Wayland connection.
    guardDisplayConnection();
    runMainLoop(window);

    // 10. The end.
    bool displayLost = reportLostDisplay();
    glfwTerminate();
    return displayLost ? lostDisplayStatus : 0;
}
