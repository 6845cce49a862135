// The letter a key gives in the keyboard layout in force, asked of GLFW at each press.
#include "KeyLayout.h"

#include <GLFW/glfw3.h>

static void ignoreGlfwError(int /*errorCode*/, const char* /*description*/) {}

int keyOnLayout(int key, int scancode)
{
    // The character the key gives without modifiers, in the layout GLFW
    // has now; none for keys that give no character (arrows, Escape) or
    // that GLFW has no token for. GLFW reports those as errors (on Wayland,
    // and for unknown keys on X11), but here they are an answer, and the
    // console should not hear of them.
    GLFWerrorfun reportError = glfwSetErrorCallback(ignoreGlfwError);
    const char* name = glfwGetKeyName(GLFW_KEY_UNKNOWN, scancode);
    glfwSetErrorCallback(reportError);
    bool oneAsciiCharacter =
        name && name[0] != '\0' && name[1] == '\0' && static_cast<unsigned char>(name[0]) < 0x80;
    // No character, or none of the Latin alphabet (Cyrillic, Greek): the
    // key's US place stands.
    if (!oneAsciiCharacter)
        return key;
    char letter = name[0];
    if (letter >= 'a' && letter <= 'z')
        return GLFW_KEY_A + (letter - 'a');
    if (letter >= 'A' && letter <= 'Z')
        return GLFW_KEY_A + (letter - 'A');
    // A US letter's place that gives punctuation here (Dvorak's comma) is
    // no letter key.
    bool usLetterPlace = key >= GLFW_KEY_A && key <= GLFW_KEY_Z;
    return usLetterPlace ? GLFW_KEY_UNKNOWN : key;
}
