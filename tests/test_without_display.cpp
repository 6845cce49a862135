// The real program where no window can be made: no display at all.
#include "child_process.h"

#include <gtest/gtest.h>

static const char programPath[] = TWINFACETS_PROGRAM;

TEST(WithoutDisplay, NoWindowPrintsOneLineAndExitsWith255)
{
    ChildRun run = runChild(programPath, {"DISPLAY", "WAYLAND_DISPLAY"}, 20.0);

    ASSERT_TRUE(run.ended) << "still running; stdout:\n" << run.out;
    EXPECT_EQ("Failed to create GLFW window!\n", run.out);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(255, run.exitStatus);
    // GLFW's descriptions, as it passed them: glfwInit's and then
    // glfwCreateWindow's, run together with no line end added.
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(std::string::npos, run.err.find('\n')) << run.err;
    const std::string notInitialised = "The GLFW library is not initialized";
    EXPECT_TRUE(run.err.size() > notInitialised.size() &&
                run.err.compare(run.err.size() - notInitialised.size(), std::string::npos,
                                notInitialised) == 0)
        << "glfwCreateWindow is still called after glfwInit failed; stderr: " << run.err;
}
