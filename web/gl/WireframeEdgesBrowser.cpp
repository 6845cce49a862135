// buildEdgeVertices and the edges' vertex shaders: the desktop's line mode as GL_LINES.
#include "WireframeEdgesBrowser.h"

// The platform's first lines, which the build names: the tests build this
// file for the desktop's GLSL too.
#include "../../render/ShaderLanguage.h"

#include <cctype>

// The position as the solid's own shaders compute it, to the bit, and the
// triangle's winding in window space, where the desktop culls. No area
// counts as a back face, as on Mesa. A culled triangle's lines are moved
// outside the clip volume, both ends, so nothing of them is drawn. Then y
// is turned over where the clip origin does not do it (LineFrameBrowser.h).
// clang-format off
#define EDGE_SHADER_INPUTS \
    "layout (location = 2) in vec3 triangleCorner0;\n" \
    "layout (location = 3) in vec3 triangleCorner1;\n" \
    "layout (location = 4) in vec3 triangleCorner2;\n" \
    "uniform vec3 culling;\n" \
    "uniform float windowYSign;\n" \
    "vec2 windowXY(vec3 corner)\n" \
    "{\n" \
    "   vec4 clip = projectionMatrix * modelviewMatrix * vec4(corner.x, corner.y, corner.z, 1.0);\n" \
    "   return clip.xy / clip.w;\n" \
    "}\n"

// The end of main, once gl_Position holds the vertex's place.
#define EDGE_SHADER_CULLING \
    "   vec2 a = windowXY(triangleCorner0);\n" \
    "   vec2 b = windowXY(triangleCorner1);\n" \
    "   vec2 c = windowXY(triangleCorner2);\n" \
    "   float winding = culling.z * ((a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x));\n" \
    "   bool culled = winding > 0.0 ? culling.x > 0.5 : culling.y > 0.5;\n" \
    "   if (culled)\n" \
    "      gl_Position = vec4(2.0, 2.0, 2.0, 1.0);\n" \
    "   gl_Position.y *= windowYSign;\n" \
    "}"

#define EDGE_SHADER_BODY \
    "layout (location = 0) in vec3 vertPos;\n" \
    "layout (location = 1) in vec3 vertColor;\n" \
    "uniform mat4 projectionMatrix;\n" \
    "uniform mat4 modelviewMatrix;\n" \
    EDGE_SHADER_INPUTS \
    "void main()\n" \
    "{\n" \
    "   gl_Position = projectionMatrix * modelviewMatrix * vec4(vertPos.x, vertPos.y, vertPos.z, 1.0);\n" \
    "   theColor = vertColor;\n" \
    EDGE_SHADER_CULLING

const char smoothEdgeVertexSource[] = SHADER_VERSION_LINE "out vec3 theColor;\n" EDGE_SHADER_BODY;
const char flatEdgeVertexSource[] = SHADER_VERSION_LINE "flat out vec3 theColor;\n" EDGE_SHADER_BODY;

static const char editedEdgeTail[] =
    "\n" EDGE_SHADER_INPUTS
    "void main()\n"
    "{\n"
    "   editedMain();\n"
    EDGE_SHADER_CULLING;
// clang-format on

namespace {

int triangleCount(GLenum mode, int count)
{
    if (count < 3)
        return 0;
    if (mode == GL_TRIANGLES)
        return count / 3;
    return mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN ? count - 2 : 0;
}

// Corner k of triangle t, as a vertex number of the draw.
int cornerVertex(GLenum mode, int t, int k)
{
    if (mode == GL_TRIANGLES)
        return 3 * t + k;
    if (mode == GL_TRIANGLE_FAN)
        return k == 0 ? 0 : t + k;
    const int odd[3] = {1, 0, 2};
    return t + (t % 2 == 1 ? odd[k] : k);
}

void copyThree(const float* from, float* to)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

} // namespace

int edgeVertexCount(GLenum mode, int count)
{
    return edgeVerticesPerTriangle * triangleCount(mode, count);
}

int buildEdgeVertices(GLenum mode, int first, int count, const VertexLayout& layout, float* out,
                      int capacity)
{
    const int vertices = edgeVertexCount(mode, count);
    if (vertices * edgeVertexFloats > capacity || first < 0 || layout.stride <= 0)
        return -1;
    auto vertexData = [&](int vertex, int offset) -> const float* {
        int at = (first + vertex) * layout.stride + offset;
        return offset >= 0 && at + 3 <= layout.floatCount ? layout.data + at : nullptr;
    };
    const float black[3] = {0.0f, 0.0f, 0.0f};
    float* next = out;
    for (int t = 0; t < vertices / edgeVerticesPerTriangle; ++t) {
        const float* position[3];
        const float* colour[3];
        for (int k = 0; k < 3; ++k) {
            int vertex = cornerVertex(mode, t, k);
            position[k] = vertexData(vertex, layout.positionOffset);
            colour[k] = layout.colourOffset < 0 ? black : vertexData(vertex, layout.colourOffset);
            if (!position[k] || !colour[k])
                return -1;
        }
        for (int edge = 0; edge < 3; ++edge) {
            for (int end = 0; end < 2; ++end) {
                int k = (edge + end) % 3;
                copyThree(position[k], next);
                copyThree(colour[k], next + edgeOwnColourOffset);
                copyThree(colour[2], next + edgeFlatColourOffset);
                for (int corner = 0; corner < 3; ++corner)
                    copyThree(position[corner], next + edgeCornersOffset + 3 * corner);
                next += edgeVertexFloats;
            }
        }
    }
    return vertices;
}

std::string edgeVertexSourceFor(const char* vertexSource)
{
    std::string source;
    const char* at = vertexSource;
    while (*at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (!std::isalpha(c) && c != '_') {
            source += *at++;
            continue;
        }
        const char* end = at;
        while (std::isalnum(static_cast<unsigned char>(*end)) || *end == '_')
            ++end;
        std::string word(at, end);
        source += word == "main" ? "editedMain" : word;
        at = end;
    }
    return source + editedEdgeTail;
}
