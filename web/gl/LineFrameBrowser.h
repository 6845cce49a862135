// Where the browser's line mode draws: into the canvas, upside down, which
// the page then shows turned over.
//
// Mesa keeps a window's pixels upside down and draws into them so; lines
// drawn the other way up light other pixels and break depth ties between
// two lines otherwise, so the desktop's wireframe comes out only when it
// is drawn as the desktop draws it. A browser's canvas is the right way up,
// so the lines go into it upside down and the canvas is turned over on the
// page (a CSS transform): the browser's compositor turns it as it shows the
// canvas anyway, which costs the frame nothing, where a copy of its own
// would cost the frame the copy.
#pragma once

// Turns the clip origin to the top left for the lines, or back, where
// EXT_clip_control allows: Mesa then draws them exactly as into a window.
// Returns the factor for y in the line shaders: 1 there, else -1, turning
// the picture over in the shader, which agrees but for the odd pixel whose
// edge lies exactly between two pixels (Mesa's edge rule flips with the
// clip origin, not with y).
float setLineOrigin(bool upsideDown);

// Shows the canvas turned over, or the right way up, from the frame being
// drawn: called before each draw, so that the picture and the way it is
// shown change together.
void turnCanvas(bool upsideDown);
