// Which key a key event stands for, by what GLFW says each key gives in the
// layout in force. glfwGetKeyName is wrapped at link time, so that the test
// hands keyOnLayout the layouts no test server needs to have, and raises
// GLFW's error where GLFW would. The layouts are cut down to the keys that
// matter, at their X11 key codes; the rest give nothing.
#include "input/KeyLayout.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using FakeLayout = std::map<int, const char*>; // scancode: what the key gives

// US places, as X11 key codes.
const int usW = 25, usR = 27, usC = 54, usX = 53, usZ = 52, usB = 56, usO = 32, usG = 42,
          usComma = 59, usSemicolon = 47, usLeft = 113, usEscape = 9, usOne = 10, usTwo = 11;

const FakeLayout us = {{usW, "w"}, {usR, "r"}, {usC, "c"}, {usX, "x"}, {usOne, "1"}};
const FakeLayout azerty = {{usZ, "w"}, {usW, "z"}, {usR, "r"}, {usC, "c"},
                           {usX, "x"}, {usTwo, "\xc3\xa9"}, {usSemicolon, "m"}};
const FakeLayout dvorak = {{usComma, "w"}, {usW, ","}, {usO, "r"}, {usR, "p"},
                           {31, "c"},      {usC, "j"}, {usB, "x"}, {usX, "q"}};
// Turkish F: "ö" at the US X key, dotless "ı" at R; x, r elsewhere.
const FakeLayout turkishF = {{usX, "\xc3\xb6"}, {usR, "\xc4\xb1"}, {35, "w"},
                             {usW, "g"},        {30, "r"},         {51, "x"},
                             {55, "c"},         {usC, "v"}};
// Russian: no Latin letter at all.
const FakeLayout russian = {{usW, "\xd1\x86"}, {usR, "\xd0\xba"}, {usC, "\xd1\x81"},
                            {usX, "\xd1\x87"}};
// Hebrew: an apostrophe at the US W key, and no w anywhere.
const FakeLayout hebrew = {{usW, "'"}, {usR, "\xd7\xa8"}, {usC, "\xd7\x91"}, {usX, "\xd7\xa1"}};
// Latvian ergonomic: no W or X; g at the US W key, b at X, c elsewhere.
const FakeLayout latvianErgonomic = {{usW, "g"}, {usX, "b"}, {usC, "\xc4\xab"}, {47, "c"},
                                     {usR, "r"}};
// A made-up layout with no x, whose US X key gives c: it stays C.
const FakeLayout noXButCAtX = {{usX, "c"}, {usC, "v"}, {usW, "w"}, {usR, "r"}};
// A dead key at the US W key, w elsewhere: it keeps its US place, as
// every key does where GLFW cannot tell what it gives.
const FakeLayout deadKeyAtW = {{usW, nullptr}, {usG, "w"}, {usR, "r"}, {usC, "c"}, {usX, "x"}};

const FakeLayout* layout = nullptr; // what the wrapped glfwGetKeyName answers from
bool keysAskedByPlace = true;

int errorsReported = 0;
void countError(int /*errorCode*/, const char* /*description*/)
{
    ++errorsReported;
}

} // namespace

// As GLFW on Wayland, a key without a character is an error.
extern "C" const char* __wrap_glfwGetKeyName(int key, int scancode)
{
    keysAskedByPlace = keysAskedByPlace && key == GLFW_KEY_UNKNOWN;
    auto found = layout->find(scancode);
    const char* name = found == layout->end() ? nullptr : found->second;
    if (!name) {
        GLFWerrorfun report = glfwSetErrorCallback(nullptr);
        glfwSetErrorCallback(report);
        if (report)
            report(GLFW_PLATFORM_ERROR, "Wayland: Failed to retrieve codepoint for key name");
    }
    return name;
}

namespace {

struct LayoutCase {
    const char* what;
    const FakeLayout& layout;
    int key;      // GLFW's token: the key's place on a US keyboard
    int scancode; // the key's code
    int expected;
};

void PrintTo(const LayoutCase& layout, std::ostream* out)
{
    *out << layout.what;
}

class KeyLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(KeyLayoutTest, TheLetterOnTheKeyCounts)
{
    const LayoutCase& param = GetParam();
    layout = &param.layout;
    keysAskedByPlace = true;
    errorsReported = 0;
    glfwSetErrorCallback(countError);

    EXPECT_EQ(keyOnLayout(param.key, param.scancode, "CRWX"), param.expected);
    EXPECT_TRUE(keysAskedByPlace) << "a name was asked by GLFW's token, not by the scancode";
    EXPECT_EQ(errorsReported, 0) << "the questions' errors reached the program's handler";

    GLFWerrorfun after = glfwSetErrorCallback(nullptr);
    EXPECT_EQ(after, countError) << "the program's error handler was not put back";
}

const FakeLayout noAnswer = {};
const FakeLayout upperCase = {{usC, "C"}};

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyLayoutTest,
    ::testing::Values(
        LayoutCase{"UsLetter", us, GLFW_KEY_R, usR, GLFW_KEY_R},
        LayoutCase{"UpperCaseName", upperCase, GLFW_KEY_C, usC, GLFW_KEY_C},
        LayoutCase{"AzertyWInUsZPlace", azerty, GLFW_KEY_Z, usZ, GLFW_KEY_W},
        LayoutCase{"AzertyZInUsWPlace", azerty, GLFW_KEY_W, usW, GLFW_KEY_UNKNOWN},
        LayoutCase{"DvorakXInUsBPlace", dvorak, GLFW_KEY_B, usB, GLFW_KEY_X},
        LayoutCase{"DvorakWInUsCommaPlace", dvorak, GLFW_KEY_COMMA, usComma, GLFW_KEY_W},
        LayoutCase{"DvorakCommaInUsWPlace", dvorak, GLFW_KEY_W, usW, GLFW_KEY_UNKNOWN},
        LayoutCase{"DvorakPInUsRPlace", dvorak, GLFW_KEY_R, usR, GLFW_KEY_UNKNOWN},
        // A letter outside the table at a US table letter's place.
        LayoutCase{"TurkishFOWithDiaeresisAtUsX", turkishF, GLFW_KEY_X, usX, GLFW_KEY_UNKNOWN},
        LayoutCase{"TurkishFDotlessIAtUsR", turkishF, GLFW_KEY_R, usR, GLFW_KEY_UNKNOWN},
        LayoutCase{"TurkishFXElsewhere", turkishF, GLFW_KEY_BACKSLASH, 51, GLFW_KEY_X},
        LayoutCase{"AzertyMOutsideTheTable", azerty, GLFW_KEY_SEMICOLON, usSemicolon,
                   GLFW_KEY_UNKNOWN},
        // No key gives the letter: its US place does.
        LayoutCase{"CyrillicAtUsW", russian, GLFW_KEY_W, usW, GLFW_KEY_W},
        LayoutCase{"CyrillicAtUsX", russian, GLFW_KEY_X, usX, GLFW_KEY_X},
        LayoutCase{"HebrewApostropheAtUsW", hebrew, GLFW_KEY_W, usW, GLFW_KEY_W},
        LayoutCase{"LatvianErgonomicGAtUsW", latvianErgonomic, GLFW_KEY_W, usW, GLFW_KEY_W},
        LayoutCase{"LatvianErgonomicBAtUsX", latvianErgonomic, GLFW_KEY_X, usX, GLFW_KEY_X},
        LayoutCase{"LatvianErgonomicIWithMacronAtUsC", latvianErgonomic, GLFW_KEY_C, usC,
                   GLFW_KEY_UNKNOWN},
        LayoutCase{"UsPlaceOfAMissingLetterGivingAnotherTableLetter", noXButCAtX, GLFW_KEY_X, usX,
                   GLFW_KEY_C},
        LayoutCase{"DeadKeyAtUsWKeepsUsPlace", deadKeyAtW, GLFW_KEY_W, usW, GLFW_KEY_W},
        // Keys that are no letters keep GLFW's token.
        LayoutCase{"AzertyDigitRowKeepsUsPlace", azerty, GLFW_KEY_2, usTwo, GLFW_KEY_2},
        LayoutCase{"DigitStaysDigit", us, GLFW_KEY_1, usOne, GLFW_KEY_1},
        LayoutCase{"ArrowWithoutCharacter", us, GLFW_KEY_LEFT, usLeft, GLFW_KEY_LEFT},
        LayoutCase{"EscapeWithoutCharacter", us, GLFW_KEY_ESCAPE, usEscape, GLFW_KEY_ESCAPE},
        // A GLFW that cannot tell (X11 without XKB) leaves the keys as they were.
        LayoutCase{"NoAnswerKeepsGlfwsToken", noAnswer, GLFW_KEY_X, usX, GLFW_KEY_X},
        LayoutCase{"KeyGlfwHasNoTokenFor", noAnswer, GLFW_KEY_UNKNOWN, 200, GLFW_KEY_UNKNOWN}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.what); });

} // namespace
