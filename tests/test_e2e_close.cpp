// Ending the real program: through the window manager's close request,
// Escape and X. Each ends with status 0 and leaves the whole console text,
// with nothing on standard error.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CloseCase {
    const char* name;
    const char* key; // nullptr: WM_DELETE_WINDOW
};

class CloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, EndsWithStatusZeroAndTheWholeConsoleText)
{
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    // A little of everything first: no OpenGL error may come of it.
    pressKeys(session.run, "w c Left Up r");
    resizeWindow(session.run, 1000, 700);

    if (GetParam().key)
        pressKeys(session.run, GetParam().key);
    else
        sendDeleteWindow(session.run);
    ASSERT_TRUE(waitForExit(session.run, 10.0)) << "the program did not end";
    EXPECT_EQ(session.run.exitStatus, 0);
    std::vector<std::string> problems = consoleProblems(session.output());
    EXPECT_TRUE(problems.empty()) << summary(problems) << "standard output:\n" << session.output();
    EXPECT_EQ(session.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"WindowManagerDelete", nullptr},
                                           CloseCase{"Escape", "Escape"}, CloseCase{"X", "x"}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
