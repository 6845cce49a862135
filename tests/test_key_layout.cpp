// Which key a key event stands for, by what GLFW says the key gives in the
// layout in force. glfwGetKeyName is wrapped at link time, so that the test
// hands keyOnLayout the answers of layouts no test server needs to have,
// and raises GLFW's error where GLFW would.
#include "input/KeyLayout.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const char* layoutName = nullptr; // what the wrapped glfwGetKeyName answers
bool nameIsError = false;         // whether it also reports an error, as GLFW on Wayland
int askedKey = -2;
int askedScancode = -2;

int errorsReported = 0;
void countError(int /*errorCode*/, const char* /*description*/)
{
    ++errorsReported;
}

} // namespace

extern "C" const char* __wrap_glfwGetKeyName(int key, int scancode)
{
    askedKey = key;
    askedScancode = scancode;
    if (nameIsError) {
        GLFWerrorfun report = glfwSetErrorCallback(nullptr);
        glfwSetErrorCallback(report);
        if (report)
            report(GLFW_PLATFORM_ERROR, "Wayland: Failed to retrieve codepoint for key name");
    }
    return layoutName;
}

namespace {

struct LayoutCase {
    const char* what;
    int key;          // GLFW's token: the key's place on a US keyboard
    const char* name; // what the key gives in the layout in force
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
    layoutName = param.name;
    nameIsError = param.name == nullptr;
    errorsReported = 0;
    glfwSetErrorCallback(countError);

    EXPECT_EQ(keyOnLayout(param.key, 42), param.expected);
    EXPECT_EQ(askedKey, GLFW_KEY_UNKNOWN) << "the name is asked by the key's place";
    EXPECT_EQ(askedScancode, 42);
    EXPECT_EQ(errorsReported, 0) << "the question's error reached the program's handler";

    GLFWerrorfun after = glfwSetErrorCallback(nullptr);
    EXPECT_EQ(after, countError) << "the program's error handler was not put back";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyLayoutTest,
    ::testing::Values(
        LayoutCase{"AzertyWInUsZPlace", GLFW_KEY_Z, "w", GLFW_KEY_W},
        LayoutCase{"AzertyZInUsWPlace", GLFW_KEY_W, "z", GLFW_KEY_Z},
        LayoutCase{"DvorakXInUsBPlace", GLFW_KEY_B, "x", GLFW_KEY_X},
        LayoutCase{"DvorakRInUsOPlace", GLFW_KEY_O, "r", GLFW_KEY_R},
        LayoutCase{"DvorakWInUsCommaPlace", GLFW_KEY_COMMA, "w", GLFW_KEY_W},
        LayoutCase{"DvorakCommaInUsWPlace", GLFW_KEY_W, ",", GLFW_KEY_UNKNOWN},
        LayoutCase{"UpperCaseName", GLFW_KEY_C, "C", GLFW_KEY_C},
        LayoutCase{"UsLetter", GLFW_KEY_R, "r", GLFW_KEY_R},
        LayoutCase{"CyrillicKeepsUsPlace", GLFW_KEY_W, "\xd1\x86", GLFW_KEY_W},
        LayoutCase{"AzertyDigitRowKeepsUsPlace", GLFW_KEY_2, "\xc3\xa9", GLFW_KEY_2},
        LayoutCase{"DigitStaysDigit", GLFW_KEY_1, "1", GLFW_KEY_1},
        LayoutCase{"ArrowWithoutCharacter", GLFW_KEY_LEFT, nullptr, GLFW_KEY_LEFT},
        LayoutCase{"EscapeWithoutCharacter", GLFW_KEY_ESCAPE, nullptr, GLFW_KEY_ESCAPE},
        // A GLFW that cannot tell (X11 without XKB) leaves the keys as they were.
        LayoutCase{"NoAnswerKeepsGlfwsToken", GLFW_KEY_X, nullptr, GLFW_KEY_X},
        LayoutCase{"KeyGlfwHasNoTokenFor", GLFW_KEY_UNKNOWN, nullptr, GLFW_KEY_UNKNOWN}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.what); });

} // namespace
