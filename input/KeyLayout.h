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

// `tableLetters` names the letters the program acts on, in capitals
// ("CRWX"). A letter of the table is the key that gives it in the layout in
// force, unshifted, wherever that key sits. Where no key of the layout
// gives one of them (Cyrillic, Greek, Hebrew; Latvian's ergonomic layout
// has no W or X), the key at its place on a US keyboard stands for it,
// unless that key gives another letter of the table. Any other key at a US
// letter's place, and any key that gives a letter outside the table, gives
// GLFW_KEY_UNKNOWN: a user typing "ö" on Turkish F, at the US X key, must
// not end the program. Every other key keeps GLFW's token, and so does a
// key that gives no character (arrows, Escape, a dead key; every key where
// GLFW cannot tell, as on X11 without XKB).
int keyOnLayout(int key, int scancode, const char* tableLetters);
