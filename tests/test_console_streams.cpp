// The real program started with a standard stream closed, or printing into
// a pipe whose reader has gone or never reads. None of that may change what
// it draws, whether it answers keys, or how it ends.
#include "scene_picture.h"
#include "session_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// What the program prints once a frame on the driver the preload makes.
const std::string errorLine = "OpenGL ERROR: GL_INVALID_ENUM.\n";

// A script that starts the program with `redirections` applied, exec'ing
// it so that its process is the one the driver waits for.
struct Launcher {
    std::string path = temporaryFile("twinfacets-launcher");
    // The driver that leaves an error every frame, where the program can
    // read it.
    std::string preload = GL_ERROR_EVERY_FRAME_PRELOAD;

    // `before`: a command that ends in exec'ing the program as another
    // user (setpriv). The build tree may lie where only root may enter
    // (/root in a fresh machine): the preload goes into a folder of its
    // own that every user can read.
    explicit Launcher(const std::string& redirections, const std::string& before = "")
    {
        std::ofstream(path) << "#!/bin/sh\nexec " << before << " '" << programPath() << "' "
                            << redirections << "\n";
        chmod(path.c_str(), 0700);
        if (!before.empty())
            sharePreload();
    }
    ~Launcher()
    {
        unlink(path.c_str());
        if (!sharedFolder.empty()) {
            unlink(preload.c_str());
            rmdir(sharedFolder.c_str());
        }
    }

  private:
    std::string sharedFolder;

    void sharePreload()
    {
        std::string name = temporaryFolder() + "/twinfacets-shared-XXXXXX";
        if (!mkdtemp(name.data()))
            return;
        sharedFolder = name;
        chmod(sharedFolder.c_str(), 0755);
        std::string copy = sharedFolder + "/" + fs::path(preload).filename().string();
        fs::copy_file(preload, copy);
        chmod(copy.c_str(), 0644);
        preload = copy;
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

// The program on a server of its own with its standard output on `fd` (or,
// for -1, where the launcher's redirections put it), on a driver that leaves
// an OpenGL error every frame. Only the program may hold a pipe's write end:
// a reader would otherwise never see the pipe's end.
bool startWithOutputOn(ProgramSession& session, int fd, const Launcher& launcher)
{
    provideRuntimeDir();
    ProgramRun& run = session.run;
    run.serverPid = startXvfb("3200x2400x24", run.display, session.why);
    if (run.serverPid <= 0 || !connectToDisplay(run, session.why))
        return false;
    run.program = launcher.path;
    if (fd >= 0)
        fcntl(fd, F_SETFD, 0);
    return startProgramOnDisplay(run, session.why, {preloadEntry(launcher.preload.c_str())});
}

bool startIntoPipe(ProgramSession& session, Pipe& pipe, const Launcher& launcher)
{
    return startWithOutputOn(session, pipe.writeEnd, launcher);
}

// Standard output on `fd`, which the program's process alone keeps.
std::string redirectionInto(int fd)
{
    std::string number = std::to_string(fd);
    return ">&" + number + " " + number + ">&-";
}

std::string redirectionInto(const Pipe& pipe)
{
    return redirectionInto(pipe.writeEnd);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line + "\n");
    return lines;
}

// The console text, then the frames' error lines, each whole.
void expectStartUpThenErrorLines(const std::string& text)
{
    std::vector<std::string> lines = linesOf(text);
    ASSERT_GT(lines.size(), 10u) << text;
    std::string startUp;
    for (size_t k = 0; k < 10; ++k)
        startUp += lines[k];
    std::vector<std::string> problems = consoleProblems(startUp);
    EXPECT_TRUE(problems.empty()) << summary(problems);
    for (size_t k = 10; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], errorLine) << "line " << k + 1;
    EXPECT_EQ(text.back(), '\n');
}

// Some error lines, each whole, and nothing else.
void expectOnlyErrorLines(const std::string& text, const char* when)
{
    std::vector<std::string> lines = linesOf(text);
    EXPECT_FALSE(lines.empty()) << when;
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], errorLine) << "line " << k + 1 << " " << when;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << when;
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

namespace {

// As a user who is not root: the program cannot open the pipe or terminal
// again for itself.
const std::string asAnotherUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";

// A pipe never read, room left in it for the start-up text and a few
// frames' lines.
void checkNeverReadPipe(const std::string& before)
{
    Pipe pipe;
    ASSERT_GT(pipe.capacity, 1024) << "pipe: " << strerror(errno);
    const std::string filler(static_cast<size_t>(pipe.capacity - 1024), '#');
    ASSERT_EQ(write(pipe.writeEnd, filler.data(), filler.size()),
              static_cast<ssize_t>(filler.size()));
    Launcher launcher(redirectionInto(pipe), before);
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
    expectStartUpThenErrorLines(held.substr(filler.size()));

    // A reader that reads again gets the lines printed from then on.
    for (int tries = 0; tries < 100 && pipe.held() < static_cast<int>(errorLine.size()); ++tries)
        sleepSeconds(0.05);
    expectEndsOnEscape(session.run);
    expectOnlyErrorLines(pipe.readToEnd(), "after reading again");
}

bool isRoot()
{
    return geteuid() == 0;
}

} // namespace

namespace {

// A file system of four pages, mounted for the test and gone after it.
struct SmallFileSystem {
    std::string folder = temporaryFolder() + "/twinfacets-full-XXXXXX";
    bool mounted = false;
    SmallFileSystem()
    {
        if (mkdtemp(folder.data()))
            mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            umount(folder.c_str());
        rmdir(folder.c_str());
    }
};

} // namespace

// A file the program appends to on a file system that fills up: the lines
// that fit go in whole, the rest are dropped, none is cut short.
TEST(FullFileSystem, AppendingKeepsEveryLineWholeAndTheWindowAnswersKeys)
{
    SmallFileSystem small;
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    const std::string file = small.folder + "/console.txt";
    // Every page taken but for room for the start-up text and a few frames'.
    const std::string filler(16384 - 1500 - 1, '#');
    std::ofstream(file) << filler << '\n';
    Launcher launcher(">> '" + file + "'");
    ProgramSession session;
    ASSERT_TRUE(startWithOutputOn(session, -1, launcher)) << session.why;

    bool full = false;
    for (int tries = 0; tries < 200 && !full; ++tries) {
        full = fs::file_size(file) + errorLine.size() > 16384;
        sleepSeconds(0.05);
    }
    ASSERT_TRUE(full) << "the file holds " << fs::file_size(file) << " bytes";
    expectDrawsAndAnswersKeys(session.run);
    expectEndsOnEscape(session.run);

    std::ifstream stream(file);
    std::string held((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_EQ(held.compare(0, filler.size() + 1, filler + "\n"), 0);
    expectStartUpThenErrorLines(held.substr(filler.size() + 1));
}

TEST(PipeReader, NeverReadingDropsWholeLinesAndTheWindowAnswersKeys)
{
    checkNeverReadPipe("");
}

// The pipe is root's, mode 0600: the program cannot open it again.
TEST(PipeReader, NeverReadingAsAnotherUserDropsWholeLinesAndTheWindowAnswersKeys)
{
    if (!isRoot())
        GTEST_SKIP() << "only root can start the program as another user";
    checkNeverReadPipe(asAnotherUser);
}

namespace {

// Waits a little, then everything the reader end holds, without waiting.
std::string heldAfterAWhile(int fd)
{
    sleepSeconds(0.3);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// Bytes written into `fd` (non-blocking) until it takes no more.
size_t fill(int fd)
{
    const std::string filler(512, '#');
    size_t written = 0;
    for (ssize_t put; (put = write(fd, filler.data(), filler.size())) > 0;)
        written += static_cast<size_t>(put);
    return written;
}

} // namespace

// A stream socket (journald's, socat's) whose reader has stopped, full from
// the start: the start-up text is dropped, and lines come again once the
// reader reads.
TEST(StoppedReader, FullSocketDropsWholeLinesAndTheWindowAnswersKeys)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0) << strerror(errno);
    int programEnd = ends[0];
    int reader = ends[1];
    int small = 4096;
    setsockopt(programEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(programEnd, F_SETFL, O_NONBLOCK);
    ASSERT_GT(fill(programEnd), 0u);
    fcntl(programEnd, F_SETFL, 0);

    Launcher launcher(redirectionInto(programEnd));
    ProgramSession session;
    ASSERT_TRUE(startWithOutputOn(session, programEnd, launcher)) << session.why;
    close(programEnd);
    expectDrawsAndAnswersKeys(session.run);

    std::string filled = heldAfterAWhile(reader);
    ASSERT_EQ(filled.find_first_not_of('#'), std::string::npos) << "written into a full socket";
    expectOnlyErrorLines(heldAfterAWhile(reader), "once read again");
    expectEndsOnEscape(session.run);
    close(reader);
}

namespace {

// A pseudo-terminal, as a terminal window gives a program: the program
// writes into its terminal end, and what a terminal window would show
// comes out of the other, here never read.
struct Terminal {
    int shown = -1;    // what the terminal window reads
    int terminal = -1; // the program's standard output

    Terminal()
    {
        shown = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (shown < 0 || grantpt(shown) != 0 || unlockpt(shown) != 0)
            return;
        terminal = open(ptsname(shown), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Terminal()
    {
        if (terminal >= 0)
            close(terminal);
        if (shown >= 0)
            close(shown);
    }
    // What it shows once the reader reads again, its line ends as the
    // program wrote them.
    std::string readAgain() const
    {
        std::string text = heldAfterAWhile(shown);
        std::string lines;
        for (char c : text) {
            if (c != '\r')
                lines += c;
        }
        return lines;
    }
};

enum class Stop { notRead, ctrlS };

struct StoppedTerminal {
    const char* name;
    Stop stop;
    std::string before; // the command the program runs under
};

void PrintTo(const StoppedTerminal& terminal, std::ostream* out)
{
    *out << terminal.name;
}

class StoppedTerminalTest : public ::testing::TestWithParam<StoppedTerminal> {};

} // namespace

// Not read until it is full, or stopped with Ctrl+S from the start. Lines
// come again once it is read or Ctrl+Q starts it again: the first read
// after filling it may end in a cut line, and is left out.
TEST_P(StoppedTerminalTest, DropsLinesAndTheWindowAnswersKeys)
{
    const StoppedTerminal& param = GetParam();
    if (!param.before.empty() && !isRoot())
        GTEST_SKIP() << "only root can start the program as another user";
    Terminal terminal;
    ASSERT_GE(terminal.terminal, 0) << strerror(errno);
    if (param.stop == Stop::ctrlS) {
        ASSERT_EQ(write(terminal.shown, "\x13", 1), 1);
    } else {
        int filling = open(ptsname(terminal.shown), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(filling, 0) << strerror(errno);
        ASSERT_GT(fill(filling), 0u);
        close(filling);
    }

    Launcher launcher(redirectionInto(terminal.terminal), param.before);
    ProgramSession session;
    ASSERT_TRUE(startWithOutputOn(session, terminal.terminal, launcher)) << session.why;
    close(terminal.terminal);
    terminal.terminal = -1;
    expectDrawsAndAnswersKeys(session.run);

    // What the program wrote once the filler began to go: its writer may
    // have put the start of a line in while the filler was being read.
    std::string begun;
    if (param.stop == Stop::ctrlS) {
        ASSERT_EQ(write(terminal.shown, "\x11", 1), 1);
    } else {
        std::string filled = terminal.readAgain();
        ASSERT_EQ(filled.compare(0, 512, std::string(512, '#')), 0);
        begun = filled.substr(std::min(filled.find_first_not_of('#'), filled.size()));
    }
    // Another user's terminal is written by a thread that queues what it
    // cannot write yet: the start-up text may come first.
    std::string again = begun + terminal.readAgain();
    if (again.compare(0, 9, "Renderer:") == 0)
        expectStartUpThenErrorLines(again);
    else
        expectOnlyErrorLines(again, "once read again");
    expectEndsOnEscape(session.run);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, StoppedTerminalTest,
    ::testing::Values(StoppedTerminal{"NotRead", Stop::notRead, ""},
                      StoppedTerminal{"PausedWithCtrlS", Stop::ctrlS, ""},
                      StoppedTerminal{"NotReadAsAnotherUser", Stop::notRead, asAnotherUser},
                      StoppedTerminal{"PausedWithCtrlSAsAnotherUser", Stop::ctrlS, asAnotherUser}),
    [](const auto& info) { return std::string(info.param.name); });
