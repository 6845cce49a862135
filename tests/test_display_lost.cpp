// The display server killed under the running program, with TERM and with
// KILL: the program must end within a second, by itself, with status 1 and
// a line on standard error saying what happened, and nothing left running;
// its console text must be in its file before that. On X11 (Xvfb,
// Xwayland) Xlib ends it; on Wayland the program's own guard does, where
// GLFW would take the loss for a close request or spin in its event wait.
#include "scene_picture.h"
#include "wayland_host.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

enum class Server { xvfb, weston, sway, xwayland, mutter, kwin };

// How GLFW is made to take the loss, by a preload, where only the program's
// guard can then end it with the right status.
enum class Glfw {
    asBuilt,
    // Never returning from its event wait once the connection has failed,
    // as under kwin 5.27 stopped with SIGTERM.
    stuck,
    // Taking the hang-up for a close request without reading the socket,
    // so that libwayland holds no error: only the socket's hang-up tells.
    missesHangUp,
};

struct LostDisplayCase {
    const char* name;
    Server server;
    int signal;
    Glfw glfw = Glfw::asBuilt;
};

void PrintTo(const LostDisplayCase& c, std::ostream* out)
{
    *out << c.name;
}

// Xlib's reports: the connection gone, or a request on a window that the
// server destroyed as it shut down (Xwayland on TERM).
const char x11Loss[] =
    "X connection to :[0-9]+ broken|XIO: +fatal IO error|X Error of failed request: +BadDrawable";
const char waylandLoss[] = "Lost the connection to the Wayland compositor \\(.+\\)\\.\n";

// Reaps a killed server; false if it is still there after `seconds`.
bool serverEnded(pid_t& pid, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleepSeconds(0.01);
    }
}

class LostDisplayTest : public ::testing::TestWithParam<LostDisplayCase> {};

TEST_P(LostDisplayTest, ProgramEndsWithinASecondWithStatusOneAndSaysWhy)
{
    const LostDisplayCase& param = GetParam();
    CompositorSession session;
    pid_t* server = &session.compositor.pid;
    if (param.server == Server::xvfb) {
        ASSERT_TRUE(startProgram(session.run, session.why)) << session.why;
        server = &session.run.serverPid;
    } else {
        Compositor kind = param.server == Server::weston   ? Compositor::weston
                          : param.server == Server::sway   ? Compositor::sway
                          : param.server == Server::mutter ? Compositor::mutter
                          : param.server == Server::kwin   ? Compositor::kwin
                                                           : Compositor::xwayland;
        std::vector<std::string> environment;
        if (param.glfw == Glfw::stuck)
            environment.push_back(preloadEntry(GLFW_STUCK_PRELOAD));
        if (param.glfw == Glfw::missesHangUp)
            environment.push_back(preloadEntry(GLFW_MISSES_HANG_UP_PRELOAD));
        if (!session.start(kind, {1024, 768, 1}, environment)) {
            const char* ci = std::getenv("CI");
            if (session.unavailable && !(ci && *ci))
                GTEST_SKIP() << session.why;
            FAIL() << session.why;
        }
    }
    // Its whole console text in its file while it runs, since nothing may
    // flush it later; then its loop entered, as when the user has it open.
    // A compositor may show the window before that.
    std::vector<std::string> problems = consoleProblems(session.output());
    for (int tries = 0; tries < 750 && !problems.empty() && !waitForExit(session.run, 0.0);
         ++tries) {
        sleepSeconds(0.02);
        problems = consoleProblems(session.output());
    }
    ASSERT_TRUE(problems.empty()) << summary(problems) << "standard output:\n" << session.output();
    sleepSeconds(0.5);
    ASSERT_FALSE(waitForExit(session.run, 0.0)) << "ended before its display went away";

    // Xlib would end the test as well.
    if (session.run.connection) {
        XCloseDisplay(session.run.connection);
        session.run.connection = nullptr;
    }
    ASSERT_EQ(0, kill(*server, param.signal));
    auto killed = std::chrono::steady_clock::now();
    bool ended = waitForExit(session.run, 1.0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    ASSERT_TRUE(ended) << "still running 1 s after the display server got signal " << param.signal
                       << "; standard error:\n"
                       << session.errors();
    bool serverGone = param.server == Server::xvfb ? serverEnded(*server, 10.0)
                                                   : compositorEnded(session.compositor, 10.0);
    EXPECT_TRUE(serverGone) << "the display server is still running";

    EXPECT_EQ(1, session.run.exitStatus) << "after " << took << " s";
    bool x11 = param.server == Server::xvfb || param.server == Server::xwayland;
    std::regex report(x11 ? x11Loss : waylandLoss);
    EXPECT_TRUE(x11 ? std::regex_search(session.errors(), report)
                    : std::regex_match(session.errors(), report))
        << "standard error:\n"
        << session.errors();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    DisplayLost, LostDisplayTest,
    ::testing::Values(LostDisplayCase{"XvfbTerm", Server::xvfb, SIGTERM},
                      LostDisplayCase{"XvfbKill", Server::xvfb, SIGKILL},
                      LostDisplayCase{"WestonTerm", Server::weston, SIGTERM},
                      LostDisplayCase{"WestonKill", Server::weston, SIGKILL},
                      LostDisplayCase{"WestonTermGlfwStuck", Server::weston, SIGTERM, Glfw::stuck},
                      LostDisplayCase{"WestonKillGlfwStuck", Server::weston, SIGKILL, Glfw::stuck},
                      LostDisplayCase{"WestonTermGlfwMissesHangUp", Server::weston, SIGTERM,
                                      Glfw::missesHangUp},
                      LostDisplayCase{"WestonKillGlfwMissesHangUp", Server::weston, SIGKILL,
                                      Glfw::missesHangUp},
                      LostDisplayCase{"SwayTerm", Server::sway, SIGTERM},
                      LostDisplayCase{"SwayKill", Server::sway, SIGKILL},
                      LostDisplayCase{"XwaylandTerm", Server::xwayland, SIGTERM},
                      LostDisplayCase{"XwaylandKill", Server::xwayland, SIGKILL}),
    [](const ::testing::TestParamInfo<LostDisplayCase>& info) {
        return std::string(info.param.name);
    });
// GNOME's and KDE's compositors with GLFW's Wayland build; kwin 5.27 sends
// events just before it closes the socket on TERM, which GLFW spins on.
INSTANTIATE_TEST_SUITE_P(
    Desktops, LostDisplayTest,
    ::testing::Values(LostDisplayCase{"MutterTerm", Server::mutter, SIGTERM},
                      LostDisplayCase{"MutterKill", Server::mutter, SIGKILL},
                      LostDisplayCase{"KwinTerm", Server::kwin, SIGTERM},
                      LostDisplayCase{"KwinKill", Server::kwin, SIGKILL}),
    [](const ::testing::TestParamInfo<LostDisplayCase>& info) {
        return std::string(info.param.name);
    });
// clang-format on

} // namespace
