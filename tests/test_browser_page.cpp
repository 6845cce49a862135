// The browser build's page around the program: a sharp picture at
// devicePixelRatio 2, the page opened from disk, what the console shows,
// and what the page says where the program ends, the browser lacks WebGL 2
// or the wireframe cannot be drawn.
#include "browser_driver.h"
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Session : ProgramSession {
    bool start(const BrowserOptions& options)
    {
        setBrowserOptions(options);
        return ProgramSession::start();
    }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One device pixel per drawing-buffer pixel: the model's picture for twice
// the canvas's CSS size, after a turn and at a wide size as well.
TEST(BrowserPage, RatioTwoDrawsInDevicePixels)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"2", "http", ""})) << session.why;
    ViewState view;
    Capture shown;
    std::vector<std::string> messages =
        checkPicture(session.run, ScenePicture(view, 1600, 1200), &shown);
    EXPECT_TRUE(messages.empty()) << summary(messages);

    pressKeys(session.run, "Left", 30);
    view.press("Left", 30);
    resizeWindow(session.run, 700, 300);
    messages = checkPicture(session.run, ScenePicture(view, 1400, 600), &shown);
    EXPECT_TRUE(messages.empty()) << "700x300 CSS pixels:\n" << summary(messages);
}

// Where no server can be run: index.html opened as a file.
TEST(BrowserPage, OpensFromDisk)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"1", "file", ""})) << session.why;
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture({}, 800, 600));
    EXPECT_TRUE(messages.empty()) << summary(messages);
    pressKeys(session.run, "x");
    ASSERT_TRUE(waitForExit(session.run, 10.0));
    EXPECT_EQ(session.run.exitStatus, 0);
    std::vector<std::string> problems = consoleProblems(session.output());
    EXPECT_TRUE(problems.empty()) << summary(problems) << session.output();
}

// The four lines that differ from the desktop name WebGL 2 and GLEW's
// emulation; the page shows all ten under the canvas.
TEST(BrowserPage, ConsoleNamesWebglUnderTheCanvas)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    std::string shown = pageText(session.run, "#console");
    EXPECT_TRUE(consoleProblems(shown).empty()) << summary(consoleProblems(shown)) << shown;
    EXPECT_TRUE(contains(shown, "\nOpenGL version supported OpenGL ES 3.0 (WebGL 2.0")) << shown;
    EXPECT_TRUE(contains(shown, "\nSupported GLSL version is OpenGL ES GLSL ES 3.00")) << shown;
    EXPECT_TRUE(contains(shown, "\nUsing GLEW version 1.10.0.\n")) << shown;
    EXPECT_EQ(session.output(), shown) << "standard output differs from what the page shows";
}

TEST(BrowserPage, SaysWhenTheProgramHasEnded)
{
    Session session;
    BrowserOptions options;
    options.lingerSeconds = "5";
    ASSERT_TRUE(session.start(options)) << session.why;
    EXPECT_TRUE(contains(pageText(session.run, "#status"), "Running"));
    pressKeys(session.run, "Escape");
    std::string status;
    for (int tries = 0; tries < 50 && !contains(status, "ended"); ++tries) {
        sleepSeconds(0.1);
        status = pageText(session.run, "#status");
    }
    EXPECT_TRUE(contains(status, "The program has ended (exit status 0)")) << status;
    ASSERT_TRUE(waitForExit(session.run, 20.0));
    EXPECT_EQ(session.run.exitStatus, 0);
}

// No blank canvas: the page says in words what is missing, and the program
// is not started.
TEST(BrowserPage, SaysSoWhereWebgl2IsMissing)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"1", "http", "webgl2"})) << session.why;
    std::string status = pageText(session.run, "#status");
    EXPECT_TRUE(contains(status, "cannot run TwinFacets: it offers no WebGL 2")) << status;
    EXPECT_EQ(pageText(session.run, "#console"), "");
}

// Where the wireframe's shaders do not build, W says so in words and the
// picture stays filled after three presses, with no OpenGL error.
TEST(BrowserPage, SaysSoWhereTheWireframeCannotBeDrawn)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"1", "http", "wireframe"})) << session.why;
    EXPECT_TRUE(contains(pageText(session.run, "#status"), "Running"));
    pressKeys(session.run, "w");
    std::string status = pageText(session.run, "#status");
    EXPECT_TRUE(contains(status, "could not draw the wireframe")) << status;
    pressKeys(session.run, "w w");
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture({}, 800, 600));
    EXPECT_TRUE(messages.empty()) << "not the filled picture:\n" << summary(messages);
    pressKeys(session.run, "x");
    ASSERT_TRUE(waitForExit(session.run, 10.0));
    EXPECT_EQ(session.run.exitStatus, 0);
    EXPECT_EQ(session.output().find("OpenGL ERROR"), std::string::npos) << session.output();
}

} // namespace
