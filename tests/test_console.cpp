// The real program on the display given to the tests: what it prints on the
// console at start-up, how it ends, and its one-line report when GLEW cannot
// be initialised. Its window is found by its process id, and events go to
// that window alone, so other programs on the same display do not matter.
#include "child_process.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

static const char programPath[] = TWINFACETS_PROGRAM;
static const char preloadPath[] = HIDE_GL_VERSION_PRELOAD;

static std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// A request on a window that has just gone away must not end the test.
static int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

static bool ownedBy(Display* display, Window window, pid_t pid)
{
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool owned = false;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        owned = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data)
        XFree(data);
    if (!owned)
        return false;
    char* name = nullptr;
    bool titled =
        XFetchName(display, window, &name) && name && std::string(name) == "TwinFacetsWindow";
    if (name)
        XFree(name);
    return titled;
}

static Window findProgramWindow(Display* display, Window under, pid_t pid)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int k = 0; k < count && !found; ++k) {
        if (ownedBy(display, children[k], pid))
            found = children[k];
        else
            found = findProgramWindow(display, children[k], pid);
    }
    if (children)
        XFree(children);
    return found;
}

static void sendEscape(Display* display, Window window)
{
    XEvent event = {};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    XSendEvent(display, window, True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, &event);
}

// What a window manager sends when the user closes the window.
static void sendCloseRequest(Display* display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
}

// The implementation's four lines, then the six of the key guide.
static void expectImplementationInfoThenKeyGuide(const std::string& out)
{
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(10u, lines.size()) << out;
    EXPECT_EQ('\n', out.back());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Renderer: .+"))) << lines[0];
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("OpenGL version supported [0-9]+\\.[0-9]+.*")))
        << lines[1];
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex("Supported GLSL version is [0-9]+\\.[0-9]+.*\\.")))
        << lines[2];
    EXPECT_EQ(std::string("Using GLEW version ") +
                  reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)) + ".",
              lines[3]);
    const char* guide[6] = {
        "------------------------------",
        "Press arrow keys (up, down, left, right) to adjust view direction.",
        "Press R (Reset) to reset view position.",
        "Press W (Wireframe) to change between GL_POLYGON_MODE of GL_FILL and GL_LINES.",
        "Press C (Cull faces) to toggle whether back faces are culled.",
        "Press EXCAPE or 'X' or 'x' to exit.",
    };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(guide[k], lines[4 + k]) << "key guide line " << k + 1;
}

struct EndingCase {
    const char* name;
    void (*send)(Display*, Window);
};

// The case's name, for the test names that ctest shows.
static void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramEnded : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ProgramEnded, PrintsImplementationThenKeyGuideAndExitsWithZero)
{
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs a display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, display);
    XSetErrorHandler(ignoreXError);

    // The window appears some time after the start; keep asking it to end
    // until the program has gone.
    int sent = 0;
    auto lastSent = std::chrono::steady_clock::time_point();
    ChildRun run = runChild(programPath, {}, 20.0, [&](pid_t pid, const ChildRun&) {
        auto now = std::chrono::steady_clock::now();
        if (now - lastSent < std::chrono::milliseconds(500))
            return;
        Window window = findProgramWindow(display, DefaultRootWindow(display), pid);
        if (!window)
            return;
        GetParam().send(display, window);
        XFlush(display);
        lastSent = now;
        ++sent;
    });
    XCloseDisplay(display);

    ASSERT_TRUE(run.ended) << "still running after " << sent << " requests to end; stdout:\n"
                           << run.out << "stderr:\n"
                           << run.err;
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(0, run.exitStatus) << "stderr:\n" << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("OpenGL ERROR")) << run.out;

    expectImplementationInfoThenKeyGuide(run.out);
}

INSTANTIATE_TEST_SUITE_P(Console, ProgramEnded,
                         ::testing::Values(EndingCase{"ByClosingTheWindow", sendCloseRequest},
                                           EndingCase{"ByEscape", sendEscape}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

// Each line is in the pipe as soon as it is printed: the whole text is
// read while the program still runs, then it is killed, as a program that
// hangs would have to be.
TEST(Console, PipeHasEveryLineWhileTheProgramRuns)
{
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs a display";
    bool seenWhileRunning = false;
    ChildRun run = runChild(programPath, {}, 10.0, [&](pid_t pid, const ChildRun& soFar) {
        if (soFar.out.find("Press EXCAPE or 'X' or 'x' to exit.\n") == std::string::npos)
            return;
        seenWhileRunning = true;
        kill(pid, SIGKILL);
    });

    ASSERT_TRUE(seenWhileRunning) << "standard output while it ran:\n" << run.out;
    EXPECT_FALSE(run.exited);
    expectImplementationInfoThenKeyGuide(run.out);
}

TEST(Console, GlewFailurePrintsOneLineAndExitsWith255)
{
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs a display";
    // After whatever the run already preloads: a sanitizer's runtime must
    // stay first.
    std::string preload = preloadPath;
    if (const char* already = std::getenv("LD_PRELOAD"))
        preload = std::string(already) + ":" + preload;
    std::vector<std::string> environment = {"LD_PRELOAD=" + preload};
#ifdef __SANITIZE_ADDRESS__
    // The runtime is linked in, not preloaded, so any preload comes before it.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asanOptions ? asanOptions : "") +
                          ":verify_asan_link_order=0");
#endif

    ChildRun run = runChild(programPath, environment, 20.0);

    ASSERT_TRUE(run.ended) << "still running; stdout:\n" << run.out;
    EXPECT_EQ("Failed to initialize GLEW!.\n", run.out);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(255, run.exitStatus);
    // The real glewInit asked for the version through the pointer it loaded,
    // got none and failed with its own code.
    EXPECT_NE(std::string::npos,
              run.err.find("hide_gl_version: GL_VERSION withheld from a loaded glGetString\n"))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("hide_gl_version: glewInit returned " +
                                              std::to_string(GLEW_ERROR_NO_GL_VERSION) + "\n"))
        << run.err;
}
