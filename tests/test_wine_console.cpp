// The Windows executable's console under Wine: every line ends in CR LF,
// as the C runtime writes text, and the text is the whole console text.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WineConsole, EveryLineEndsInCrLf)
{
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    pressKeys(session.run, "Escape");
    ASSERT_TRUE(waitForExit(session.run, 10.0)) << "the program did not end";
    EXPECT_EQ(session.run.exitStatus, 0);

    std::string raw = readFile(session.run.outPath);
    int lineEnds = 0;
    for (size_t at = raw.find('\n'); at != std::string::npos; at = raw.find('\n', at + 1)) {
        ++lineEnds;
        EXPECT_TRUE(at > 0 && raw[at - 1] == '\r') << "line " << lineEnds << " ends in a bare LF";
    }
    EXPECT_EQ(lineEnds, 10) << raw;
    std::vector<std::string> problems = consoleProblems(session.output());
    EXPECT_TRUE(problems.empty()) << summary(problems) << "standard output:\n" << raw;
    EXPECT_EQ(session.errors(), "");
}

} // namespace
