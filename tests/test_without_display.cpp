// The real program where no window can be made: no display at all.
#include "child_process.h"

#include <gtest/gtest.h>

#include <string>

static const char programPath[] = TWINFACETS_PROGRAM;

TEST(WithoutDisplay, NoWindowPrintsOneLineAndExitsWith255)
{
    ChildRun run = runChild(programPath, {"DISPLAY", "WAYLAND_DISPLAY"}, 20.0);

    ASSERT_TRUE(run.ended) << "still running; stdout:\n" << run.out;
    EXPECT_EQ("Failed to create GLFW window!\n", run.out);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(255, run.exitStatus);
    // GLFW's descriptions, as it passed them, and nothing else: glfwInit's
    // and then glfwCreateWindow's, run together with no line end added.
    // glfwInit's names what is missing: the DISPLAY in GLFW 3.3 (and in a 3.4
    // built for X11 alone), any platform in a 3.4 built for X11 and Wayland.
    const std::string notInitialised = "The GLFW library is not initialized";
    const std::string noPlatform[] = {"X11: The DISPLAY environment variable is missing",
                                      "Failed to detect any supported platform"};
    bool known = false;
    for (const std::string& reason : noPlatform)
        known = known || run.err == reason + notInitialised;
    EXPECT_TRUE(known) << "expected one of GLFW's reasons for no display, then \""
                       << notInitialised
                       << "\" (glfwCreateWindow must not be called after glfwInit failed); "
                          "stderr: "
                       << run.err;
}
