// The real program on Wayland compositors, seen in their own screenshots:
// GLFW's Wayland build on weston and sway, and GLFW's X11 build through
// Xwayland. Keys are sent only through Xwayland (XTest): a Wayland client
// cannot be given key presses from outside with the keycodes GLFW reads.
#include "scene_picture.h"
#include "wayland_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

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

// Returns what the window showed.
Capture expectPicture(CompositorSession& session, const ScenePicture& picture)
{
    Capture shown;
    std::vector<std::string> messages = checkPicture(session.run, picture, &shown);
    EXPECT_TRUE(messages.empty()) << summary(messages);
    messages = failedOpacityProbes(shown, picture);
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

// The key table's steps through XTest, each checked against the model.
TEST(Xwayland, KeysTurnAndSwitchAsOnXvfb)
{
    CompositorSession session;
    START_UNDER(session, Compositor::xwayland, (Output{1024, 768, 1}));
    struct Step {
        const char* key;
        int times;
    };
    const Step steps[] = {{"Left", 40}, {"Up", 45}, {"Right", 10}, {"Down", 5},
                          {"w", 1},     {"c", 1},   {"r", 1},      {"w", 1}};
    ViewState view;
    for (const Step& step : steps) {
        pressKeys(session.run, step.key, step.times);
        view.press(step.key, step.times);
        std::vector<std::string> messages = checkPicture(session.run, ScenePicture(view, 800, 600));
        EXPECT_TRUE(messages.empty()) << "after " << step.key << " x" << step.times << ":\n"
                                      << summary(messages);
    }
    pressKeys(session.run, "x");
    expectCleanEnd(session);
}

} // namespace
