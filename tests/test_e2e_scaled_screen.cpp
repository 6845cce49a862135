// The window's size on screens scaled for high resolution: with Xft.dpi
// set in the X server's resources, as GNOME's and KDE's settings do for a
// scaled screen (under Wine, with LogPixels in its registry, as Windows'
// display settings do), the 800x600 window is 800x600 in the desktop's units
// (1600x1200 pixels at 192 dpi, 200 %), and the picture fills it. Both for
// the first window and for the 3.3 core window that the program falls back
// to on a driver whose default context is too old.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScaledScreen {
    const char* name;
    int dpi;
    std::vector<std::string> environment;
    int width, height; // the window, in pixels
    // A core context that compiles no GLSL 3.30 draws nothing: only the
    // size can be checked there.
    bool drawsTheSolid;
};

void PrintTo(const ScaledScreen& screen, std::ostream* out)
{
    *out << screen.name;
}

const std::string oldDefaultGlsl = preloadEntry(TWINFACETS_OLD_GLSL_STRING);

const ScaledScreen screens[] = {
    {"FirstWindowAt96Dpi", 96, {}, 800, 600, true},
    {"FirstWindowAt144Dpi", 144, {}, 1200, 900, true},
    {"FirstWindowAt192Dpi", 192, {}, 1600, 1200, true},
    // The default context says GLSL 1.30: the program opens a core window
    // with hints of its own, and closes the first.
    {"CoreFallbackAt96Dpi", 96, {oldDefaultGlsl}, 800, 600, true},
    {"CoreFallbackAt192Dpi", 192, {oldDefaultGlsl}, 1600, 1200, true},
    {"CoreFallbackWithoutGlsl330At192Dpi",
     192,
     {"MESA_GL_VERSION_OVERRIDE=3.3", "MESA_GLSL_VERSION_OVERRIDE=130",
      "MESA_SHADER_CACHE_DISABLE=true"},
     1600,
     1200,
     false},
};

// Wine keeps the scale in its prefix, for the tests after this one too.
struct BackTo96Dpi {
    ProgramRun& run;
    ~BackTo96Dpi()
    {
        std::string why;
        setDesktopDpi(run, 96, why);
    }
};

class ScaledScreenTest : public ::testing::TestWithParam<ScaledScreen> {};

TEST_P(ScaledScreenTest, WindowIsSizedInTheDesktopsUnitsAndFilled)
{
    const ScaledScreen& screen = GetParam();
    ProgramSession session;
    auto setDpi = [&](ProgramRun& run, std::string& why) {
        return setDesktopDpi(run, screen.dpi, why);
    };
    ASSERT_TRUE(startProgramAfter(session.run, session.why, setDpi, screen.environment,
                                  "3400x2600x24"))
        << session.why;
    BackTo96Dpi reset{session.run};
    ASSERT_EQ(programWindows(session.run).size(), 1u) << "the first window was left open";

    Capture shown = captureWindow(session.run);
    EXPECT_EQ(shown.width, screen.width);
    EXPECT_EQ(shown.height, screen.height);
    if (screen.drawsTheSolid) {
        std::vector<std::string> messages =
            checkPicture(session.run, ScenePicture(ViewState{}, screen.width, screen.height));
        EXPECT_TRUE(messages.empty()) << summary(messages);
    }

    pressKeys(session.run, "Escape");
    ASSERT_TRUE(waitForExit(session.run, 20.0));
    EXPECT_EQ(session.run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScaledScreenTest, ::testing::ValuesIn(screens),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
