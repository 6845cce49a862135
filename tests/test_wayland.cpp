// The real program on Wayland compositors, seen in their screenshots:
// GLFW's Wayland build on weston and sway, and GLFW's X11 build through
// weston's Xwayland; and, in the Desktops suites, both on GNOME's mutter
// and KDE's kwin_wayland. Keys reach a native Wayland window through the
// keyboard of the Xvfb that its compositor runs nested in, and an X11
// window through Xwayland (XTest).
#include "scene_picture.h"
#include "wayland_host.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where the compositor cannot run here, the test is skipped with the
// reason; in CI (CI set) every compositor must run, so it fails instead.
#define START_UNDER(session, kind, output)                                                         \
    do {                                                                                           \
        if (!(session).start(kind, output)) {                                                      \
            const char* ci = std::getenv("CI");                                                    \
            if ((session).unavailable && !(ci && *ci))                                             \
                GTEST_SKIP() << (session).why;                                                     \
            FAIL() << (session).why;                                                               \
        }                                                                                          \
    } while (false)

// sway 1.10 may not have focused the new window yet when the test goes on:
// its commands name the window.
const std::string theWindow = "[title=\"^TwinFacetsWindow$\"] ";

// Wherever the model sees background, the screenshot must show opaque
// black: a compositor blends the window with its alpha.
std::vector<std::string> failedOpacityProbes(const Capture& shown, const ScenePicture& picture)
{
    if (shown.alpha.empty())
        return {"the capture has no alpha"};
    std::vector<std::string> messages;
    for (const Probe& probe : gridProbes(picture, 16)) {
        bool background = probe.expected.r == 0 && probe.expected.g == 0 && probe.expected.b == 0;
        if (background && probe.x < shown.width && probe.y < shown.height &&
            shown.opacity(probe.x, probe.y) != 255)
            messages.push_back("probe (" + std::to_string(probe.x) + ", " +
                               std::to_string(probe.y) + "): expected alpha 255 observed " +
                               std::to_string(shown.opacity(probe.x, probe.y)));
    }
    return messages;
}

// Pixels right next to the outline of each copy, on both sides, whose
// centres lie clear of every edge by a twentieth of a pixel: the colour
// changes there at one output pixel, where it is drawn at full resolution.
std::vector<Probe> edgeProbes(const ScenePicture& picture)
{
    std::vector<Probe> probes;
    for (int copy = 0; copy < 2; ++copy) {
        std::vector<Point2> outline = picture.outline(copy);
        for (size_t k = 0; k < outline.size(); ++k) {
            Point2 a = outline[k];
            Point2 b = outline[(k + 1) % outline.size()];
            for (double t = 0.1; t < 0.95; t += 0.1) {
                int qx = static_cast<int>(std::floor(a.x + t * (b.x - a.x)));
                int qy = static_cast<int>(std::floor(a.y + t * (b.y - a.y)));
                for (int py = qy - 1; py <= qy + 1; ++py) {
                    for (int px = qx - 1; px <= qx + 1; ++px) {
                        if (std::optional<Rgb> colour = picture.expectedAt(px, py, 0.05))
                            probes.push_back({"by the outline", px, py, *colour});
                    }
                }
            }
        }
    }
    return probes;
}

// Where the screenshot has no alpha (an X screen's), a window that lets
// the desktop through shows it mixed into its black: black is opaque only
// where the desktop behind is not black itself.
std::vector<std::string> failedDesktopProbe(const CompositorSession& session)
{
    const int* desktop = session.compositor.desktop;
    if (desktop[0] + desktop[1] + desktop[2] >= 24)
        return {};
    return {"desktop: observed (" + std::to_string(desktop[0]) + ", " + std::to_string(desktop[1]) +
            ", " + std::to_string(desktop[2]) + "), too dark to tell an open window"};
}

// Returns what the window showed.
Capture expectPicture(CompositorSession& session, const ScenePicture& picture)
{
    Capture shown;
    std::vector<std::string> messages = checkPicture(session.run, picture, &shown);
    EXPECT_TRUE(messages.empty()) << summary(messages);
    messages = shown.alpha.empty() && shown.width > 0 ? failedDesktopProbe(session)
                                                      : failedOpacityProbes(shown, picture);
    EXPECT_TRUE(messages.empty()) << summary(messages);
    return shown;
}

void expectCleanEnd(CompositorSession& session)
{
    ASSERT_TRUE(waitForExit(session.run, 10.0)) << "the program did not end";
    EXPECT_EQ(session.run.exitStatus, 0);
    std::vector<std::string> problems = consoleProblems(session.output());
    EXPECT_TRUE(problems.empty()) << summary(problems) << "standard output:\n" << session.output();
    EXPECT_EQ(session.errors(), "");
}

struct HostCase {
    const char* name;
    Compositor compositor;
    Output output;
    int width, height; // the window's framebuffer, in output pixels
};

void PrintTo(const HostCase& host, std::ostream* out)
{
    *out << host.name;
}

class WaylandTest : public ::testing::TestWithParam<HostCase> {};

// The first frame against the model, on opaque black; at output scale 2 a
// framebuffer of twice the size drawn in full. Then the program ends as the
// compositor ends it: sway's close request, Escape through Xwayland. Weston
// has no close request to send from outside; weston going away is a lost
// display (test_display_lost.cpp).
TEST_P(WaylandTest, DrawsTheFirstFrameOnOpaqueBlackAndEndsWithStatusZero)
{
    const HostCase& param = GetParam();
    CompositorSession session;
    START_UNDER(session, param.compositor, param.output);
    ScenePicture picture(ViewState{}, param.width, param.height);
    Capture shown = expectPicture(session, picture);

    if (param.output.scale == 2) {
        std::vector<Probe> probes;
        ScenePicture logical(ViewState{}, param.width / 2, param.height / 2);
        for (Probe probe : faceProbes(logical))
            probes.push_back({probe.what, 2 * probe.x, 2 * probe.y, probe.expected});
        std::vector<std::string> messages = failedProbes(shown, probes);
        EXPECT_TRUE(messages.empty()) << "at twice the coordinates:\n" << summary(messages);
        messages = failedProbes(shown, edgeProbes(picture));
        EXPECT_TRUE(messages.empty()) << "edges:\n" << summary(messages);
    }

    std::string why;
    if (param.compositor == Compositor::weston)
        return;
    if (param.compositor == Compositor::sway)
        ASSERT_TRUE(swayCommand(session.compositor, theWindow + "kill", why)) << why;
    else
        pressKeys(session.run, "Escape");
    expectCleanEnd(session);
}

// sway tiles the window over the whole output at once: 1024x768 at scale 1.
// Weston's desktop places the window anywhere on it below its panel.
INSTANTIATE_TEST_SUITE_P(
    Hosts, WaylandTest,
    ::testing::Values(HostCase{"Weston", Compositor::weston, {1024, 768, 1}, 800, 600},
                      HostCase{"WestonScale2", Compositor::weston, {1680, 1360, 2}, 1600, 1200},
                      HostCase{"Sway", Compositor::sway, {1024, 768, 1}, 1024, 768},
                      HostCase{"SwayScale2", Compositor::sway, {1600, 1200, 2}, 1600, 1200},
                      HostCase{"Xwayland", Compositor::xwayland, {1024, 768, 1}, 800, 600}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// The edge probes must tell a picture drawn at full resolution from one
// drawn at half and scaled up, as a compositor shows a window that ignores
// the output's scale: the model's own 800x600 picture, each pixel doubled.
TEST(EdgeProbes, TellAPictureScaledUpFromOneDrawnInFull)
{
    ScenePicture half(ViewState{}, 800, 600);
    Capture scaled;
    scaled.width = 1600;
    scaled.height = 1200;
    scaled.rgb.resize(3 * 1600 * 1200);
    for (int y = 0; y < scaled.height; ++y) {
        for (int x = 0; x < scaled.width; ++x) {
            Rgb colour = half.expectedAt(x / 2, y / 2, 0.0).value_or(Rgb{0, 0, 0});
            unsigned char* out = &scaled.rgb[static_cast<size_t>(3 * (y * scaled.width + x))];
            out[0] = static_cast<unsigned char>(colour.r);
            out[1] = static_cast<unsigned char>(colour.g);
            out[2] = static_cast<unsigned char>(colour.b);
        }
    }
    std::vector<Probe> probes = edgeProbes(ScenePicture(ViewState{}, 1600, 1200));
    size_t failed = failedProbes(scaled, probes).size();
    EXPECT_GT(failed, probes.size() / 10) << failed << " of " << probes.size() << " failed";
}

// sway's version, as `sway --version` says it ("sway version 1.12"), as
// major * 100 + minor; 0 where it cannot be told.
int swayVersion()
{
    std::unique_ptr<FILE, int (*)(FILE*)> said(popen("sway --version 2>/dev/null", "r"), pclose);
    int major = 0;
    int minor = 0;
    if (!said || fscanf(said.get(), "sway version %d.%d", &major, &minor) != 2)
        return 0;
    return major * 100 + minor;
}

// At 150 % the 800x600 window is drawn at the output's own 1200x900, crisp
// as the model drawn at that size. GLFW 3.4 and later do so where the
// compositor offers the fractional-scale protocol, as sway 1.12 (Debian
// testing) does; GLFW 3.3 and sway 1.7 (Debian 12) draw 1600x1200, which
// sway shrinks: blurred.
TEST(Sway, FractionalScaleDrawsAtTheOutputsOwnSize)
{
    if (swayVersion() < 112)
        GTEST_SKIP() << "crisp at 150 % was measured from sway 1.12 on, with GLFW 3.4 or later";
    CompositorSession session;
    START_UNDER(session, Compositor::sway, (Output{1200, 900, 1, "1.5"}));
    ScenePicture picture(ViewState{}, 1200, 900);
    Capture shown = expectPicture(session, picture);
    std::vector<std::string> messages = failedProbes(shown, edgeProbes(picture));
    EXPECT_TRUE(messages.empty()) << "edges:\n" << summary(messages);
}

TEST(Sway, ResizedWindowStaysCentredAndUndistorted)
{
    CompositorSession session;
    START_UNDER(session, Compositor::sway, (Output{1024, 768, 1}));
    std::string why;
    ASSERT_TRUE(swayCommand(session.compositor,
                            theWindow + "floating enable, resize set width 640 px height 400 px",
                            why))
        << why;
    expectPicture(session, ScenePicture(ViewState{}, 640, 400));
    ASSERT_TRUE(swayCommand(session.compositor, theWindow + "kill", why)) << why;
    expectCleanEnd(session);
}

// Runs `command` as nobody, the user sway runs as under root; its status.
int runAsNobody(const std::vector<std::string>& command)
{
    std::vector<std::string> arguments = {"setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        execWithEnvironment(arguments, environmentWithout({}));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Under root, sway and its clients run as nobody, and root writes its own
// files (logs, configuration, screenshots' copies) beside nobody's: a link
// that nobody plants where root writes must not carry root's writes to a
// file of root's. Root makes nothing inside a folder that nobody owns.
TEST(Sway, RootWritesNothingThroughALinkThatNobodyPlants)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sway runs as nobody only when the tests run as root";
    CompositorSession session;
    START_UNDER(session, Compositor::sway, (Output{800, 600, 1}));
    const std::string folder = session.compositor.folder;
    std::string target = temporaryFile("twinfacets-root-only");
    std::ofstream(target) << "root's own\n";
    chmod(target.c_str(), 0644);
    std::vector<std::string> planted;
    for (const char* name : {"screenshot.pam", "convert.log", "screenshots.log", "swaymsg.log",
                             "config", "compositor.log", "program"}) {
        if (runAsNobody({"ln", "-s", "-f", "--", target, folder + "/" + name}) == 0)
            planted.push_back(name);
    }
    std::string why;
    EXPECT_GT(outputScreenshot(session.compositor).width, 0);
    EXPECT_TRUE(swayCommand(session.compositor, "nop", why)) << why;
    std::string after = readFile(target);
    EXPECT_TRUE(after == "root's own\n")
        << "root wrote through a link of nobody's: the file holds " << after.size() << " bytes";
    std::string links;
    for (const std::string& name : planted)
        links += " " + name;
    EXPECT_TRUE(planted.empty()) << "nobody could plant links in root's folder:" << links;

    std::error_code failed;
    for (auto entry = fs::recursive_directory_iterator(folder, failed);
         entry != fs::recursive_directory_iterator(); entry.increment(failed)) {
        struct stat parent = {}, own = {};
        if (lstat(entry->path().parent_path().c_str(), &parent) == 0 &&
            lstat(entry->path().c_str(), &own) == 0 && parent.st_uid == 65534) {
            EXPECT_EQ(own.st_uid, 65534u) << entry->path() << " is root's, in a folder of nobody's";
        }
    }
    unlink(target.c_str());
}

struct KeysCase {
    const char* name;
    Compositor compositor;
    const char* closeKey;
};

void PrintTo(const KeysCase& host, std::ostream* out)
{
    *out << host.name;
}

class KeysTest : public ::testing::TestWithParam<KeysCase> {};

// The key table's steps, each checked against the model, then a quit key:
// through XTest into Xwayland, and on native Wayland through the keyboard
// of the Xvfb that the compositor reads.
TEST_P(KeysTest, TurnAndSwitchAsOnXvfb)
{
    const KeysCase& param = GetParam();
    CompositorSession session;
    START_UNDER(session, param.compositor, (Output{1024, 768, 1}));
    struct Step {
        const char* key;
        int times;
    };
    const Step steps[] = {{"Left", 40}, {"Up", 45}, {"Right", 10}, {"Down", 5},
                          {"w", 1},     {"c", 1},   {"r", 1},      {"w", 1}};
    ASSERT_TRUE(waitForKeyboard(session.run, 30.0)) << "no key reached the window";
    ViewState view;
    for (const Step& step : steps) {
        pressKeys(session.run, step.key, step.times);
        view.press(step.key, step.times);
        std::vector<std::string> messages = checkPicture(session.run, ScenePicture(view, 800, 600));
        EXPECT_TRUE(messages.empty()) << "after " << step.key << " x" << step.times << ":\n"
                                      << summary(messages);
    }
    pressKeys(session.run, param.closeKey);
    expectCleanEnd(session);
}

INSTANTIATE_TEST_SUITE_P(Hosts, KeysTest,
                         ::testing::Values(KeysCase{"Xwayland", Compositor::xwayland, "x"},
                                           KeysCase{"Weston", Compositor::weston, "Escape"}),
                         [](const ::testing::TestParamInfo<KeysCase>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Desktops, KeysTest,
                         ::testing::Values(KeysCase{"Mutter", Compositor::mutter, "Escape"},
                                           KeysCase{"Kwin", Compositor::kwin, "Escape"}),
                         [](const ::testing::TestParamInfo<KeysCase>& info) {
                             return std::string(info.param.name);
                         });

// GNOME's and KDE's compositors, as a person works them: the window placed
// on the desktop under a title bar, alt+F4, a maximise and a drag at the
// window's corner.
struct DesktopCase {
    const char* name;
    Compositor compositor;
    const char* maximise; // the compositor's key for it
    bool titled;          // whether the bar above the window names it
};

void PrintTo(const DesktopCase& host, std::ostream* out)
{
    *out << host.name;
}

class DesktopTest : public ::testing::TestWithParam<DesktopCase> {};

// The bar that the compositor, libdecor or GLFW draws right above the
// window: rows as wide as the window, each of one colour, or nearly, that
// is neither black nor the desktop's. A title in it is text of another
// colour. The messages say what is missing.
std::vector<std::string> failedTitleBar(const CompositorRun& compositor, bool titled)
{
    Capture whole = outputScreenshot(compositor);
    ScreenRectangle window = windowRectangle(whole);
    if (window.width == 0)
        return {"no window in the screenshot"};
    auto colourAt = [&whole](int x, int y) {
        return std::array<int, 3>{whole.red(x, y), whole.green(x, y), whole.blue(x, y)};
    };
    std::array<int, 3> desktop = {compositor.desktop[0], compositor.desktop[1],
                                  compositor.desktop[2]};
    auto near = [](std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
        return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
               std::abs(a[2] - b[2]) <= tolerance;
    };
    // The colour of most of a row: the bar's.
    int rows = 0;
    long textPixels = 0;
    for (int y = window.y - 1; y >= 0; --y) {
        std::array<int, 3> bar = colourAt(window.x + window.width / 8, y);
        int same = 0;
        for (int x = window.x; x < window.x + window.width; ++x)
            same += near(colourAt(x, y), bar, 8);
        // The window's black is exact; libdecor's dark bar is (8, 7, 6).
        bool barColour = bar != std::array<int, 3>{0, 0, 0} && !near(bar, desktop, 8);
        if (!barColour || same < window.width * 3 / 4)
            break;
        textPixels += window.width - same;
        ++rows;
    }
    std::vector<std::string> messages;
    const int leastRows = 16;
    if (rows < leastRows)
        messages.push_back("above the window at (" + std::to_string(window.x) + ", " +
                           std::to_string(window.y) + "): " + std::to_string(rows) +
                           " rows of a title bar, expected " + std::to_string(leastRows) +
                           " or more");
    else if (titled && textPixels < 100)
        messages.push_back("the title bar shows no title: " + std::to_string(textPixels) +
                           " pixels differ from its colour, expected 100 or more");
    return messages;
}

// "a b c" as {"a", "b", "c"}.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream text(line);
    std::vector<std::string> split;
    for (std::string word; text >> word;)
        split.push_back(word);
    return split;
}

// The window as it shows now.
ScreenRectangle shownWindow(CompositorSession& session)
{
    captureWindow(session.run);
    return windowRectangle(outputScreenshot(session.compositor));
}

// The window once its size is no longer `before`'s and has settled, after
// a resize that the compositor may take a moment to carry out; as it is
// after 10 s if it does not.
ScreenRectangle resizedWindow(CompositorSession& session, const ScreenRectangle& before)
{
    auto sameSize = [](const ScreenRectangle& a, const ScreenRectangle& b) {
        return a.width == b.width && a.height == b.height;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ScreenRectangle last = before;
    for (;;) {
        ScreenRectangle now = shownWindow(session);
        bool settled = !sameSize(now, before) && sameSize(now, last) && now.width > 0;
        if (settled || std::chrono::steady_clock::now() >= deadline)
            return now;
        last = now;
    }
}

TEST_P(DesktopTest, DrawsOnOpaqueBlackUnderATitleBarAndEndsOnAltF4)
{
    const DesktopCase& param = GetParam();
    CompositorSession session;
    START_UNDER(session, param.compositor, (Output{1024, 768, 1}));
    expectPicture(session, ScenePicture(ViewState{}, 800, 600));
    std::vector<std::string> messages = failedTitleBar(session.compositor, param.titled);
    EXPECT_TRUE(messages.empty()) << summary(messages);

    std::string why;
    ASSERT_TRUE(xdotool(session.compositor, {"key", "alt+F4"}, why)) << why;
    expectCleanEnd(session);
}

// First a drag at the window's bottom right corner, which makes it
// smaller, then the compositor's maximise, which makes it larger: each
// time the picture at the new size, centred and undistorted.
TEST_P(DesktopTest, ResizedAndMaximisedWindowStaysCentredAndUndistorted)
{
    const DesktopCase& param = GetParam();
    CompositorSession session;
    START_UNDER(session, param.compositor, (Output{1024, 768, 1}));
    ScreenRectangle before = shownWindow(session);
    ASSERT_EQ(before.width, 800);
    ASSERT_EQ(before.height, 600);

    // Just outside the corner, where the compositor or the decorations
    // take the pointer for a resize. The pointer moves there as a hand
    // moves it, over the last pixels too: GLFW 3.3 tells which corner of
    // its own border is pressed by where the pointer last moved on it, not
    // by where it entered. Mutter 48's frames for X11 windows are a client
    // of their own, which starts the resize a moment after the press and a
    // first small move: quicker moves are lost.
    std::string corner[] = {std::to_string(before.x + before.width + 1),
                            std::to_string(before.y + before.height + 1)};
    std::string why;
    std::string drag = "mousemove " + corner[0] + " " + corner[1] +
                       " sleep 0.1 mousemove_relative -- 1 1 sleep 0.1"
                       " mousemove_relative -- -1 -1 sleep 0.1 mousedown 1 sleep 0.5"
                       " mousemove_relative -- -10 -10 sleep 0.5"
                       " mousemove_relative -- -80 -50 sleep 0.5"
                       " mousemove_relative -- -90 -60 sleep 0.5 mouseup 1 mousemove 0 0";
    ASSERT_TRUE(xdotool(session.compositor, words(drag), why)) << why;
    ScreenRectangle dragged = resizedWindow(session, before);
    EXPECT_LT(dragged.width, before.width) << "the drag did not resize the window";
    EXPECT_LT(dragged.height, before.height) << "the drag did not resize the window";
    if (dragged.width > 0)
        expectPicture(session, ScenePicture(ViewState{}, dragged.width, dragged.height));

    ASSERT_TRUE(xdotool(session.compositor, {"key", param.maximise}, why)) << why;
    ScreenRectangle maximised = resizedWindow(session, dragged);
    EXPECT_GT(maximised.width, before.width) << "the window was not maximised";
    EXPECT_GT(maximised.height, before.height) << "the window was not maximised";
    if (maximised.width > 0)
        expectPicture(session, ScenePicture(ViewState{}, maximised.width, maximised.height));

    ASSERT_TRUE(xdotool(session.compositor, {"key", "alt+F4"}, why)) << why;
    expectCleanEnd(session);
}

// Mutter draws the title bars of X11 windows only; on Wayland GLFW 3.3
// draws a plain bar of its own, and GLFW 3.4 libdecor's, with a title.
// Kwin draws them for both.
INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopTest,
    ::testing::Values(DesktopCase{"Mutter", Compositor::mutter, "super+Up", false},
                      DesktopCase{"MutterXwayland", Compositor::mutterXwayland, "super+Up", true},
                      DesktopCase{"Kwin", Compositor::kwin, "super+Prior", true},
                      DesktopCase{"KwinXwayland", Compositor::kwinXwayland, "super+Prior", true}),
    [](const ::testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

} // namespace
