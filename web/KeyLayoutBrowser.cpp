// The letter a key gives in the browser: the key as it comes.
#include "../input/KeyLayout.h"

// Emscripten's GLFW takes the key from the DOM's keyCode, which the browser
// gives by the letter the layout in force puts on the key. Its
// glfwGetKeyName is not implemented: it throws.
int keyOnLayout(int key, int /*scancode*/, const char* /*tableLetters*/)
{
    return key;
}
