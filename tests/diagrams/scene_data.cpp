// The program's data as OpenGL holds it, for the diagrams.
#include "scene_data.h"

#include "gl_fixture.h"
#include "render/FrameRendering.h"
#include "render/SceneGeometry.h"
#include "render/ShaderPrograms.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

// Runs the program's start-up and one frame, then copies what OpenGL holds into SceneData.
// readSceneData leads: for each shape readShape binds the vertex array, reads its two slots
// through readSlot, copies the buffer's bytes, and lets unpackVertices turn them into vertices.
// Matrices and fixed state follow, and a last error check covers the queries. A stored stride of 0
// means tightly packed in OpenGL, so strideBytes then works it out from 4-byte floats: three
// components give 12.
int ShapeData::strideBytes() const
{
    return slots[0].stride != 0 ? slots[0].stride : slots[0].size * 4;
}

// Reads attribute `index` of whichever vertex array is bound, so the caller must bind the right
// one first. The current value is different: it belongs to the context, not to the vertex array,
// and is whatever was set last.
static AttributeSlot readSlot(GLuint index)
{
    AttributeSlot slot = {};
    GLint value = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    slot.enabled = value != 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &slot.size);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
    slot.type = static_cast<GLenum>(value);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
    slot.normalized = value != 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &slot.stride);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
    slot.buffer = static_cast<GLuint>(value);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    // With a buffer behind the attribute, OpenGL's "pointer" is really a byte offset into that
    // buffer, so it is turned into a number and never followed.
    slot.offset = static_cast<long>(reinterpret_cast<uintptr_t>(pointer));
    // A compatibility context has no current value for attribute 0 (it is
    // glVertex), and refuses the question.
    if (index != 0)
        glGetVertexAttribfv(index, GL_CURRENT_VERTEX_ATTRIB, slot.current);
    return slot;
}

// Each vertex's position and colour as the vertex shader gets them: read
// through the slots, as OpenGL reads the buffer.
static bool unpackVertices(ShapeData& shape)
{
    // Appends to shape.vertices without clearing it, so the shape must come in empty.
    const AttributeSlot& position = shape.slots[0];
    const AttributeSlot& colour = shape.slots[1];
    long stride = shape.strideBytes();
    // The loop below depends on these checks. Floats are indexed by byte / 4, so offsets and
    // stride must be multiples of 4; a stride of 0 would never advance; and each enabled attribute
    // must end within its vertex, as a colour at offset 12 does in a stride of 24 (12 + 12 = 24).
    if (position.type != GL_FLOAT || position.size != 3 || stride <= 0 ||
        (colour.enabled && (colour.type != GL_FLOAT || colour.size != 3)) ||
        position.offset % 4 != 0 || colour.offset % 4 != 0 || stride % 4 != 0 ||
        position.offset + 12 > stride || (colour.enabled && colour.offset + 12 > stride)) {
        printf("diagrams: %s's vertex array holds a layout these diagrams do not draw\n",
               shape.name.c_str());
        return false;
    }
    // Takes whole vertices only: at stride 24, 336 bytes give 14 of them, the last starting at
    // 312, and a shorter remainder would be left out.
    for (long start = 0; start + stride <= shape.bytes; start += stride) {
        const float* p = &shape.floats[static_cast<size_t>((start + position.offset) / 4)];
        // Starts with the current colour, which is what the shader receives while attribute 1 is
        // disabled. An enabled slot replaces it below.
        Vertex vertex = {{p[0], p[1], p[2]},
                         {colour.current[0], colour.current[1], colour.current[2]}};
        if (colour.enabled) {
            const float* c = &shape.floats[static_cast<size_t>((start + colour.offset) / 4)];
            vertex.colour = {c[0], c[1], c[2]};
        }
        shape.vertices.push_back(vertex);
    }
    return true;
}

static bool readShape(ShapeData& shape, int index, const char* name, GLenum mode)
{
    shape.name = name;
    shape.mode = mode;
    shape.vertexArray = vertexArrays[index];
    shape.buffer = vertexBuffers[index];
    // Must come before the queries that follow, because the element buffer binding and the
    // attribute slots are part of the bound vertex array.
    glBindVertexArray(shape.vertexArray);
    GLint value = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
    shape.elementBuffer = static_cast<GLuint>(value);
    shape.slots[0] = readSlot(0);
    shape.slots[1] = readSlot(1);
    // The GL_ARRAY_BUFFER binding is not part of the vertex array, so binding that did not bring
    // the buffer along, and the size query needs it bound.
    glBindBuffer(GL_ARRAY_BUFFER, shape.buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &value);
    shape.bytes = value;
    std::vector<unsigned char> bytes = readBuffer(shape.buffer, shape.bytes);
    shape.floats.resize(bytes.size() / 4);
    // Only the bytes of whole floats are copied, since the division above rounds down. Copying
    // byte by byte keeps each float's bits as they were in the buffer.
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(shape.floats.size() * 4),
              reinterpret_cast<unsigned char*>(shape.floats.data()));
    return unpackVertices(shape);
}

// Expects an empty SceneData. On false it may be partly filled and should not be drawn from.
bool readSceneData(SceneData& data)
{
    startScene();
    if (!glFixtureWindow())
        return false;
    // One frame, so that each program holds its copy's model-view matrix and
    // attribute 1 the cap's colour.
    drawScene();
    glFinish();

    // The draw modes are drawScene's; the rest is OpenGL's own record.
    bool read =
        readShape(data.shapes[lowerPyramid], lowerPyramid, "lowerPyramid", GL_TRIANGLE_FAN) &&
        readShape(data.shapes[upperBand], upperBand, "upperBand", GL_TRIANGLE_STRIP) &&
        readShape(data.shapes[topCap], topCap, "topCap", GL_TRIANGLE_FAN);
    // Shapes are read until one fails, but these reads go on regardless; the failure is kept in
    // `read` and returned at the end.
    std::array<float, 16> projection =
        readUniform(smoothProgram.programId, smoothProgram.projMatrixLocation);
    std::copy(projection.begin(), projection.end(), data.projection);
    // Sets the order of data.modelview: 0 is the smooth copy, 1 the flat one. Each program keeps
    // its own uniform values, so each has to be asked.
    const ShaderProgram* programs[2] = {&smoothProgram, &flatProgram};
    for (int copy = 0; copy < 2; ++copy) {
        std::array<float, 16> modelview =
            readUniform(programs[copy]->programId, programs[copy]->modelviewMatrixLocation);
        std::copy(modelview.begin(), modelview.end(), data.modelview[copy]);
    }
    glGetIntegerv(GL_VIEWPORT, data.viewport);
    glGetFloatv(GL_DEPTH_RANGE, data.depthRange);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    data.depthFunc = static_cast<GLenum>(depthFunc);
    // OpenGL holds an error until it is asked for, so this one call notices a failure in any of
    // the queries above, though it reports only one.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        printf("diagrams: OpenGL error 0x%04x while reading the scene back\n", error);
        return false;
    }
    return read;
}

// Values without a case are still printed, as hexadecimal: GL_GREATER would come out as "0x0204".
std::string glName(GLenum value)
{
    switch (value) {
    case GL_FLOAT:
        return "GL_FLOAT";
    case GL_TRIANGLE_FAN:
        return "GL_TRIANGLE_FAN";
    case GL_TRIANGLE_STRIP:
        return "GL_TRIANGLE_STRIP";
    case GL_TRIANGLES:
        return "GL_TRIANGLES";
    case GL_LESS:
        return "GL_LESS";
    case GL_LEQUAL:
        return "GL_LEQUAL";
    }
    char text[16];
    snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Multiplies a column-major matrix by a column vector, so a translation's x is m[12] (column 3,
// row 0). `out` must not be the same array as `in`, whose entries are still needed after out[0] is
// written.
void transform(const float m[16], const double in[4], double out[4])
{
    for (int row = 0; row < 4; ++row) {
        out[row] = 0.0;
        for (int column = 0; column < 4; ++column)
            out[row] += static_cast<double>(m[4 * column + row]) * in[column];
    }
}
