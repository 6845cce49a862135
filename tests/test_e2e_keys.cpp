// The key table worked through the X server on the real program: single
// presses with and without Shift and Ctrl, held keys that repeat, and keys
// that are not in the table.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ModifierCase {
    const char* modifier; // "" or an xdotool modifier with its "+"
    const char* closeKey;
};

class KeyTableTest : public ::testing::TestWithParam<ModifierCase> {};

// Every key of the table in turn, each step checked against the picture
// the key rules give; the modifier makes no difference.
TEST_P(KeyTableTest, EveryKeyActsWhateverTheModifier)
{
    const ModifierCase& param = GetParam();
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    Capture firstFrame = captureWindow(session.run);

    struct Step {
        const char* key;
        int times;
    };
    const Step steps[] = {
        {"Left", 30}, {"Up", 25}, {"Right", 10}, {"Down", 5}, {"w", 1}, // wireframe
        {"c", 1}, // culling: edges that only back faces have go
        {"r", 1}, // reset keeps both modes
        {"w", 1}, // filled with culling: every outward face still shows
        {"c", 1},
    };
    ViewState view;
    for (const Step& step : steps) {
        std::string key = std::string(param.modifier) + step.key;
        pressKeys(session.run, key, step.times);
        view.press(step.key, step.times);
        Capture shown;
        std::vector<std::string> messages =
            checkPicture(session.run, ScenePicture(view, 800, 600), &shown);
        EXPECT_TRUE(messages.empty()) << "after " << key << " x" << step.times << ":\n"
                                      << summary(messages);
    }
    EXPECT_EQ(differingPixels(captureWindow(session.run), firstFrame), 0)
        << "back at the start state, the picture differs from the first frame";

    pressKeys(session.run, std::string(param.modifier) + param.closeKey);
    ASSERT_TRUE(waitForExit(session.run, 10.0)) << param.closeKey << " did not end the program";
    EXPECT_EQ(session.run.exitStatus, 0);
    EXPECT_EQ(session.output().find("OpenGL ERROR"), std::string::npos) << session.output();
}

INSTANTIATE_TEST_SUITE_P(Modifiers, KeyTableTest,
                         ::testing::Values(ModifierCase{"", "Escape"}, ModifierCase{"", "x"},
                                           ModifierCase{"shift+", "Escape"},
                                           ModifierCase{"shift+", "x"},
                                           ModifierCase{"ctrl+", "Escape"},
                                           ModifierCase{"ctrl+", "x"}),
                         [](const ::testing::TestParamInfo<ModifierCase>& info) {
                             std::string name = info.param.modifier;
                             name = name.empty() ? "Plain" : name == "shift+" ? "Shift" : "Ctrl";
                             return name + "ThenClosingWith" +
                                    (std::string(info.param.closeKey) == "x" ? "X" : "Escape");
                         });

class HeldArrowTest : public ::testing::TestWithParam<const char*> {};

// The X server repeats a held key; every repeat turns one more step. The
// presses the window received are counted, and the picture must be the
// very one that as many single presses give.
TEST_P(HeldArrowTest, TurnsOneStepPerRepeat)
{
    const char* key = GetParam();
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;

    int presses = holdKey(session.run, key, 1.2);
    ASSERT_GE(presses, 3) << "the server sent no repeats";
    Capture held;
    ViewState view;
    view.press(key, presses);
    std::vector<std::string> messages =
        checkPicture(session.run, ScenePicture(view, 800, 600), &held);
    EXPECT_TRUE(messages.empty()) << key << " held for " << presses << " presses:\n"
                                  << summary(messages);

    pressKeys(session.run, "r");
    pressKeys(session.run, key, presses);
    EXPECT_EQ(differingPixels(captureWindow(session.run), held), 0)
        << "holding " << key << " (" << presses << " presses) differs from " << presses
        << " single presses";
    pressKeys(session.run, key);
    EXPECT_GT(differingPixels(captureWindow(session.run), held), 0)
        << "one step more shows the same picture: the comparison cannot count";
}

INSTANTIATE_TEST_SUITE_P(Arrows, HeldArrowTest, ::testing::Values("Left", "Right", "Up", "Down"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

struct HeldToggleCase {
    const char* key;
    int presses;
};

class HeldToggleTest : public ::testing::TestWithParam<HeldToggleCase> {};

// A held W or C flips its mode on every repeat: after n presses the mode
// is flipped n times. Shown in wireframe on a turned view, where culling
// visibly removes the back edges.
TEST_P(HeldToggleTest, FlipsOncePerRepeat)
{
    const HeldToggleCase& param = GetParam();
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ViewState view;
    for (const char* key : {"Left", "Up"}) {
        pressKeys(session.run, key, 30);
        view.press(key, 30);
    }
    if (std::string(param.key) == "c") {
        pressKeys(session.run, "w");
        view.press("w");
    }

    int presses = holdKeyUntil(session.run, param.key, param.presses, 10.0);
    ASSERT_GE(presses, 3) << "the server sent no repeats";
    view.press(param.key, presses);
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture(view, 800, 600));
    EXPECT_TRUE(messages.empty()) << param.key << " held for " << presses << " presses:\n"
                                  << summary(messages);
}

INSTANTIATE_TEST_SUITE_P(Toggles, HeldToggleTest,
                         ::testing::Values(HeldToggleCase{"w", 4}, HeldToggleCase{"w", 5},
                                           HeldToggleCase{"c", 4}, HeldToggleCase{"c", 5}),
                         [](const ::testing::TestParamInfo<HeldToggleCase>& info) {
                             return std::string(info.param.key == std::string("w") ? "W" : "C") +
                                    "HeldFor" + std::to_string(info.param.presses) + "Presses";
                         });

// Keys outside the table leave the picture as it was, pixel for pixel. In
// wireframe a change of any mode or angle shows. Each key is followed by
// an arrow key whose effect is known, so the capture cannot come before
// the key was handled.
TEST(KeysOutsideTheTable, ChangeNothingOnScreen)
{
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    pressKeys(session.run, "w");
    Capture unturned = captureWindow(session.run);
    pressKeys(session.run, "Left");
    Capture turned = captureWindow(session.run);
    ASSERT_GT(differingPixels(unturned, turned), 0);

    const char* keys[] = {"a",      "q",         "space",   "F1",     "F12",     "Tab",
                          "Return", "BackSpace", "Delete",  "Home",   "End",     "Prior",
                          "Next",   "Insert",    "KP_4",    "KP_8",   "1",       "z",
                          "minus",  "A",         "shift+a", "ctrl+q", "Shift_L", "Control_L",
                          "Alt_L",  "ctrl+space"};
    bool isTurned = true;
    for (const char* key : keys) {
        pressKeys(session.run, std::string(key) + (isTurned ? " Right" : " Left"));
        isTurned = !isTurned;
        const Capture& expected = isTurned ? turned : unturned;
        long differing = differingPixels(captureWindow(session.run), expected);
        for (int tries = 0; differing != 0 && tries < 3; ++tries)
            differing = differingPixels(captureWindow(session.run), expected);
        EXPECT_EQ(differing, 0) << "after " << key << ", " << differing << " pixels changed";
    }
    EXPECT_FALSE(waitForExit(session.run, 0.0)) << "a key outside the table ended the program";
}

} // namespace
