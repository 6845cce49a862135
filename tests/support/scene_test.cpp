// The fixture that gives every scene test main's start-up state, and takes it back.
#include "scene_test.h"

#include "app/ContextSetup.h"
#include "input/KeyControls.h"
#include "input/Viewport.h"
#include "render/SceneGeometry.h"

#include <cstdio>
#include <unistd.h>

// Set up by the first test rather than the suite: GoogleTest reports the
// tests of a suite whose set-up failed as skipped, which ctest counts as
// no failure.
void SceneTest::SetUp()
{
    static bool started = false;
    if (!started) {
        startScene();
        started = true;
    }
    ASSERT_NE(glFixtureWindow(), nullptr);
    restoreStartState();
}

void SceneTest::TearDown()
{
    restoreStartState();
}

void restoreStartState()
{
    GLFWwindow* window = glFixtureWindow();
    if (!window)
        return;
    viewAzimuth = 0.0;
    viewElevation = 0.0;
    fillMode = true;
    cullBackFaces = false;
    viewMatrix.setIdentity();
    setFixedGlState();
    while (glGetError() != GL_NO_ERROR) {
    }
    onFramebufferSize(window, 800, 600);
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    while (glGetError() != GL_NO_ERROR) {
    }
}

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    file_ = std::tmpfile();
    savedFd_ = dup(STDOUT_FILENO);
    if (file_ && savedFd_ >= 0)
        dup2(fileno(file_), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    finish();
}

std::string StdoutCapture::finish()
{
    std::string text;
    if (savedFd_ < 0)
        return text;
    std::fflush(stdout);
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    savedFd_ = -1;
    if (file_) {
        std::rewind(file_);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
            text.append(chunk, n);
        std::fclose(file_);
        file_ = nullptr;
    }
    return text;
}
