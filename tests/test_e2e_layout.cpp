// The letter keys on other keyboard layouts, on the real program: R, W, C
// and X act by the letter on the key, with the layout set before the
// program starts and switched while it runs, as setxkbmap does for a
// bilingual user; a key that gives another letter or character does
// nothing, and where no key gives a letter of the table, its US place
// stands for it. Keys come from xdotool through XTest, as from a keyboard:
// xdotool presses the key that carries the named letter in the layout in
// force, or the key code it is given. On X11 through the program's private Xvfb; on Wayland through the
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

// What each key of a layout should do, measured with `xmodmap -pke` after
// setxkbmap: the key that must act as each table letter (the letter itself,
// which xdotool finds wherever the layout has it; where no key gives the
// letter, the key code of its US place), and the key codes of US table
// letters' places that give something else here and must do nothing.
struct LayoutKeys {
    Layout layout;
    const char* w;
    const char* c;
    const char* r;
    const char* x;
    std::vector<const char*> inert;
};

// X11 key codes of the US W, C, R and X places.
const char usW[] = "25";
const char usC[] = "54";
const char usR[] = "27";
const char usX[] = "53";
const std::vector<const char*> allUsPlaces = {usW, usC, usR, usX};
// And of the arrows: xdotool would press Neo's letter keys for their names,
// with the modifier of Neo's layer of arrows.
const char left[] = "113";
const char right[] = "114";

const LayoutKeys us{{"us", ""}, "w", "c", "r", "x", {}};
const LayoutKeys azerty{{"fr", ""}, "w", "c", "r", "x", {usW}};
const LayoutKeys dvorak{{"us", "dvorak"}, "w", "c", "r", "x", allUsPlaces};
const LayoutKeys german{{"de", ""}, "w", "c", "r", "x", {}};
// Without Latin letters: the US places stand.
const LayoutKeys russian{{"ru", ""}, usW, usC, usR, usX, {}};
const LayoutKeys greek{{"gr", ""}, usW, usC, usR, usX, {}};
// "g", "v", dotless "i" and "ö" at the US places.
const LayoutKeys turkishF{{"tr", "f"}, "w", "c", "r", "x", allUsPlaces};
// "ž" at the US W, "ū" at X.
const LayoutKeys lithuanianStd{{"lt", "std"}, "w", "c", "r", "x", {usW, usX}};
// "v", "ä", "c" and "ö" at the US places.
const LayoutKeys neo{{"de", "neo"}, "w", "c", "r", "x", {usW, usC, usX}};
// "ç" at the US X.
const LayoutKeys brazilianNativo{{"br", "nativo"}, "w", "c", "r", "x", allUsPlaces};
// "é" at the US W, "x" at C.
const LayoutKeys bepo{{"fr", "bepo"}, "w", "c", "r", "x", {usW, usR, usX}};
// "ä" at the US W.
const LayoutKeys swedishDvorak{{"se", "dvorak"}, "w", "c", "r", "x", allUsPlaces};
// An apostrophe at the US W, and no w anywhere.
const LayoutKeys hebrew{{"il", ""}, usW, usC, usR, usX, {}};
// No w or x: "g" and "b" at their US places stand for them.
const LayoutKeys latvianErgonomic{{"lv", "ergonomic"}, usW, "c", "r", usX, {usC}};
const LayoutKeys russianPhoneticDvorak{{"ru", "phonetic_dvorak"}, usW, usC, usR, usX, {}};
const LayoutKeys polishRuPhoneticDvorak{{"pl", "ru_phonetic_dvorak"}, usW, usC, usR, usX, {}};
// Syriac: "[" at the US X, and no x anywhere.
const LayoutKeys syriac{{"sy", "syc"}, usW, usC, usR, usX, {}};
// IPA: no c, r or x, and "m" and "i" at the US C and R; "æ" at W, w elsewhere.
const LayoutKeys ipa{{"in", "iipa"}, "w", usC, usR, usX, {usW}};

std::vector<std::string> setLayout(const Layout& layout)
{
    return {"setxkbmap", "-layout", layout.layout, "-variant", layout.variant};
}

struct LayoutCase {
    const char* name;
    Host host;
    const LayoutKeys* atStart;  // the X server's layout when the program starts
    const LayoutKeys* switchTo; // the layout switched to while it runs, or null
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

    // Types the keys and checks the picture against the key rules, each
    // key standing for what `meanings` gives (an xdotool name, "" for none).
    void typeAndCheck(const std::vector<std::string>& keys,
                      const std::vector<std::string>& meanings)
    {
        typeKeys(*run, keys);
        std::string typed;
        for (size_t k = 0; k < keys.size(); ++k) {
            view.press(meanings[k]);
            typed += " " + keys[k];
        }
        std::vector<std::string> messages = checkPicture(*run, ScenePicture(view, 800, 600));
        EXPECT_TRUE(messages.empty()) << "after" << typed << ":\n" << summary(messages);
    }

    // Every letter of the table but X, and the keys that must do nothing,
    // each followed by an arrow, so that the picture cannot be taken
    // before the key was handled.
    void checkKeys(const LayoutKeys& keys)
    {
        SCOPED_TRACE(std::string("on ") + keys.layout.layout + "(" + keys.layout.variant + ")");
        typeAndCheck({keys.w}, {"w"});
        typeAndCheck({keys.c}, {"c"});
        typeAndCheck({keys.r}, {"r"});
        typeAndCheck({left}, {"Left"});
        for (const char* key : keys.inert)
            typeAndCheck({key, right}, {"", "Right"});
        // A key GLFW has no token for: nothing happens, and nothing is said.
        typeAndCheck({"XF86AudioMute", left}, {"", "Left"});
        typeAndCheck({keys.w}, {"w"});
    }
};

TEST_P(LayoutTest, LetterKeysActByTheLetterOnTheKey)
{
    const LayoutCase& param = GetParam();
    if (param.host == Host::xvfb) {
        ASSERT_TRUE(startOnLayout(xSession, param.atStart->layout)) << xSession.why;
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
        ASSERT_TRUE(runOnDisplay(*run, setLayout(param.atStart->layout), why)) << why;
    }

    pressKeys(*run, "Left", 30);
    pressKeys(*run, "Up", 25);
    view.press("Left", 30);
    view.press("Up", 25);
    checkKeys(*param.atStart);
    const LayoutKeys& last = param.switchTo ? *param.switchTo : *param.atStart;
    if (param.switchTo) {
        std::string why;
        ASSERT_TRUE(runOnDisplay(*run, setLayout(param.switchTo->layout), why)) << why;
        checkKeys(*param.switchTo);
    }

    typeKeys(*run, {last.x});
    ASSERT_TRUE(waitForExit(*run, 10.0)) << "the key that gives X did not end the program";
    EXPECT_EQ(run->exitStatus, 0);
    EXPECT_EQ(readFile(run->errPath), "");
}

// Each layout once at start and once switched to while the program runs.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        LayoutCase{"AzertyAtStart", Host::xvfb, &azerty, nullptr},
        LayoutCase{"DvorakAtStart", Host::xvfb, &dvorak, nullptr},
        LayoutCase{"UsThenAzerty", Host::xvfb, &us, &azerty},
        LayoutCase{"AzertyThenDvorak", Host::xvfb, &azerty, &dvorak},
        LayoutCase{"DvorakThenGerman", Host::xvfb, &dvorak, &german},
        LayoutCase{"GermanThenRussian", Host::xvfb, &german, &russian},
        LayoutCase{"RussianThenGreek", Host::xvfb, &russian, &greek},
        LayoutCase{"GreekThenTurkishF", Host::xvfb, &greek, &turkishF},
        LayoutCase{"TurkishFThenLithuanianStd", Host::xvfb, &turkishF, &lithuanianStd},
        LayoutCase{"LithuanianStdThenNeo", Host::xvfb, &lithuanianStd, &neo},
        LayoutCase{"NeoThenBrazilianNativo", Host::xvfb, &neo, &brazilianNativo},
        LayoutCase{"BrazilianNativoThenBepo", Host::xvfb, &brazilianNativo, &bepo},
        LayoutCase{"BepoThenSwedishDvorak", Host::xvfb, &bepo, &swedishDvorak},
        LayoutCase{"SwedishDvorakThenHebrew", Host::xvfb, &swedishDvorak, &hebrew},
        LayoutCase{"HebrewThenLatvianErgonomic", Host::xvfb, &hebrew, &latvianErgonomic},
        LayoutCase{"LatvianErgonomicThenRussianPhoneticDvorak", Host::xvfb, &latvianErgonomic,
                   &russianPhoneticDvorak},
        LayoutCase{"RussianPhoneticDvorakThenPolishRuPhoneticDvorak", Host::xvfb,
                   &russianPhoneticDvorak, &polishRuPhoneticDvorak},
        LayoutCase{"PolishRuPhoneticDvorakThenSyriac", Host::xvfb, &polishRuPhoneticDvorak,
                   &syriac},
        LayoutCase{"SyriacThenIpa", Host::xvfb, &syriac, &ipa},
        LayoutCase{"IpaThenUs", Host::xvfb, &ipa, &us},
        LayoutCase{"WestonUsThenAzerty", Host::weston, &us, &azerty},
        LayoutCase{"WestonAzertyThenDvorak", Host::weston, &azerty, &dvorak}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace
