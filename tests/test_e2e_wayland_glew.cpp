// A GLEW built for GLX answers GLEW_ERROR_NO_GLX_DISPLAY in a Wayland
// session although it has loaded every entry point. A preload makes the real
// glewInit answer so: the program must start and draw as usual, and still
// fail when the context cannot even give its version.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <string>

#ifndef GLEW_NO_GLX_DISPLAY_PRELOAD
#error "GLEW_NO_GLX_DISPLAY_PRELOAD must name the preload library"
#endif

namespace {

TEST(WaylandGlew, NoGlxDisplayCountsAsSuccessWhenOpenGlAnswers)
{
    ProgramSession session;
    ASSERT_TRUE(session.start({std::string("LD_PRELOAD=") + GLEW_NO_GLX_DISPLAY_PRELOAD}))
        << session.why;
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture({}, 800, 600));
    EXPECT_TRUE(messages.empty()) << summary(messages);

    pressKeys(session.run, "Escape");
    ASSERT_TRUE(waitForExit(session.run, 10.0));
    EXPECT_EQ(session.run.exitStatus, 0);
    std::vector<std::string> problems = consoleProblems(session.output());
    EXPECT_TRUE(problems.empty()) << summary(problems);
    EXPECT_NE(session.errors().find("glewInit returned 0, reported 4"), std::string::npos)
        << "the preload did not take effect: " << session.errors();
}

TEST(WaylandGlew, NoGlxDisplayWithoutAVersionStillFails)
{
    ProgramSession session;
    // The window is shown before GLEW is set up, so it may or may not be
    // found before the program ends.
    session.start({std::string("LD_PRELOAD=") + GLEW_NO_GLX_DISPLAY_NO_VERSION_PRELOAD});
    ASSERT_TRUE(waitForExit(session.run, 10.0)) << "the program did not end";
    EXPECT_EQ(session.run.exitStatus, 255);
    EXPECT_EQ(session.output(), "Failed to initialize GLEW!.\n");
    EXPECT_NE(session.errors().find("GL_VERSION withheld"), std::string::npos)
        << "the preload did not take effect: " << session.errors();
}

} // namespace
