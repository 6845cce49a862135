// The window's size in the desktop's units on screens scaled for high
// resolution.
#pragma once

// Hints, for the next glfwCreateWindow, that its size is to be multiplied by
// the monitor's content scale where the desktop counts in device pixels
// (X11 with Xft.dpi set, Windows): there a 200 % desktop would otherwise get
// an 800 by 600 window of half the size it asks for. Where the compositor
// scales windows itself (Wayland, macOS) it changes nothing. Hints last
// until glfwDefaultWindowHints, so each window made after that needs it
// again. GLFW before 3.3 has no such hint and keeps device pixels; nor has
// Emscripten's, whose canvas the page sizes in device pixels itself.
void hintWindowScaleToMonitor();
