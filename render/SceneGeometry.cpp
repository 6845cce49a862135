// initGeometry: the solid's three shapes in vertex buffers and vertex arrays.
#include "SceneGeometry.h"

#include "../app/GlErrorReport.h"

#include <cmath>

// Both arrays are indexed by ShapeIndex and hold names only once initGeometry has run.
GLuint vertexArrays[3];
GLuint vertexBuffers[3];
Matrix4 viewMatrix;

// Each vertex is six floats, position then colour: a stride of 24 bytes with the colour at byte
// 12. The vertex array must be bound first, as it records the pointers and enables, and the buffer
// before glVertexAttribPointer, which ties the attribute to whichever buffer is bound then.
static void uploadColoredShape(ShapeIndex shape, const float* data, GLsizeiptr bytes)
{
    const GLsizei stride = 6 * sizeof(float);
    glBindVertexArray(vertexArrays[shape]);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[shape]);
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(1);
}

// Attribute 1 stays disabled in this vertex array, so the cap takes whatever constant colour was
// set last before its draw.
static void uploadPlainShape(ShapeIndex shape, const float* data, GLsizeiptr bytes)
{
    glBindVertexArray(vertexArrays[shape]);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[shape]);
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(0);
}

void initGeometry()
{
    // Every coordinate is derived in single precision from one half of sqrt(3).
    const float h = static_cast<float>(std::sqrt(3.0)) * 0.5f;
    // h is sin 60°, about 0.866, so r3 (about 1.732) is the x of a corner on the rim of radius 2,
    // and r34 (about 1.299) that of a corner on the ring of radius 1.5.
    const float r3 = h + h;
    const float minusR3 = h * -2.0f;
    const float r34 = h * 1.5f;
    const float minusR34 = h * -1.5f;

    // clang-format off
    const float pyramid[lowerPyramidVertexCount * 6] = {
        0.0f,    -1.5f, 0.0f,  0.25f, 0.25f, 0.25f,
        0.0f,    0.5f,  2.0f,  0.6f,  0.0f,  0.0f,
        r3,      0.5f,  1.0f,  0.6f,  0.6f,  0.0f,
        r3,      0.5f,  -1.0f, 0.0f,  0.6f,  0.0f,
        0.0f,    0.5f,  -2.0f, 0.0f,  0.6f,  0.6f,
        minusR3, 0.5f,  -1.0f, 0.0f,  0.0f,  0.6f,
        minusR3, 0.5f,  1.0f,  0.6f,  0.0f,  0.6f,
        0.0f,    0.5f,  2.0f,  0.6f,  0.0f,  0.0f,
    };
    // Top ring and rim points alternate, and the seventh pair repeats the first to close the band.
    // The shapes use the same constants for shared corners, so their edges meet without cracks.
    const float band[upperBandVertexCount * 6] = {
        0.0f,     1.5f, 1.5f,   1.0f, 0.0f, 0.0f,
        0.0f,     0.5f, 2.0f,   1.0f, 0.0f, 0.0f,
        r34,      1.5f, 0.75f,  1.0f, 1.0f, 0.0f,
        r3,       0.5f, 1.0f,   1.0f, 1.0f, 0.0f,
        r34,      1.5f, -0.75f, 0.0f, 1.0f, 0.0f,
        r3,       0.5f, -1.0f,  0.0f, 1.0f, 0.0f,
        0.0f,     1.5f, -1.5f,  0.0f, 1.0f, 1.0f,
        0.0f,     0.5f, -2.0f,  0.0f, 1.0f, 1.0f,
        minusR34, 1.5f, -0.75f, 0.0f, 0.0f, 1.0f,
        minusR3,  0.5f, -1.0f,  0.0f, 0.0f, 1.0f,
        minusR34, 1.5f, 0.75f,  1.0f, 0.0f, 1.0f,
        minusR3,  0.5f, 1.0f,   1.0f, 0.0f, 1.0f,
        0.0f,     1.5f, 1.5f,   1.0f, 0.0f, 0.0f,
        0.0f,     0.5f, 2.0f,   1.0f, 0.0f, 0.0f,
    };
    // The fan turns about a ring corner, not a centre point: four triangles cover the hexagon, and
    // the last vertex, equal to the first, adds a fifth of no area.
    const float cap[topCapVertexCount * 3] = {
        0.0f,     1.5f, 1.5f,
        r34,      1.5f, 0.75f,
        r34,      1.5f, -0.75f,
        0.0f,     1.5f, -1.5f,
        minusR34, 1.5f, -0.75f,
        minusR34, 1.5f, 0.75f,
        0.0f,     1.5f, 1.5f,
    };
    // clang-format on

    glGenVertexArrays(3, vertexArrays);
    glGenBuffers(3, vertexBuffers);
    // sizeof needs the real arrays here, not pointers: 8 * 6 floats give 192 bytes. glBufferData
    // copies them, so the local arrays may go on return.
    uploadColoredShape(lowerPyramid, pyramid, sizeof pyramid);
    uploadColoredShape(upperBand, band, sizeof band);
    uploadPlainShape(topCap, cap, sizeof cap);

    // A Matrix4 starts all zero, which would collapse every vertex to one point with w = 0.
    viewMatrix.setIdentity();
    reportGlErrors();
}
