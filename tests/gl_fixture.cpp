/*
 * Gives tests a hidden window with a current OpenGL context, sets up the scene in it and reads
 * back pixels, buffers and uniforms for comparison. The window is made on first use and then
 * shared, so OpenGL state left by one test carries over into the next. The read helpers need that
 * context, so glFixtureWindow or startScene has to come first.
 */
#include "gl_fixture.h"

#include "app/ContextSetup.h"
#include "input/Viewport.h"
#include "render/SceneGeometry.h"
#include "render/ShaderPrograms.h"

static GLFWwindow* window;

GLFWwindow* glFixtureWindow()
{
    if (window)
        return window;
    if (!glfwInit()) {
        ADD_FAILURE() << "glfwInit failed: is DISPLAY set?";
        return nullptr;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(800, 600, "TwinFacetsTest", nullptr, nullptr);
    if (!window) {
        ADD_FAILURE() << "no hidden GLFW window";
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    if (!initGlew()) {
        ADD_FAILURE() << "glewInit failed";
        return nullptr;
    }
    // glewInit can leave an error behind in a core context; draining the queue keeps it out of a
    // test's own error checks.
    while (glGetError() != GL_NO_ERROR) {
    }
    return window;
}

// Each call makes new buffers and programs and sets viewMatrix back to the identity, so no test
// starts with a turned solid.
void startScene()
{
    if (!glFixtureWindow())
        return;
    setFixedGlState();
    initGeometry();
    initShaderPrograms();
    onFramebufferSize(window, 800, 600);
}

// y counts from the bottom row, and the pixel comes from the framebuffer bound for reading.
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
    // Testing both differences avoids an absolute value: with tolerance 2, an expected 100 accepts
    // 98 to 102.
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

// Leaves the buffer bound to GL_ARRAY_BUFFER. Asking for more bytes than it holds raises an OpenGL
// error and returns zeros.
std::vector<unsigned char> readBuffer(GLuint buffer, GLsizeiptr bytes)
{
    std::vector<unsigned char> data(static_cast<size_t>(bytes));
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
    return data;
}

// The program need not be in use. Sixteen floats hold a mat4, in column order.
std::array<float, 16> readUniform(GLuint program, GLint location)
{
    std::array<float, 16> values{};
    glGetUniformfv(program, location, values.data());
    return values;
}
