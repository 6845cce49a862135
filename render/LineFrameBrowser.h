// Where the browser's line mode draws: a buffer of the page's own, upside
// down, copied the right way up onto the canvas when the frame is shown.
//
// Mesa keeps a window's pixels upside down and draws into them so; lines
// drawn the other way up light other pixels and break depth ties between
// two lines otherwise, so the desktop's wireframe comes out only when it
// is drawn as the desktop draws it. A browser's canvas is the right way up.
#pragma once

// Turns the clip origin to the top left for the lines, or back, where
// EXT_clip_control allows: Mesa then draws them exactly as into a window.
// Returns the factor for y in the line shaders: 1 there, else -1, turning
// the picture over in the shader, which agrees but for the odd pixel whose
// edge lies exactly between two pixels (Mesa's edge rule flips with the
// clip origin, not with y).
float setLineOrigin(bool upsideDown);

// Binds the buffer for this frame, of the canvas's size; false where it
// cannot be made.
bool beginLineFrame();

// Copies a frame begun above onto the canvas, flipped, and draws into the
// canvas again from then on.
void showLineFrame();
