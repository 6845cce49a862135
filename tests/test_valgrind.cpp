// The real program under memcheck on a private X server, driven through a
// few hundred frames of key presses, held keys and resizes, then ended with
// Escape. Errors whose deciding frame lies in the driver, X, GLFW or the
// loader are listed; those in the program's own code fail the test.
#include "memcheck_report.h"
#include "program_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>

#ifndef TWINFACETS_REAL_PROGRAM
#error "TWINFACETS_REAL_PROGRAM must name the program to run under memcheck"
#endif

namespace {

// The driver starts this very binary in place of the program; with this
// variable set it hands over to memcheck at once.
const char xmlVariable[] = "TWINFACETS_MEMCHECK_XML";

int execMemcheck(const char* xmlPath)
{
    std::string xmlFile = std::string("--xml-file=") + xmlPath;
    unsetenv(xmlVariable);
    execlp("valgrind", "valgrind", "--tool=memcheck", "--xml=yes", xmlFile.c_str(),
           "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
           "--num-callers=50", "--keep-debuginfo=yes", TWINFACETS_REAL_PROGRAM,
           static_cast<char*>(nullptr));
    perror("valgrind");
    return 127;
}

long framesShown(const std::string& countPath)
{
    return atol(readFile(countPath).c_str());
}

struct Step {
    enum { press, hold, resize } what;
    const char* key;
    int count;  // presses, or the width
    int height; // of a resize
    double seconds;
};

// clang-format off
const Step steps[] = {
    {Step::resize, nullptr, 200, 150, 0},
    {Step::press, "Left", 12, 0, 0},
    {Step::press, "Up", 7, 0, 0},
    {Step::press, "w", 1, 0, 0},
    {Step::press, "c", 1, 0, 0},
    {Step::hold, "Right", 0, 0, 1.2},
    {Step::resize, nullptr, 320, 90, 0},
    {Step::press, "shift+Down", 20, 0, 0},
    {Step::resize, nullptr, 1, 1, 0},
    {Step::press, "ctrl+w", 3, 0, 0},
    {Step::resize, nullptr, 90, 320, 0},
    {Step::hold, "c", 0, 0, 0.9},
    {Step::press, "a", 2, 0, 0},
    {Step::press, "r", 1, 0, 0},
    {Step::resize, nullptr, 200, 150, 0},
};
// clang-format on

} // namespace

TEST(MemcheckTest, ProgramCodeMakesNoMemoryErrorOverHundredsOfFrames)
{
    const long wantedFrames = 300;
    std::string xmlPath = temporaryFile("twinfacets-memcheck");
    std::string countPath = temporaryFile("twinfacets-frames");
    ProgramRun run;
    std::string why;
    // One rendering thread: memcheck runs threads one at a time anyway.
    bool started = startProgram(run, why,
                                {std::string(xmlVariable) + "=" + xmlPath,
                                 "TWINFACETS_FRAME_COUNT=" + countPath,
                                 "LD_PRELOAD=" TWINFACETS_FRAME_COUNTER, "LP_NUM_THREADS=0"});
    ASSERT_TRUE(started) << why;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int rounds = 0;
    while (framesShown(countPath) < wantedFrames && std::chrono::steady_clock::now() < deadline) {
        for (const Step& step : steps) {
            if (step.what == Step::press)
                pressKeys(run, step.key, step.count);
            else if (step.what == Step::hold)
                holdKey(run, step.key, step.seconds);
            else
                resizeWindow(run, step.count, step.height);
        }
        ++rounds;
    }
    long frames = framesShown(countPath);
    pressKeys(run, "Escape");
    bool ended = waitForExit(run, 120.0);
    std::string out = readFile(run.outPath);
    // valgrind's own words, where it could not read or run the program.
    std::string valgrindSaid = readFile(run.errPath);
    stopProgram(run);

    ASSERT_TRUE(ended) << "still running 120 s after Escape\n" << valgrindSaid;
    EXPECT_EQ(run.exitStatus, 0) << valgrindSaid;
    EXPECT_GE(frames, wantedFrames);
    EXPECT_EQ(out.find("OpenGL ERROR"), std::string::npos) << out;

    std::vector<MemcheckError> errors =
        readMemcheckErrors(readFile(xmlPath), TWINFACETS_REAL_PROGRAM, TWINFACETS_SOURCE_DIR);
    std::map<std::string, int> elsewhere;
    int own = 0;
    for (const MemcheckError& error : errors) {
        if (error.programsOwn) {
            ++own;
            ADD_FAILURE() << error.kind << ": " << error.what << "\n  at " << error.decidedBy;
        } else {
            ++elsewhere[error.object];
        }
    }
    printf("memcheck: %ld frames in %d rounds, %d error(s) in the program's code\n", frames, rounds,
           own);
    for (const auto& [object, count] : elsewhere)
        printf("  not the program's: %d in %s\n", count, object.c_str());
    EXPECT_EQ(own, 0);
    EXPECT_NE(readFile(xmlPath).find("</valgrindoutput>"), std::string::npos)
        << "memcheck's report is incomplete\n"
        << valgrindSaid;
    unlink(xmlPath.c_str());
    unlink(countPath.c_str());
}

int main(int argc, char** argv)
{
    if (const char* xmlPath = getenv(xmlVariable))
        return execMemcheck(xmlPath);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
