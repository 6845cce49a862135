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

int main()
{
    keepStandardStreamsOpen();
    writeConsoleLineByLine();
    glfwSetErrorCallback(onGlfwError);
    glfwInit();

    GLFWwindow* window = glfwCreateWindow(windowWidth, windowHeight, windowTitle, nullptr, nullptr);
    if (!window) {
        printf("Failed to create GLFW window!\n");
        return -1;
    }
    glfwMakeContextCurrent(window);
    if (!initGlew()) {
        printf("Failed to initialize GLEW!.\n");
        return -1;
    }
    window = preferGlsl330Window(window, windowWidth, windowHeight, windowTitle);
    if (reportMissingGlFunctions())
        return -1;

    printImplementationInfo();
    printKeyGuide();

    glfwSetFramebufferSizeCallback(window, onFramebufferSize);
    glfwSetKeyCallback(window, onKey);
    setFixedGlState();
    reportGlErrors();

    initGeometry();
    initShaderPrograms();
    reportGlErrors();

    // The real size, not the requested one: HiDPI screens and window
    // managers may differ and send no size event.
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    onFramebufferSize(window, framebufferWidth, framebufferHeight);

    guardDisplayConnection();
    runMainLoop(window);

    bool displayLost = reportLostDisplay();
    glfwTerminate();
    return displayLost ? lostDisplayStatus : 0;
}
