// `cmake --install` of this build into a fresh prefix: the program lands in
// bin/ under it, and that copy runs as the one in the build tree does.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string prefix = TWINFACETS_INSTALL_PREFIX;

// The command's exit status, its output going to the test's.
int run(const std::vector<std::string>& command)
{
    pid_t child = fork();
    if (child == 0)
        execWithEnvironment(command, environmentWithout({}));
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

} // namespace

TEST(Install, PutsTheProgramInBinWhereItDrawsTheFirstFrame)
{
    // A prefix left from an earlier run would hide rules that install nothing.
    ASSERT_EQ(run({TWINFACETS_CMAKE, "-E", "rm", "-rf", prefix}), 0);
    ASSERT_EQ(run({TWINFACETS_CMAKE, "--install", TWINFACETS_BUILD_DIR, "--prefix", prefix}), 0);
    ASSERT_TRUE(isExecutableFile(prefix + "/bin/twinfacets"))
        << "no executable " << prefix << "/bin/twinfacets";

    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ScenePicture picture(ViewState{}, 800, 600);
    std::vector<std::string> messages = checkPicture(session.run, picture);
    EXPECT_TRUE(messages.empty()) << summary(messages);

    pressKeys(session.run, "Escape");
    ASSERT_TRUE(waitForExit(session.run, 10.0)) << "the program did not end";
    EXPECT_EQ(session.run.exitStatus, 0);
    std::vector<std::string> problems = consoleProblems(session.output());
    EXPECT_TRUE(problems.empty()) << summary(problems) << "standard output:\n" << session.output();
    EXPECT_EQ(session.errors(), "");
}
