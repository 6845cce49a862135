// The three shapes as OpenGL holds them after initGeometry: buffer sizes and
// contents read back from the buffers, and each vertex array's layout.
#include "scene_test.h"
#include "solid_model.h"

#include "render/SceneGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The byte counts follow from the vertex layout. The pyramid and the band store six floats a
// vertex, 24 bytes, so 192 is 8 vertices and 336 is 14. The cap stores three floats, 12 bytes, so
// 84 is 7 vertices.
struct ShapeCase {
    ShapeIndex shape;
    const char* name;
    GLint bytes;
};

const ShapeCase shapes[] = {
    {lowerPyramid, "lowerPyramid", 192},
    {upperBand, "upperBand", 336},
    {topCap, "topCap", 84},
};

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN
// equals itself. memcpy reads the bits without breaking the aliasing rules.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reads from the vertex array bound at the time, so the caller must bind the right one first. The
// -1 stays if OpenGL writes nothing, and then matches none of the expected values.
GLint attribute(GLuint index, GLenum what)
{
    GLint value = -1;
    glGetVertexAttribiv(index, what, &value);
    return value;
}

} // namespace

class GeometryTest : public SceneTest {};

TEST_F(GeometryTest, BuffersHoldTheSolidsVerticesBitForBit)
{
    for (const ShapeCase& shape : shapes) {
        SCOPED_TRACE(shape.name);
        GLuint buffer = vertexBuffers[shape.shape];
        // A name from glGenBuffers counts as a buffer only once it has been bound, so this also
        // fails for a name that was reserved but never used.
        ASSERT_TRUE(glIsBuffer(buffer));
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        GLint size = -1;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        EXPECT_EQ(size, shape.bytes);
        GLint usage = -1;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        EXPECT_EQ(usage, GL_STATIC_DRAW);

        std::vector<float> expected = expectedVertexData(shape.shape);
        // Must stop the test on a mismatch, because the loop below reads as many floats from the
        // bytes as expected holds.
        ASSERT_EQ(expected.size() * sizeof(float), static_cast<size_t>(shape.bytes));
        std::vector<unsigned char> bytes = readBuffer(buffer, shape.bytes);
        for (size_t k = 0; k < expected.size(); ++k) {
            float stored;
            std::memcpy(&stored, bytes.data() + k * sizeof(float), sizeof stored);
            EXPECT_EQ(bitsOf(stored), bitsOf(expected[k]))
                << "float " << k << " (vertex " << k / (shape.shape == topCap ? 3 : 6)
                << "): expected " << expected[k] << " stored " << stored;
        }
        // Vertex 2 has x = sqrt(3) in the pyramid and 0.75 sqrt(3)
        // in the band: the floats nearest to those numbers.
        if (shape.shape != topCap) {
            // Vertex 2 starts after two vertices of six floats, at byte 2 * 6 * 4 = 48, and its x
            // comes first.
            float x2;
            std::memcpy(&x2, bytes.data() + 2 * 6 * sizeof(float), sizeof x2);
            // The root is taken in double and rounded to float once, at the comparison.
            double exact = shape.shape == lowerPyramid ? std::sqrt(3.0) : 0.75 * std::sqrt(3.0);
            EXPECT_EQ(x2, static_cast<float>(exact));
        }
    }
}

TEST_F(GeometryTest, VertexArraysDescribeEachShapesLayout)
{
    // In a six-float vertex attribute 1 starts after three floats, at byte 12. The cap has no
    // attribute 1; the zeros in its row are never compared.
    struct Layout {
        ShapeIndex shape;
        GLuint index;
        bool enabled;
        GLint size, stride;
        uintptr_t offset;
    };
    // clang-format off
    const Layout layouts[] = {
        {lowerPyramid, 0, true, 3, 24, 0},
        {lowerPyramid, 1, true, 3, 24, 12},
        {upperBand,    0, true, 3, 24, 0},
        {upperBand,    1, true, 3, 24, 12},
        {topCap,       0, true, 3, 12, 0},
        {topCap,       1, false, 0, 0, 0},
    };
    // clang-format on
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(::testing::Message()
                     << "shape " << layout.shape << " attribute " << layout.index);
        ASSERT_TRUE(glIsVertexArray(vertexArrays[layout.shape]));
        glBindVertexArray(vertexArrays[layout.shape]);
        EXPECT_EQ(attribute(layout.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED),
                  layout.enabled ? GL_TRUE : GL_FALSE);
        // With the attribute disabled no draw reads its array, so its format is left unchecked.
        if (!layout.enabled)
            continue;
        EXPECT_EQ(attribute(layout.index, GL_VERTEX_ATTRIB_ARRAY_SIZE), layout.size);
        EXPECT_EQ(attribute(layout.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE), layout.stride);
        EXPECT_EQ(attribute(layout.index, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
        EXPECT_EQ(attribute(layout.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE);
        EXPECT_EQ(attribute(layout.index, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_FALSE);
        // The vertex array remembers the buffer bound when the attribute pointer was set, so this
        // shows that each shape reads its own vertices.
        EXPECT_EQ(attribute(layout.index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING),
                  static_cast<GLint>(vertexBuffers[layout.shape]));
        // Starts with all bits set, so a query that writes nothing cannot pass for the valid
        // offset 0.
        void* pointer = reinterpret_cast<void*>(~uintptr_t{0});
        glGetVertexAttribPointerv(layout.index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), layout.offset);
    }
}

TEST_F(GeometryTest, ViewMatrixIsTheIdentityAfterInitGeometryWhateverItHeld)
{
    // initGeometry overwrites these globals, so the names must be saved before the first call.
    const GLuint oldArrays[3] = {vertexArrays[0], vertexArrays[1], vertexArrays[2]};
    const GLuint oldBuffers[3] = {vertexBuffers[0], vertexBuffers[1], vertexBuffers[2]};
    // An entry that initGeometry failed to write would keep the junk. With 0.0 that shows only on
    // the diagonal, with the other two values anywhere.
    for (double junk : {0.0, 7.25, -1e300}) {
        SCOPED_TRACE(junk);
        for (double& entry : viewMatrix.entries)
            entry = junk;
        StdoutCapture capture;
        initGeometry();
        std::string printed = capture.finish();
        EXPECT_EQ(printed, "");
        // The diagonal of a 4 by 4 matrix sits at positions 0, 5, 10 and 15, the multiples of 5.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(viewMatrix.entries[k], k % 5 == 0 ? 1.0 : 0.0) << "position " << k;
    }
    // Each call made fresh objects; put the originals back so that the
    // other tests see the ones made at start-up.
    for (int k = 0; k < 3; ++k) {
        vertexArrays[k] = oldArrays[k];
        vertexBuffers[k] = oldBuffers[k];
    }
}
