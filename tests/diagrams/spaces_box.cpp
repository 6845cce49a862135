// spaces-box.svg: the box the projection keeps, in eye space, from above
// and from the side, with the two copies in it and one corner followed
// from the vertex table to the window.
#include "drawings.h"

#include "render/SceneGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Draws the box that the projection keeps by inverting the projection matrix into eye-space faces,
// then laying it out twice, from above and from the side. Each view has its own lambda from eye
// space to the page; the vertices go through the modelview matrix, then that lambda, then a convex
// hull that becomes the outline. One corner is also carried on through clip space and NDC to
// window coordinates, marked in both views and listed at the bottom. Elements appear in call
// order, so later ones cover earlier ones, and the vertical positions build on one another down
// the page.
struct Point {
    double x, y;
};

// The convex hull of points on the page, as a polygon's points.
std::string hull(std::vector<Point> points)
{
    // The chain scan below relies on this order: left to right, and by y where x is equal.
    std::sort(points.begin(), points.end(),
              [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // The sign tells which way o, a, b turns; zero means they lie on one line. The loops drop the
    // middle point at zero too, so repeated vertices and points along an edge vanish: (0,0),
    // (1,0), (2,0) gives 0 and loses (1,0).
    auto cross = [](Point o, Point a, Point b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> h(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], points[i]) <= 0)
            --k;
        h[k++] = points[i];
    }
    // The way back builds the other side of the hull. Starting t at k + 1 keeps the finished first
    // chain from being popped, and i - 1 skips the last point, which is already on the hull.
    for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], points[i - 1]) <= 0)
            --k;
        h[k++] = points[i - 1];
    }
    std::string text;
    // The last entry is the starting point again, and an SVG polygon closes itself, so it is left
    // out.
    for (size_t i = 0; i + 1 < k; ++i)
        text += Svg::point(h[i].x, h[i].y);
    return text;
}

// Every vertex of the solid in eye space, for one copy.
std::vector<std::array<double, 3>> eyeVertices(const SceneData& data, int copy)
{
    std::vector<std::array<double, 3>> points;
    for (const ShapeData& shape : data.shapes) {
        for (const Vertex& v : shape.vertices) {
            // A w of 1 lets the matrix's translation column take effect.
            double model[4] = {v.position[0], v.position[1], v.position[2], 1.0}, eye[4];
            transform(data.modelview[copy], model, eye);
            points.push_back({eye[0], eye[1], eye[2]});
        }
    }
    return points;
}

std::string triple(const double v[3], int decimals)
{
    return "(" + number(v[0], decimals) + ", " + number(v[1], decimals) + ", " +
           number(v[2], decimals) + ")";
}

const std::string copyFill = "#e6e0f3";
const std::string cornerColour = "#c0392b";

} // namespace

std::string spacesBoxDiagram(const SceneData& data)
{
    // Column-major, so p[0], p[5] and p[10] are the scales and p[14] the z offset. The inversion
    // holds for an orthographic projection centred in x and y: with p[0] = 0.25, x reaches 1 at 4.
    const float* p = data.projection;
    // The box's faces: where x, y and z of clip space reach -1 and 1.
    const double halfWidth = 1.0 / p[0], halfHeight = 1.0 / p[5];
    // Solves p[10] * z + p[14] = -1 for the near plane and = 1 for the far one. With p[10] = -0.25
    // and p[14] = 0 that gives 4 and -4, so near has the larger z.
    const double nearZ = (-1.0 - p[14]) / p[10], farZ = (1.0 - p[14]) / p[10];
    const double scale = 30;
    Svg svg(320, "The projection's box in eye space, and one corner from the vertex table to "
                 "the window");
    svg.text(16, 22, "The box the projection keeps, in eye space", Svg::bold);
    svg.text(16, 37,
             "for the " + std::to_string(data.viewport[2]) + " × " +
                 std::to_string(data.viewport[3]) + " window: " + number(2 * halfWidth, 2) +
                 " wide, " + number(2 * halfHeight, 2) + " high, " + number(nearZ - farZ, 2) +
                 " deep",
             Svg::small);

    // From above: x to the right, -z (the way the eye looks) up the page.
    double top = 76, centreX = 160;
    // Takes `top` by reference, and `top` moves on for the side view, so every point of this view
    // must be worked out before that.
    auto above = [&](double x, double z) {
        return Point{centreX + scale * x, top + scale * (z - farZ)};
    };
    svg.text(16, top - 14, "Seen from above", Svg::bold);
    Point farLeft = above(-halfWidth, farZ), nearRight = above(halfWidth, nearZ);
    svg.rect(farLeft.x, farLeft.y, nearRight.x - farLeft.x, nearRight.y - farLeft.y, "#eef4fa",
             Svg::faint);
    svg.line(farLeft.x, farLeft.y, nearRight.x, farLeft.y, Svg::ink, 2);
    svg.line(farLeft.x, nearRight.y, nearRight.x, nearRight.y, Svg::ink, 2);
    svg.text(centreX, farLeft.y + 13, "far plane, z = " + number(farZ, 2), Svg::small, Svg::middle);
    svg.text(centreX, nearRight.y - 5, "near plane, z = " + number(nearZ, 2) + ": behind the eye",
             Svg::small, Svg::middle);
    for (int copy = 0; copy < 2; ++copy) {
        std::vector<Point> outline;
        for (const auto& v : eyeVertices(data, copy))
            outline.push_back(above(v[0], v[2]));
        svg.polygon(hull(outline), copyFill, Svg::ink);
        // Elements 12 and 14 are the translation's x and z: where the model's origin lands in eye
        // space.
        double x = data.modelview[copy][12];
        Point centre = above(x, data.modelview[copy][14]);
        svg.text(centre.x, centre.y + 4, "x = " + number(x, 2), Svg::small, Svg::middle);
    }
    Point eye = above(0, 0);
    // Up the page is towards smaller z, the way the eye looks.
    svg.line(eye.x, eye.y, eye.x, eye.y - 34, Svg::ink, 1.2, true);
    svg.circle(eye.x, eye.y, 3.5, Svg::ink);
    svg.text(eye.x, eye.y - 42, "the eye at (0, 0, 0), looking down −z", Svg::small, Svg::middle);
    svg.bracket(farLeft.x, nearRight.x, nearRight.y + 4,
                "x from " + number(-halfWidth, 2) + " to " + number(halfWidth, 2), true);

    // The worked corner: the rim's first vertex, its front one, on the left copy.
    const Vertex& corner = data.shapes[lowerPyramid].vertices[1];
    double model[4] = {corner.position[0], corner.position[1], corner.position[2], 1.0};
    double eyePoint[4], clip[4];
    // The order matters: modelview takes the corner to eye space, and only then does the
    // projection apply.
    transform(data.modelview[0], model, eyePoint);
    transform(data.projection, eyePoint, clip);
    double ndc[3] = {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
    // Maps -1..1 onto the viewport: an NDC x of -0.5 in a viewport 400 wide starting at 0 gives
    // 100. OpenGL counts window y from the bottom, hence the row below that turns it round.
    double windowX = data.viewport[0] + (ndc[0] + 1) / 2 * data.viewport[2];
    double windowY = data.viewport[1] + (ndc[1] + 1) / 2 * data.viewport[3];
    double depth =
        data.depthRange[0] + (ndc[2] + 1) / 2 * (data.depthRange[1] - data.depthRange[0]);
    // Has to come before `top` changes, or the mark would land in the side view's area.
    Point marked = above(eyePoint[0], eyePoint[2]);
    svg.circle(marked.x, marked.y, 5, "none", cornerColour);
    svg.circle(marked.x, marked.y, 1.8, cornerColour, cornerColour);

    // From the side, from +x: y up, -z to the right.
    top = nearRight.y + 66;
    // z = 0 falls on centreX, and halfHeight - y turns y over, since page y runs down.
    auto side = [&](double y, double z) {
        return Point{centreX - scale * z, top + scale * (halfHeight - y)};
    };
    svg.text(16, top - 14, "Seen from the side (from the right)", Svg::bold);
    Point nearTop = side(halfHeight, nearZ), farBottom = side(-halfHeight, farZ);
    svg.rect(nearTop.x, nearTop.y, farBottom.x - nearTop.x, farBottom.y - nearTop.y, "#eef4fa",
             Svg::faint);
    svg.line(nearTop.x, nearTop.y, nearTop.x, farBottom.y, Svg::ink, 2);
    svg.line(farBottom.x, nearTop.y, farBottom.x, farBottom.y, Svg::ink, 2);
    std::vector<Point> outline;
    // Just the left copy, the one that holds the marked corner.
    for (const auto& v : eyeVertices(data, 0))
        outline.push_back(side(v[1], v[2]));
    svg.polygon(hull(outline), copyFill, Svg::ink);
    Point sideEye = side(0, 0);
    svg.line(sideEye.x, sideEye.y, sideEye.x + 34, sideEye.y, Svg::ink, 1.2, true);
    svg.circle(sideEye.x, sideEye.y, 3.5, Svg::ink);
    svg.text(nearTop.x, farBottom.y + 15, "near, z = " + number(nearZ, 2), Svg::small, Svg::middle);
    svg.text(farBottom.x, farBottom.y + 15, "far, z = " + number(farZ, 2), Svg::small, Svg::middle);
    svg.text(nearTop.x - 4, nearTop.y + 9, "y = " + number(halfHeight, 2), Svg::small, Svg::end);
    svg.text(nearTop.x - 4, farBottom.y, "y = " + number(-halfHeight, 2), Svg::small, Svg::end);
    // The same eye-space point as in the view from above, now by its y and z.
    Point sideMarked = side(eyePoint[1], eyePoint[2]);
    svg.circle(sideMarked.x, sideMarked.y, 5, "none", cornerColour);
    svg.circle(sideMarked.x, sideMarked.y, 1.8, cornerColour, cornerColour);

    // The corner's road, as the guide works it.
    double y = farBottom.y + 42;
    // The same ring and dot as in both views, serving as the key to them.
    svg.circle(22, y - 4, 5, "none", cornerColour);
    svg.circle(22, y - 4, 1.8, cornerColour, cornerColour);
    svg.text(32, y, "One corner of the left copy", Svg::bold);
    struct Row {
        std::string space, value;
    };
    // The NDC row skips the division's result when w is exactly 1, which matrices with a bottom
    // row of 0, 0, 0, 1 give without rounding.
    const Row rows[] = {
        {"model", triple(model, 4)},
        {"eye", triple(eyePoint, 4)},
        {"clip", "(" + number(clip[0], 7) + ", " + number(clip[1], 7) + ", " + number(clip[2], 7) +
                     ", " + number(clip[3], 7) + ")"},
        {"NDC", clip[3] == 1.0 ? "the same: w is 1" : triple(ndc, 7)},
        {"window",
         "x " + number(windowX, 1) + ", y " + number(windowY, 1) + ", depth " + number(depth, 4)},
        {"", "(y " + number(data.viewport[3] - windowY, 1) + " counted from the top)"},
    };
    y += 18;
    for (const Row& row : rows) {
        svg.text(16, y, row.space, Svg::small);
        svg.text(62, y, row.value, Svg::smallCode);
        y += 15;
    }
    // y already stands one row below the last baseline, so the panel ends 19 pixels under it.
    return svg.finish(y + 4);
}
