// The real program started with a standard stream closed, or printing into
// a pipe whose reader has gone or never reads. None of that may change what
// it draws, whether it answers keys, or how it ends.
#include "scene_picture.h"
#include "session_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// What the program prints once a frame on the driver the preload makes.
const std::string errorLine = "OpenGL ERROR: GL_INVALID_ENUM.\n";

// A script that starts the program with `redirections` applied, exec'ing
// it so that its process is the one the driver waits for.
struct Launcher {
    std::string path = temporaryFile("twinfacets-launcher");

    explicit Launcher(const std::string& redirections)
    {
        std::ofstream(path) << "#!/bin/sh\nexec '" << programPath() << "' " << redirections << "\n";
        chmod(path.c_str(), 0700);
    }
    ~Launcher()
    {
        unlink(path.c_str());
    }
};

// The first frame right, and the view turned by keys.
void expectDrawsAndAnswersKeys(ProgramRun& run)
{
    std::vector<std::string> messages = checkPicture(run, ScenePicture(ViewState{}, 800, 600));
    EXPECT_TRUE(messages.empty()) << "first frame: " << summary(messages);
    ViewState view;
    pressKeys(run, "Left", 40);
    view.press("Left", 40);
    messages = checkPicture(run, ScenePicture(view, 800, 600));
    EXPECT_TRUE(messages.empty()) << "after 40 Left: " << summary(messages);
}

void expectEndsOnEscape(ProgramRun& run)
{
    pressKeys(run, "Escape");
    EXPECT_TRUE(waitForExit(run, 20.0)) << "still running after Escape";
    EXPECT_EQ(run.exitStatus, 0);
}

struct ClosedStream {
    const char* name;
    const char* redirections;
    std::vector<std::string> environment;
    bool outputOpen;
};

// libGL's debug lines reach standard error after the display connection is
// open, as a driver's warnings do.
const ClosedStream closedStreams[] = {
    {"Input", "<&-", {}, true},
    {"Output", ">&-", {}, false},
    {"ErrorWithTextForIt", "2>&-", {"LIBGL_DEBUG=verbose"}, true},
    {"OutputAndError", ">&- 2>&-", {"LIBGL_DEBUG=verbose"}, false},
};

class ClosedStreamTest : public ::testing::TestWithParam<ClosedStream> {};

} // namespace

TEST_P(ClosedStreamTest, ChangesNothingTheProgramDoes)
{
    const ClosedStream& closed = GetParam();
    Launcher launcher(closed.redirections);
    ProgramSession session;
    session.run.program = launcher.path;
    ASSERT_TRUE(session.start(closed.environment)) << session.why;

    expectDrawsAndAnswersKeys(session.run);
    expectEndsOnEscape(session.run);
    if (closed.outputOpen) {
        std::vector<std::string> problems = consoleProblems(session.output());
        EXPECT_TRUE(problems.empty()) << summary(problems);
    }
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStreamTest, ::testing::ValuesIn(closedStreams),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A pipe of one page, the smallest there is, so that a few lines fill it.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    int capacity = 0;

    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        readEnd = fds[0];
        writeEnd = fds[1];
        fcntl(writeEnd, F_SETPIPE_SZ, 4096);
        capacity = fcntl(writeEnd, F_GETPIPE_SZ);
    }
    ~Pipe()
    {
        closeReadEnd();
        closeWriteEnd();
    }
    void closeReadEnd()
    {
        if (readEnd >= 0)
            close(readEnd);
        readEnd = -1;
    }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            close(writeEnd);
        writeEnd = -1;
    }
    int held() const
    {
        int bytes = 0;
        return ioctl(readEnd, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    // Everything it holds now, without waiting for more.
    std::string readHeld() const
    {
        fcntl(readEnd, F_SETFL, O_NONBLOCK);
        return readAll();
    }
    // Everything until the last writer has closed it.
    std::string readToEnd() const
    {
        fcntl(readEnd, F_SETFL, 0);
        return readAll();
    }

  private:
    std::string readAll() const
    {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(readEnd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }
};

// The program on a server of its own with its standard output in the pipe,
// on a driver that leaves an OpenGL error every frame. Only the program may
// hold the write end: a reader would otherwise never see the pipe's end.
bool startIntoPipe(ProgramSession& session, Pipe& pipe, const Launcher& launcher)
{
    provideRuntimeDir();
    ProgramRun& run = session.run;
    run.serverPid = startXvfb("3200x2400x24", run.display, session.why);
    if (run.serverPid <= 0 || !connectToDisplay(run, session.why))
        return false;
    run.program = launcher.path;
    fcntl(pipe.writeEnd, F_SETFD, 0);
    return startProgramOnDisplay(run, session.why, {preloadEntry(GL_ERROR_EVERY_FRAME_PRELOAD)});
}

std::string redirectionInto(const Pipe& pipe)
{
    std::string fd = std::to_string(pipe.writeEnd);
    return ">&" + fd + " " + fd + ">&-";
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line + "\n");
    return lines;
}

} // namespace

TEST(PipeReader, GoneCostsLinesNotTheProgram)
{
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd, 0);
    pipe.closeReadEnd();
    Launcher launcher(redirectionInto(pipe));
    ProgramSession session;
    ASSERT_TRUE(startIntoPipe(session, pipe, launcher)) << session.why;
    pipe.closeWriteEnd();

    expectDrawsAndAnswersKeys(session.run);
    expectEndsOnEscape(session.run);
    EXPECT_EQ(session.errors(), "");
}

TEST(PipeReader, NeverReadingDropsWholeLinesAndTheWindowAnswersKeys)
{
    Pipe pipe;
    ASSERT_GT(pipe.capacity, 1024) << "pipe: " << strerror(errno);
    // Room for the start-up text and a few frames' lines.
    const std::string filler(static_cast<size_t>(pipe.capacity - 1024), '#');
    ASSERT_EQ(write(pipe.writeEnd, filler.data(), filler.size()),
              static_cast<ssize_t>(filler.size()));
    Launcher launcher(redirectionInto(pipe));
    ProgramSession session;
    ASSERT_TRUE(startIntoPipe(session, pipe, launcher)) << session.why;
    // The program's writes wait for nothing, but its pipe is shared with
    // this process, whose writes must still wait.
    EXPECT_EQ(fcntl(pipe.writeEnd, F_GETFL) & O_NONBLOCK, 0);
    pipe.closeWriteEnd();

    bool full = false;
    for (int tries = 0; tries < 200 && !full; ++tries) {
        full = pipe.held() + static_cast<int>(errorLine.size()) > pipe.capacity;
        sleepSeconds(0.05);
    }
    ASSERT_TRUE(full) << "the pipe holds " << pipe.held() << " of " << pipe.capacity << " bytes";
    expectDrawsAndAnswersKeys(session.run);

    // What fitted: the start-up text, then the frames' lines, each whole.
    std::string held = pipe.readHeld();
    ASSERT_EQ(held.compare(0, filler.size(), filler), 0);
    std::vector<std::string> lines = linesOf(held.substr(filler.size()));
    ASSERT_GT(lines.size(), 10u) << held.substr(filler.size());
    std::string startUp;
    for (size_t k = 0; k < 10; ++k)
        startUp += lines[k];
    std::vector<std::string> problems = consoleProblems(startUp);
    EXPECT_TRUE(problems.empty()) << summary(problems);
    for (size_t k = 10; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], errorLine) << "line " << k + 1;
    EXPECT_EQ(held.back(), '\n');

    // A reader that reads again gets the lines printed from then on.
    for (int tries = 0; tries < 100 && pipe.held() < static_cast<int>(errorLine.size()); ++tries)
        sleepSeconds(0.05);
    expectEndsOnEscape(session.run);
    std::string later = pipe.readToEnd();
    lines = linesOf(later);
    EXPECT_FALSE(lines.empty());
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], errorLine) << "line " << k + 1 << " after reading again";
    EXPECT_TRUE(later.empty() || later.back() == '\n');
}
