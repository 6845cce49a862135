// The main loop: one frame drawn and shown per pass while the window's close
// flag is clear, with the window's events handled between two frames.
#pragma once

#include <GLFW/glfw3.h>

// On the desktop it returns once the close flag is set. In the browser the
// page's frame callback runs each pass, so it does not return: the end of
// the program (glfwTerminate, status 0) happens there instead.
void runMainLoop(GLFWwindow* window);
