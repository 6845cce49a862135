// strip-and-fans.svg: the band's strip unrolled flat and the two fans,
// every vertex numbered as in its buffer and dotted in its own colour, and
// each triangle's winding as OpenGL takes its corners.
#include "drawings.h"

#include "render/SceneGeometry.h"

#include <cmath>
#include <vector>

namespace {

struct Point {
    double x, y;
};

struct Triangle {
    int corner[3]; // vertex numbers, in the order OpenGL takes them
};

// The triangles a strip or a fan of `count` vertices gives (GL 3.3 §2.6.1):
// a strip's every second triangle takes its first two corners swapped, so
// that all of them wind the same way.
std::vector<Triangle> trianglesOf(GLenum mode, int count)
{
    std::vector<Triangle> triangles;
    for (int k = 0; k + 2 < count; ++k) {
        if (mode == GL_TRIANGLE_FAN)
            triangles.push_back({{0, k + 1, k + 2}});
        else if (k % 2 == 0)
            triangles.push_back({{k, k + 1, k + 2}});
        else
            triangles.push_back({{k + 1, k, k + 2}});
    }
    return triangles;
}

// The earlier vertex that `index` repeats (same position and colour), or -1.
int repeatOf(const ShapeData& shape, int index)
{
    const Vertex& v = shape.vertices[static_cast<size_t>(index)];
    for (int earlier = 0; earlier < index; ++earlier) {
        const Vertex& e = shape.vertices[static_cast<size_t>(earlier)];
        if (e.position[0] == v.position[0] && e.position[1] == v.position[1] &&
            e.position[2] == v.position[2] && e.colour.r == v.colour.r &&
            e.colour.g == v.colour.g && e.colour.b == v.colour.b)
            return earlier;
    }
    return -1;
}

// Twice the signed area on the page, whose y runs down: positive is clockwise.
double turn(Point a, Point b, Point c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The triangles' outlines, each one's number and winding at its centre;
// returns the triangles of no area.
std::vector<int> drawTriangles(Svg& svg, const std::vector<Triangle>& triangles,
                               const std::vector<Point>& at, double arrowRadius,
                               bool numbered = true)
{
    std::vector<int> flat;
    for (size_t t = 0; t < triangles.size(); ++t) {
        Point p[3];
        std::string points;
        for (int k = 0; k < 3; ++k) {
            p[k] = at[static_cast<size_t>(triangles[t].corner[k])];
            points += Svg::point(p[k].x, p[k].y);
        }
        double area = turn(p[0], p[1], p[2]);
        if (std::fabs(area) < 1.0) {
            flat.push_back(static_cast<int>(t));
            continue;
        }
        svg.polygon(points, "none", Svg::faint);
        double cx = (p[0].x + p[1].x + p[2].x) / 3, cy = (p[0].y + p[1].y + p[2].y) / 3;
        svg.windingArrow(cx, cy, arrowRadius, area > 0);
        if (numbered)
            svg.text(cx, cy + 3.5, std::to_string(t), Svg::small, Svg::middle);
    }
    return flat;
}

void drawDot(Svg& svg, Point p, const Vertex& vertex)
{
    svg.circle(p.x, p.y, 5.5, hex(vertex.colour));
}

std::string cornerList(const Triangle& triangle)
{
    return std::to_string(triangle.corner[0]) + " " + std::to_string(triangle.corner[1]) + " " +
           std::to_string(triangle.corner[2]);
}

// The strip unrolled: the top ring's vertices above, the rim's below, one
// column an edge of the band. Returns the height used.
double drawStrip(Svg& svg, const ShapeData& band, double top)
{
    const int count = static_cast<int>(band.vertices.size());
    const double left = 26, step = 44, upper = top + 60, lower = top + 130;
    svg.text(16, top + 14,
             band.name + ": " + glName(band.mode) + ", " + std::to_string(count) + " vertices",
             Svg::bold);
    svg.text(16, top + 28, "unrolled flat, seen from outside; the top ring above", Svg::small);
    std::vector<Point> at;
    for (int i = 0; i < count; ++i)
        at.push_back({left + (i / 2) * step, i % 2 == 0 ? upper : lower});
    std::vector<Triangle> triangles = trianglesOf(band.mode, count);
    drawTriangles(svg, triangles, at, 8.5);
    std::string repeats;
    for (int i = 0; i < count; ++i) {
        drawDot(svg, at[static_cast<size_t>(i)], band.vertices[static_cast<size_t>(i)]);
        double labelY = i % 2 == 0 ? upper - 10 : lower + 19;
        int repeated = repeatOf(band, i);
        std::string name = std::to_string(i);
        if (repeated >= 0) {
            name += "=" + std::to_string(repeated);
            repeats += (repeats.empty() ? "" : ", ") + std::to_string(i) + " = " +
                       std::to_string(repeated);
        }
        svg.text(at[static_cast<size_t>(i)].x, labelY, name, Svg::bold, Svg::middle);
    }
    double y = lower + 42;
    if (!repeats.empty()) {
        svg.text(16, y, "Repeated to close the band: " + repeats, Svg::small);
        y += 18;
    }
    // Each triangle's corners as OpenGL takes them; the swapped ones marked.
    svg.text(16, y, "Triangle k takes k, k+1, k+2, but every second", Svg::small);
    svg.text(16, y + 14, "one swaps its first two (*), so that all wind alike:", Svg::small);
    y += 32;
    const size_t perLine = 3;
    for (size_t t = 0; t < triangles.size(); ++t) {
        bool swapped = t % 2 == 1;
        svg.text(16 + static_cast<double>(t % perLine) * 98,
                 y + static_cast<double>(t / perLine) * 15,
                 std::to_string(t) + ": " + cornerList(triangles[t]) + (swapped ? " *" : ""),
                 Svg::smallCode);
    }
    return y + static_cast<double>((triangles.size() + perLine - 1) / perLine) * 15 - top;
}

// One fan as seen from outside: the pyramid from below, the cap from above
// (x to the right either way), `scale` pixels a unit. Returns the height used.
double drawFan(Svg& svg, const ShapeData& shape, double centreX, double top, double scale,
               bool fromBelow, const std::string& seenFrom)
{
    const int count = static_cast<int>(shape.vertices.size());
    const double centreY = top + 128;
    svg.text(centreX, top + 14, shape.name, Svg::bold, Svg::middle);
    svg.text(centreX, top + 28, glName(shape.mode), Svg::small, Svg::middle);
    svg.text(centreX, top + 42, std::to_string(count) + " vertices, " + seenFrom, Svg::small,
             Svg::middle);
    std::vector<Point> at;
    for (const Vertex& v : shape.vertices)
        at.push_back({centreX + scale * v.position[0],
                      centreY + scale * (fromBelow ? -v.position[2] : v.position[2])});
    std::vector<Triangle> triangles = trianglesOf(shape.mode, count);
    std::vector<int> flat = drawTriangles(svg, triangles, at, 8.5);
    svg.haloText(true);
    for (int i = 0; i < count; ++i) {
        Point p = at[static_cast<size_t>(i)];
        drawDot(svg, p, shape.vertices[static_cast<size_t>(i)]);
        // Numbers outside the rim; one at the centre goes above its dot.
        double dx = p.x - centreX, dy = p.y - centreY, length = std::hypot(dx, dy);
        Point label = length < 1 ? Point{p.x, p.y - 9}
                                 : Point{p.x + 15 * dx / length, p.y + 15 * dy / length + 4};
        int repeated = repeatOf(shape, i);
        std::string name = std::to_string(i);
        if (repeated >= 0) {
            // Drawn over the vertex it repeats: both numbers at one place.
            name = std::to_string(repeated) + "," + std::to_string(i);
        }
        bool hidden = false;
        for (int later = i + 1; later < count; ++later)
            hidden = hidden || repeatOf(shape, later) == i;
        if (!hidden)
            svg.text(label.x, label.y, name, Svg::bold, Svg::middle);
    }
    svg.haloText(false);
    double y = centreY + 2 * scale + 38;
    for (int i = 0; i < count; ++i) {
        int repeated = repeatOf(shape, i);
        if (repeated >= 0) {
            svg.text(centreX, y,
                     std::to_string(i) + " = vertex " + std::to_string(repeated) + " again",
                     Svg::small, Svg::middle);
            y += 14;
        }
    }
    for (int t : flat) {
        svg.text(centreX, y,
                 "triangle " + std::to_string(t) + " (" +
                     cornerList(triangles[static_cast<size_t>(t)]) + "): no area",
                 Svg::small, Svg::middle);
        y += 14;
    }
    return y - top;
}

} // namespace

std::string stripAndFansDiagram(const SceneData& data)
{
    Svg svg(320, "The band's triangle strip and the two triangle fans, vertex by vertex");
    double y = 8;
    y += drawStrip(svg, data.shapes[upperBand], y) + 4;
    double pyramid = drawFan(svg, data.shapes[lowerPyramid], 84, y, 30, true, "seen from below");
    double cap = drawFan(svg, data.shapes[topCap], 238, y, 38, false, "seen from above");
    y += std::max(pyramid, cap) + 6;
    svg.windingArrow(26, y, 8.5, true);
    svg.text(40, y + 4, "clockwise", Svg::small);
    svg.windingArrow(112, y, 8.5, false);
    svg.text(126, y + 4, "counter-clockwise, as the", Svg::small);
    svg.text(126, y + 18, "corners follow one another", Svg::small);
    return svg.finish(y + 28);
}
