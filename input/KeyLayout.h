// Which key a key event stands for on the keyboard layout in force when it
// is pressed. GLFW's key tokens name a key by its place on a US keyboard,
// whatever the layout: on AZERTY the key labelled W comes as GLFW_KEY_Z.
// The key table's letters go by the letter on the key instead.
//
// On the desktop (KeyLayoutDesktop.cpp) GLFW is asked for the letter the
// scancode gives now, so a layout switched while the program runs is
// followed. In the browser (web/KeyLayoutBrowser.cpp) the browser has already
// mapped the key by the layout.
#pragma once

// The token of the letter the layout puts on the key; for a key whose place
// on a US keyboard is a letter but which gives another character here
// (Dvorak's comma), GLFW_KEY_UNKNOWN. Every other key, and every key of a
// layout without Latin letters (Cyrillic, Greek), keeps GLFW's token.
int keyOnLayout(int key, int scancode);
