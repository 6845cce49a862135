// What the diagrams show of the program, read back from OpenGL after the
// program's own start-up and one frame on a hidden window: the vertex
// buffers, each vertex array's attribute slots, the viewport, the depth
// test and the two matrices each copy is drawn with.
#pragma once

#include "svg.h"

#include <GL/glew.h>

#include <string>
#include <vector>

struct AttributeSlot {
    bool enabled;
    int size;
    GLenum type;
    bool normalized;
    int stride; // as given: 0 would mean "packed"
    long offset;
    GLuint buffer;
    float current[4]; // the value a disabled slot gives every vertex
};

struct Vertex {
    float position[3];
    Colour colour; // its own, or attribute 1's current value
};

struct ShapeData {
    std::string name; // as the program names it
    GLenum mode;      // how drawScene draws it
    GLuint vertexArray;
    GLuint buffer;
    long bytes;
    AttributeSlot slots[2];
    GLuint elementBuffer; // GL_ELEMENT_ARRAY_BUFFER, which a vertex array records too
    std::vector<float> floats;
    std::vector<Vertex> vertices;
    int strideBytes() const; // from attribute 0: the step from one vertex to the next
};

struct SceneData {
    ShapeData shapes[3];    // lowerPyramid, upperBand, topCap
    float projection[16];   // projectionMatrix, column by column
    float modelview[2][16]; // modelviewMatrix of the left and the right copy
    int viewport[4];
    float depthRange[2];
    GLenum depthFunc;
};

// Runs the program's start-up and one frame on the hidden window and reads
// it all back; false (with a line on standard output) where it cannot.
bool readSceneData(SceneData& data);

// GL_FLOAT, GL_TRIANGLE_FAN, GL_LEQUAL and the like.
std::string glName(GLenum value);

// m * (x, y, z, w) for a column-major matrix.
void transform(const float m[16], const double in[4], double out[4]);
