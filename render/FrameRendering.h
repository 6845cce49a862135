// One frame: the solid smooth-shaded on the left, flat-shaded on the right.
#pragma once

// Clears to opaque black and depth 1, draws both copies turned by
// viewMatrix, each with its own program, and reports OpenGL errors.
void drawScene();
