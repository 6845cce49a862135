// Keyboard controls and the view orientation they drive.
#pragma once

#include <GLFW/glfw3.h>

// Azimuth turns about the scene's y axis and stays in (-pi_f, pi_f], where
// pi_f is float pi widened to double; elevation tilts about x, in [-1.5, 1.5].
extern double viewAzimuth;
extern double viewElevation;
extern bool fillMode;
extern bool cullBackFaces;

// Sets viewMatrix to Rx(viewElevation) * Ry(-viewAzimuth).
void rebuildViewMatrix();

// GLFW key callback: arrows turn and tilt, R resets the view, W toggles
// wireframe, C toggles back-face culling, X and Escape close the window.
// Letters go by the keyboard layout in force at each press (KeyLayout.h),
// which is all the scancode is used for. Press and repeat act; release and
// modifiers are ignored.
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
