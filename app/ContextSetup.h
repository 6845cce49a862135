// Loading OpenGL for the window's context, a context that takes the GLSL
// 3.30 shaders where the default one does not, and the fixed drawing state.
#pragma once

#include <GLFW/glfw3.h>

// glewInit for the current context. GLX-built GLEW reports "no GLX display"
// under Wayland although everything is loaded; that counts as success when
// the context answers glGetString.
bool initGlew();

// Whether the current context's GLSL version is at least 3.30. A version
// text that cannot be read counts as sufficient.
bool supportsGlsl330();

// Returns the window to draw in. Where the current context's GLSL is below
// 3.30, or it lacks an OpenGL 3 function the program calls, tries a 3.3
// core, forward-compatible window in its place; if that cannot be made or
// loaded, keeps the given window, still current.
GLFWwindow* preferGlsl330Window(GLFWwindow* window, int width, int height, const char* title);

// True, after one line on standard output naming the context's version and
// the first function missing, when the current context lacks a function the
// program calls beyond OpenGL 1.1 (an OpenGL 2.1 driver, say): the program
// cannot use it.
bool reportMissingGlFunctions();

// Depth test with GL_LEQUAL, filled polygons, counter-clockwise front faces,
// back-face culling prepared but off.
void setFixedGlState();
