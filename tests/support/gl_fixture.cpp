// The tests' hidden window and context, and the probes that read state back from it.
#include "gl_fixture.h"

#include "app/ContextSetup.h"
#include "input/Viewport.h"
#include "render/SceneGeometry.h"
#include "render/ShaderPrograms.h"

#include "session_environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

static GLFWwindow* window;

// TWINFACETS_TEST_CONTEXT=core runs the tests in a 3.3 core, forward-compatible
// context, so that nothing drawn can lean on the compatibility profile.
static bool wantsCoreContext()
{
    const char* context = getenv("TWINFACETS_TEST_CONTEXT");
    if (!context || !*context)
        return false;
    if (strcmp(context, "core") != 0)
        ADD_FAILURE() << "TWINFACETS_TEST_CONTEXT=" << context << ": only \"core\" is known";
    return true;
}

// A configuration that silently fell back to another one would test nothing:
// TWINFACETS_TEST_RENDERER names a word that the renderer string must hold,
// TWINFACETS_TEST_PROFILE=core says that the context must be a core one
// (where the program's own fallback must have taken it).
static void checkConfiguration(bool core)
{
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if (core && !(profile & GL_CONTEXT_CORE_PROFILE_BIT))
        ADD_FAILURE() << "asked for a core context, got " << glGetString(GL_VERSION);
    const char* wantedProfile = getenv("TWINFACETS_TEST_PROFILE");
    if (wantedProfile && *wantedProfile) {
        if (strcmp(wantedProfile, "core") != 0)
            ADD_FAILURE() << "TWINFACETS_TEST_PROFILE=" << wantedProfile
                          << ": only \"core\" is known";
        else if (!(profile & GL_CONTEXT_CORE_PROFILE_BIT))
            ADD_FAILURE() << "expected a core context, got " << glGetString(GL_VERSION);
    }
    const char* renderer = getenv("TWINFACETS_TEST_RENDERER");
    const char* actual = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer && *renderer && (!actual || !strstr(actual, renderer)))
        ADD_FAILURE() << "renderer \"" << (actual ? actual : "") << "\" is not " << renderer;
}

static std::string lastGlfwError;

static void keepGlfwError(int, const char* description)
{
    lastGlfwError = description;
}

static GLFWwindow* openWindow();

// Opened once: after a failure the tests fail at once, not half set up.
GLFWwindow* glFixtureWindow()
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        window = openWindow();
    }
    return window;
}

static GLFWwindow* openWindow()
{
    // As the real program gets it from a desktop session; without it GLFW
    // 3.4's Wayland probe speaks on standard error.
    provideRuntimeDir();
    glfwSetErrorCallback(keepGlfwError);
    if (!glfwInit()) {
        ADD_FAILURE() << "glfwInit failed: " << lastGlfwError;
        return nullptr;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    bool core = wantsCoreContext();
    if (core) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    GLFWwindow* opened = glfwCreateWindow(800, 600, "TwinFacetsTest", nullptr, nullptr);
    if (!opened) {
        ADD_FAILURE() << "no hidden GLFW window: " << lastGlfwError;
        return nullptr;
    }
    glfwMakeContextCurrent(opened);
    if (!initGlew()) {
        ADD_FAILURE() << "glewInit failed";
        return nullptr;
    }
    // The context the program itself would draw in: where the default one
    // offers no GLSL 3.30, a 3.3 core one (still hidden: the hint holds).
    opened = preferGlsl330Window(opened, 800, 600, "TwinFacetsTest");
    checkConfiguration(core);
    while (glGetError() != GL_NO_ERROR) {
    }
    return opened;
}

void startScene()
{
    if (!glFixtureWindow())
        return;
    setFixedGlState();
    initGeometry();
    initShaderPrograms();
    onFramebufferSize(window, 800, 600);
}

Rgba readPixel(int x, int y)
{
    unsigned char pixel[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

::testing::AssertionResult probePixel(int x, int y, Rgba expected, int tolerance)
{
    Rgba observed = readPixel(x, y);
    auto near = [tolerance](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
    if (near(observed.r, expected.r) && near(observed.g, expected.g) &&
        near(observed.b, expected.b) && near(observed.a, expected.a))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "probe (" << x << ", " << y << "): expected (" << expected.r << ", " << expected.g
           << ", " << expected.b << ", " << expected.a << ") observed (" << observed.r << ", "
           << observed.g << ", " << observed.b << ", " << observed.a << "), tolerance "
           << tolerance;
}

std::vector<unsigned char> readBuffer(GLuint buffer, GLsizeiptr bytes)
{
    std::vector<unsigned char> data(static_cast<size_t>(bytes));
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
    return data;
}

std::array<float, 16> readUniform(GLuint program, GLint location)
{
    std::array<float, 16> values{};
    glGetUniformfv(program, location, values.data());
    return values;
}
