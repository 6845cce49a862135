// The letter keys on other keyboard layouts, on the real program: R, W, C
// and X act by the letter on the key, with the layout set before the
// program starts and switched while it runs, as setxkbmap does for a
// bilingual user. Keys come from xdotool through XTest, as from a keyboard:
// xdotool presses the key that carries the named letter in the layout in
// force. On X11 through the program's private Xvfb; on Wayland through the
// Xvfb that weston runs nested in, whose layout weston follows.
#include "scene_picture.h"
#include "session_environment.h"
#include "wayland_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum class Host { xvfb, weston };

// An XKB layout and its variant, as setxkbmap takes them. Dvorak is a
// variant of "us": newer xkeyboard-config (Debian 13) has no layout of
// that name.
struct Layout {
    const char* layout;
    const char* variant;
};

const Layout us{"us", ""};
const Layout azerty{"fr", ""};
const Layout dvorak{"us", "dvorak"};

std::vector<std::string> setLayout(const Layout& layout)
{
    return {"setxkbmap", "-layout", layout.layout, "-variant", layout.variant};
}

struct LayoutCase {
    const char* name;
    Host host;
    Layout atStart;         // the X server's layout when the program starts
    const Layout* switchTo; // the layout switched to while it runs, or null
    // What the layout in force puts where a US keyboard has W, C, R or X,
    // where that is another key: those must do nothing.
    std::vector<const char*> usLetterPlaces;
};

void PrintTo(const LayoutCase& layout, std::ostream* out)
{
    *out << layout.name;
}

// The program on its private Xvfb, the server's layout set before the
// program connects.
bool startOnLayout(ProgramSession& session, const Layout& layout)
{
    return startProgramAfter(
        session.run, session.why,
        [&](ProgramRun& run, std::string& why) { return runOnDisplay(run, setLayout(layout), why); },
        {}, "1024x768x24");
}

// Presses keys, xdotool names, through xdotool, then waits until the window
// has drawn them.
void typeKeys(ProgramRun& run, const std::vector<std::string>& keys)
{
    std::vector<std::string> command = {"xdotool", "key", "--delay", "20"};
    command.insert(command.end(), keys.begin(), keys.end());
    std::string why;
    ASSERT_TRUE(runOnDisplay(run, command, why)) << why;
    captureWindow(run);
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {
  protected:
    ProgramSession xSession;
    CompositorSession westonSession;
    ProgramRun* run = nullptr;
    ViewState view;

    // Types the keys and checks the picture against the key rules, by the
    // letters the keys carry.
    void typeAndCheck(const std::vector<std::string>& keys)
    {
        typeKeys(*run, keys);
        std::string typed;
        for (const std::string& key : keys) {
            view.press(key);
            typed += " " + key;
        }
        std::vector<std::string> messages = checkPicture(*run, ScenePicture(view, 800, 600));
        EXPECT_TRUE(messages.empty()) << "after" << typed << ":\n" << summary(messages);
    }
};

TEST_P(LayoutTest, LetterKeysActByTheLetterOnTheKey)
{
    const LayoutCase& param = GetParam();
    if (param.host == Host::xvfb) {
        ASSERT_TRUE(startOnLayout(xSession, param.atStart)) << xSession.why;
        run = &xSession.run;
    } else {
        std::string why;
        if (!westonSession.start(Compositor::weston, Output{1024, 768, 1})) {
            const char* ci = std::getenv("CI");
            if (westonSession.unavailable && !(ci && *ci))
                GTEST_SKIP() << westonSession.why;
            FAIL() << westonSession.why;
        }
        run = &westonSession.run;
        ASSERT_TRUE(waitForKeyboard(*run, 30.0)) << "no key reached the window";
        ASSERT_TRUE(runOnDisplay(*run, setLayout(param.atStart), why)) << why;
    }

    pressKeys(*run, "Left", 30);
    pressKeys(*run, "Up", 25);
    view.press("Left", 30);
    view.press("Up", 25);
    if (param.switchTo) {
        typeAndCheck({"w"});
        std::string why;
        ASSERT_TRUE(runOnDisplay(*run, setLayout(*param.switchTo), why)) << why;
    }
    typeAndCheck({"w"});
    typeAndCheck({"c"});
    typeAndCheck({"r"});
    typeAndCheck({"Left"});
    // Each followed by an arrow, so that the picture cannot be taken before
    // the key was handled.
    for (const char* key : param.usLetterPlaces)
        typeAndCheck({key, "Right"});
    // A key GLFW has no token for: nothing happens, and nothing is said.
    typeAndCheck({"XF86AudioMute", "Left"});
    typeAndCheck({"w"});

    typeKeys(*run, {"x"});
    ASSERT_TRUE(waitForExit(*run, 10.0)) << "the key labelled X did not end the program";
    EXPECT_EQ(run->exitStatus, 0);
    EXPECT_EQ(readFile(run->errPath), "");
}

// AZERTY moves W and Z, A and Q; Dvorak moves every letter of the table.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        LayoutCase{"AzertyAtStart", Host::xvfb, azerty, nullptr, {"z"}},
        LayoutCase{"DvorakAtStart", Host::xvfb, dvorak, nullptr, {"comma", "j", "p", "q"}},
        LayoutCase{"UsThenAzerty", Host::xvfb, us, &azerty, {"z"}},
        LayoutCase{"AzertyThenDvorak", Host::xvfb, azerty, &dvorak, {"comma", "j", "p", "q"}},
        LayoutCase{"WestonUsThenAzerty", Host::weston, us, &azerty, {"z"}},
        LayoutCase{
            "WestonAzertyThenDvorak", Host::weston, azerty, &dvorak, {"comma", "j", "p", "q"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace
