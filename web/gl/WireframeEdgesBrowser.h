// The lines that the desktop's glPolygonMode(GL_LINE) draws for one
// triangle draw, as a GL_LINES list that a browser can draw the same way.
//
// Each triangle is taken as the draw assembles it (a strip's odd triangles
// as i+1, i, i+2, so that all keep their winding) and gives its edges
// 0-1, 1-2 and 2-0, in that direction: a line drawn the other way round
// lights other pixels. Triangles keep the draw's order, so on an edge that
// two of them share the later one's line is drawn last, as on the desktop.
//
// One edge vertex is edgeVertexFloats floats: its position, its own colour,
// the colour of its triangle's provoking (last) vertex, which flat shading
// gives the whole triangle and so each of its edges, and the triangle's
// three corners, from which the vertex shader culls the triangle before
// its edges are drawn.
#pragma once

#include <GL/glew.h>

#include <string>

constexpr int edgeVertexFloats = 18;
constexpr int edgeOwnColourOffset = 3;
constexpr int edgeFlatColourOffset = 6;
constexpr int edgeCornersOffset = 9;
constexpr int edgeVerticesPerTriangle = 6;

// Where a shape's vertices are in its buffer, counted in floats. A shape
// without colours (colourOffset -1) gives its edges black; they are drawn
// with attribute 1 disabled, in its constant value, as the shape is.
struct VertexLayout {
    const float* data;
    int floatCount;
    int stride;
    int positionOffset;
    int colourOffset;
};

// Edge vertices of `count` vertices drawn as GL_TRIANGLES, GL_TRIANGLE_STRIP
// or GL_TRIANGLE_FAN; 0 for any other mode or too few vertices.
int edgeVertexCount(GLenum mode, int count);

// Writes the edges of vertices first .. first + count - 1 into `out` and
// returns how many edge vertices it wrote; -1 when a vertex lies outside
// the data or `out` (capacity floats) is too small.
int buildEdgeVertices(GLenum mode, int first, int count, const VertexLayout& layout, float* out,
                      int capacity);

// The vertex shaders that draw the edges, in place of smoothVertexSource
// and flatVertexSource, with the same fragment shaders. Attributes 0 and 1
// as theirs (1 takes the own or the provoking colour), 2 to 4 the corners.
// `culling`: x 1 where front faces are culled, y 1 where back faces are, z
// 1 where front faces wind counter-clockwise, -1 where clockwise.
// `windowYSign` multiplies the position's y: -1 draws upside down.
extern const char smoothEdgeVertexSource[];
extern const char flatEdgeVertexSource[];

// The edges' vertex shader for a vertex text of the program's as a reader
// edited it in the page: that text, its main renamed editedMain and called
// first, then the culling and the turn above. It decides culling with the
// program's own transform of the corners, so it needs the text's two
// matrix uniforms; a text without them does not build.
std::string edgeVertexSourceFor(const char* vertexSource);
