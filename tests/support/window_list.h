// Windows on the X server, looked at from outside the program.
#pragma once

#include <vector>

struct _XDisplay;

// The viewable windows that carry this title.
std::vector<unsigned long> viewableWindows(_XDisplay* connection, const char* title);

// Makes this window the one that key presses are counted on and sent to.
void watchKeyPresses(_XDisplay* connection, unsigned long window);
