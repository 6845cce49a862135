// The letter a key gives in the keyboard layout in force, asked of GLFW at each press.
#include "KeyLayout.h"

#include <GLFW/glfw3.h>

#include <cstring>

// Past every platform's scancodes: X11's key codes and Wayland's end at
// 255, Windows' at 0x1ff.
static const int scancodeCount = 0x200;

static void ignoreGlfwError(int /*errorCode*/, const char* /*description*/) {}

// The character the key gives without modifiers in the layout GLFW has
// now, as UTF-8; null for keys that give none (arrows, Escape, dead keys)
// or that GLFW has no token for. GLFW reports those as errors (on Wayland,
// and for unknown keys on X11), but here they are an answer.
static const char* characterOf(int scancode)
{
    const char* name = glfwGetKeyName(GLFW_KEY_UNKNOWN, scancode);
    return name && name[0] != '\0' ? name : nullptr;
}

// The capital Latin letter of such a character; 0 for any other.
static char letterIn(const char* character)
{
    if (!character || character[1] != '\0')
        return 0;
    char c = character[0];
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c : 0;
}

static bool layoutGivesLetter(char letter)
{
    for (int scancode = 0; scancode < scancodeCount; ++scancode) {
        if (letterIn(characterOf(scancode)) == letter)
            return true;
    }
    return false;
}

static int resolveKey(int key, int scancode, const char* tableLetters)
{
    const char* character = characterOf(scancode);
    if (!character)
        return key;
    char letter = letterIn(character);
    if (letter && std::strchr(tableLetters, letter))
        return GLFW_KEY_A + (letter - 'A');
    bool usLetterPlace = key >= GLFW_KEY_A && key <= GLFW_KEY_Z;
    if (!usLetterPlace)
        return letter ? GLFW_KEY_UNKNOWN : key;
    char usLetter = static_cast<char>('A' + (key - GLFW_KEY_A));
    if (std::strchr(tableLetters, usLetter) && !layoutGivesLetter(usLetter))
        return key;
    return GLFW_KEY_UNKNOWN;
}

int keyOnLayout(int key, int scancode, const char* tableLetters)
{
    // The console should not hear of the questions' errors.
    GLFWerrorfun reportError = glfwSetErrorCallback(ignoreGlfwError);
    int resolved = resolveKey(key, scancode, tableLetters);
    glfwSetErrorCallback(reportError);
    return resolved;
}
