// A real OpenGL context for the micro-benchmarks: a hidden 800x600 window
// with everything main sets up before its first frame.
#pragma once

#include <GLFW/glfw3.h>

// Opens the window on first use; null (with a message) where none can be made.
GLFWwindow* benchWindow();
