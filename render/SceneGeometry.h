// The solid's three shapes on the graphics card, and the shared view matrix.
//
// Model coordinates, y up: a hexagonal pyramid with its apex at y = -1.5 and
// its rim (circumradius 2) at y = 0.5, a band up to the top ring
// (circumradius 1.5) at y = 1.5, and a flat cap on that ring. Seen from
// outside, the pyramid's triangles wind clockwise, the band's and the cap's
// counter-clockwise.
#pragma once

#include "../math/LinearR4.h"

#include <GL/glew.h>

enum ShapeIndex { lowerPyramid = 0, upperBand = 1, topCap = 2 };

extern GLuint vertexArrays[3];
extern GLuint vertexBuffers[3];

// The view orientation, read by every frame.
extern Matrix4 viewMatrix;

// Vertex counts of the shapes, as drawn.
constexpr int lowerPyramidVertexCount = 8;
constexpr int upperBandVertexCount = 14;
constexpr int topCapVertexCount = 7;

// Creates and fills the three vertex arrays and buffers, sets viewMatrix to
// the identity and reports OpenGL errors. Needs a current context.
void initGeometry();
