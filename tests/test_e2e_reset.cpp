// R on the real program: after any turning and tilting the window shows the
// first frame again, pixel for pixel.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Turn {
    const char* key;
    int times; // 0: held for a second instead
};

struct ResetCase {
    const char* name;
    std::vector<Turn> turns;
};

// One program run serves all the cases, so each starts from the view the previous case's R left,
// and a failed reset can carry over into later ones.
TEST(Reset, GivesBackTheFirstFrameAfterAnyTurning)
{
    // clang-format off
    const ResetCase cases[] = {
        {"a little left", {{"Left", 7}}},
        {"past the half turn both ways", {{"Left", 320}, {"Right", 650}}},
        {"tilted up to the limit and beyond", {{"Up", 155}}},
        {"tilted down to the limit, turned right", {{"Down", 152}, {"Right", 45}}},
        {"all four arrows", {{"Up", 40}, {"Left", 90}, {"Down", 13}, {"Right", 21}}},
        {"held arrows", {{"Left", 0}, {"Down", 0}}},
        {"with Shift and Ctrl", {{"shift+Left", 25}, {"ctrl+Up", 25}}},
    };
    // clang-format on
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    Capture firstFrame = captureWindow(session.run);

    for (const ResetCase& resetCase : cases) {
        // Turns add up in order: at 0.01 radian a press, Left 320 then Right 650 reaches 3.2 one
        // way and ends 3.3 the other, past pi both times.
        for (const Turn& turn : resetCase.turns) {
            if (turn.times > 0)
                pressKeys(session.run, turn.key, turn.times);
            else
                holdKey(session.run, turn.key, 1.0);
        }
        // If the keys had no effect, the first frame would still be showing and the comparison
        // after R would pass without testing anything.
        EXPECT_GT(differingPixels(captureWindow(session.run), firstFrame), 0)
            << resetCase.name << ": turning changed nothing";
        pressKeys(session.run, "r");
        // Kept so the message reports the very count that was compared.
        long differing = differingPixels(captureWindow(session.run), firstFrame);
        EXPECT_EQ(differing, 0) << resetCase.name << ": " << differing
                                << " pixels differ from the first frame after R";
    }
}

} // namespace
