// Viewport and projection that follow the framebuffer's size.
#pragma once

#include "../math/LinearR4.h"

#include <GLFW/glfw3.h>

// The last projection built: the square -2.7..2.7 in x and y always fits,
// centred and undistorted; depth runs over eye z from 3 (near) to -3.
extern Matrix4 projMatrix;

// GLFW framebuffer-size callback: sets the viewport to the whole framebuffer
// and loads the projection into every built program, then reports errors.
void onFramebufferSize(GLFWwindow* window, int width, int height);
