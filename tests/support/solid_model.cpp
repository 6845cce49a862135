// The solid as the tests work it out, and the picture one frame of it should show.
#include "solid_model.h"

#include <algorithm>
#include <cmath>
#include <sstream>

// Reference vertex tables become projected triangles, and those answer what colour a pixel must
// have. The PictureModel constructor splits each table into vertices, passes them through project
// and stores the triangles of both copies; expectedAt then only reads that list, so another view,
// size or mode needs a new model. setViewMatrix hands the same View to the program, and after
// drawing, readFrame fetches the pixels that countModelMismatches holds against the model.
std::vector<float> expectedVertexData(ShapeIndex shape)
{
    // The root is rounded to float before it is halved. Halving and doubling are exact, so r3 is
    // float(sqrt(3.0)) again, about 1.7320508, while r34 is rounded once more, to about 1.299038.
    const float h = static_cast<float>(std::sqrt(3.0)) * 0.5f;
    const float r3 = h + h;
    const float minusR3 = h * -2.0f;
    const float r34 = h * 1.5f;
    const float minusR34 = h * -1.5f;
    const float c6 = 0.6f;

    // clang-format off
    switch (shape) {
    // A fan: the apex, then a ring of radius 2 whose first corner is repeated to close it. Eight
    // vertices give six triangles.
    case lowerPyramid:
        return {
            0,       -1.5f, 0,     0.25f, 0.25f, 0.25f,
            0,       0.5f,  2,     c6,    0,     0,
            r3,      0.5f,  1,     c6,    c6,    0,
            r3,      0.5f,  -1,    0,     c6,    0,
            0,       0.5f,  -2,    0,     c6,    c6,
            minusR3, 0.5f,  -1,    0,     0,     c6,
            minusR3, 0.5f,  1,     c6,    0,     c6,
            0,       0.5f,  2,     c6,    0,     0,
        };
    // A strip that alternates between the top ring (radius 1.5) and the wide ring (radius 2), both
    // vertices of a pair sharing a colour. The first pair is repeated at the end, so 14 vertices
    // give 12 triangles.
    case upperBand:
        return {
            0,        1.5f, 1.5f,   1, 0, 0,
            0,        0.5f, 2,      1, 0, 0,
            r34,      1.5f, 0.75f,  1, 1, 0,
            r3,       0.5f, 1,      1, 1, 0,
            r34,      1.5f, -0.75f, 0, 1, 0,
            r3,       0.5f, -1,     0, 1, 0,
            0,        1.5f, -1.5f,  0, 1, 1,
            0,        0.5f, -2,     0, 1, 1,
            minusR34, 1.5f, -0.75f, 0, 0, 1,
            minusR3,  0.5f, -1,     0, 0, 1,
            minusR34, 1.5f, 0.75f,  1, 0, 1,
            minusR3,  0.5f, 1,      1, 0, 1,
            0,        1.5f, 1.5f,   1, 0, 0,
            0,        0.5f, 2,      1, 0, 0,
        };
    // Positions only, three floats a vertex. Seven vertices make five fan triangles, of which four
    // cover the hexagon; the last has its third corner on its first and so no area.
    case topCap:
        return {
            0,        1.5f, 1.5f,
            r34,      1.5f, 0.75f,
            r34,      1.5f, -0.75f,
            0,        1.5f, -1.5f,
            minusR34, 1.5f, -0.75f,
            minusR34, 1.5f, 0.75f,
            0,        1.5f, 1.5f,
        };
    }
    // clang-format on
    return {};
}

// With elevation 0 and azimuth pi/2, sb is -1 and the point (1, 0, 0) turns to (0, 0, 1), towards
// the viewer.
View View::fromAngles(double elevation, double azimuth)
{
    double ce = std::cos(elevation);
    double se = std::sin(elevation);
    double cb = std::cos(-azimuth);
    double sb = std::sin(-azimuth);
    // Rx(e) = [1 0 0; 0 ce -se; 0 se ce], Ry(b) = [cb 0 sb; 0 1 0; -sb 0 cb].
    return View{{{cb, 0, sb}, {se * sb, ce, -se * cb}, {-ce * sb, se, ce * cb}}};
}

Vec3 View::apply(Vec3 p) const
{
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
}

void setViewMatrix(const View& view)
{
    // Entries are stored column by column, so m[0][2] lands in entries[8]. The fourth row and
    // column come from the identity, and the range test keeps the 3x3 array from being read
    // outside its bounds.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            viewMatrix.entries[4 * column + row] =
                row < 3 && column < 3 ? view.m[row][column] : (row == column ? 1.0 : 0.0);
}

namespace {

struct ModelVertexRecord {
    Vec3 position;
    Vec3 colour;
};

// Cuts the flat table into one record per vertex, so that the constructor can treat all shapes
// alike, with or without colours in the table.
std::vector<ModelVertexRecord> shapeVertices(ShapeIndex shape)
{
    std::vector<float> data = expectedVertexData(shape);
    size_t stride = shape == topCap ? 3 : 6;
    std::vector<ModelVertexRecord> vertices;
    for (size_t k = 0; k + stride <= data.size(); k += stride) {
        Vec3 position{data[k], data[k + 1], data[k + 2]};
        // The cap has no colours of its own; the frame draws it light grey.
        Vec3 colour =
            stride == 3 ? Vec3{0.8, 0.8, 0.8} : Vec3{data[k + 3], data[k + 4], data[k + 5]};
        vertices.push_back({position, colour});
    }
    return vertices;
}

// Twice the signed area of the triangle the two vectors span: positive when the second lies
// counter-clockwise of the first, with y upwards.
double cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

double distanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax;
    double dy = by - ay;
    double lengthSq = dx * dx + dy * dy;
    // Clamping keeps the nearest point on the segment: from (7, 4) to the segment (0, 0)-(4, 0), t
    // is cut to 1 and the distance is 5, not 4. A segment of no length, as in the cap's closing
    // triangle, takes t = 0 instead of dividing by zero.
    double t =
        lengthSq > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSq, 0.0, 1.0) : 0;
    double ex = ax + t * dx - px;
    double ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

} // namespace

PictureModel::PictureModel(const View& view, int width, int height, DrawModes modes)
    : view_(view), width_(width), height_(height), modes_(modes)
{
    // The projection the program builds for this framebuffer: the shorter
    // side spans -2.7..2.7 with square pixels, eye z from 3 (near) to -3
    // maps to depth -1..1.
    double unitsPerPixel = 5.4 / std::max(1, std::min(width, height));
    // For 800x600 a pixel is 5.4 / 600 = 0.009 units, giving half sizes of 3.6 and 2.7.
    halfWidth_ = 0.5 * unitsPerPixel * std::max(1, width);
    halfHeight_ = 0.5 * unitsPerPixel * std::max(1, height);

    struct ShapeAssembly {
        ShapeIndex shape;
        const char* name;
        bool fan;
    };
    const ShapeAssembly shapes[] = {
        {lowerPyramid, "lowerPyramid", true},
        {upperBand, "upperBand", false},
        {topCap, "topCap", true},
    };
    // The order fixes the indices that Expectation reports: 6 + 12 + 5 = 23 triangles for each
    // copy, so 0 to 22 belong to the smooth one and 23 to 45 to the flat one.
    for (int copy = 0; copy < 2; ++copy) {
        for (const ShapeAssembly& assembly : shapes) {
            std::vector<ModelVertexRecord> vertices = shapeVertices(assembly.shape);
            // Adding to i, rather than subtracting from the unsigned size, keeps a list of fewer
            // than three vertices from wrapping round.
            for (size_t i = 0; i + 2 < vertices.size(); ++i) {
                // Fans share their first vertex, strips take three in a row.
                const ModelVertexRecord* corners[3] = {assembly.fan ? &vertices[0] : &vertices[i],
                                                       &vertices[i + 1], &vertices[i + 2]};
                ScreenTriangle triangle{};
                for (int k = 0; k < 3; ++k) {
                    Vec3 window = project(copy, corners[k]->position);
                    triangle.x[k] = window.x;
                    triangle.y[k] = window.y;
                    triangle.depth[k] = window.z;
                    triangle.colour[k] = corners[k]->colour;
                    triangle.model[k] = corners[k]->position;
                }
                // The normal, turned to point away from a point inside the
                // solid (on its axis, between apex and top), then into eye
                // space; the viewer looks along -z.
                const Vec3* m = triangle.model;
                Vec3 u{m[1].x - m[0].x, m[1].y - m[0].y, m[1].z - m[0].z};
                Vec3 v{m[2].x - m[0].x, m[2].y - m[0].y, m[2].z - m[0].z};
                Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
                // Three times the way from (0, 0.5, 0) to the triangle's centre; 1.5 is three
                // times that 0.5. Only the sign of the product below matters, so the factor can
                // stay.
                Vec3 out{m[0].x + m[1].x + m[2].x, m[0].y + m[1].y + m[2].y - 1.5,
                         m[0].z + m[1].z + m[2].z};
                // Successive strip triangles wind in opposite directions, so the raw normal points
                // inwards for some of them.
                if (n.x * out.x + n.y * out.y + n.z * out.z < 0)
                    n = {-n.x, -n.y, -n.z};
                double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                triangle.degenerate = length < 1e-9;
                // The normal is not of unit length, so the threshold grows with it. A face seen
                // edge-on counts as turned away.
                triangle.facesViewer = !triangle.degenerate && view_.apply(n).z > 1e-9 * length;
                triangle.copy = copy;
                triangle.shape = assembly.name;
                triangle.index = static_cast<int>(i);
                triangle.flat = copy == 1;
                // Under the first-vertex convention a fan's triangle takes its
                // colour from the corner after the shared one, never from it.
                triangle.provoking = modes_.provoking == ProvokingVertex::last ? 2
                                     : assembly.fan                            ? 1
                                                                               : 0;
                triangles_.push_back(triangle);
            }
        }
    }
}

// The copy is halved and shifted before the view turns it, so both copies swing round the common
// origin. With the identity view at 800x600, the centre of copy 0 has eye x -1.5 and lands at x =
// (-1.5 / 3.6 + 1) * 400 = 233.3, y = 300, depth 0.
Vec3 PictureModel::project(int copy, Vec3 p) const
{
    double offset = copy == 0 ? -1.5 : 1.5;
    Vec3 eye = view_.apply({0.5 * p.x + offset, 0.5 * p.y, 0.5 * p.z});
    return {(eye.x / halfWidth_ + 1) * width_ / 2, (eye.y / halfHeight_ + 1) * height_ / 2,
            -eye.z / 3};
}

bool PictureModel::drawn(const ScreenTriangle& triangle) const
{
    return !triangle.degenerate && (!modes_.culling || triangle.facesViewer);
}

// Works in two passes: the first gives up on pixels near any drawn edge, the second looks for the
// nearest triangle covering the rest. The second therefore needs no rule for pixels on a shared
// edge.
std::optional<Expectation> PictureModel::expectedAt(int px, int py, double margin) const
{
    double x = px + 0.5;
    double y = py + 0.5;
    for (const ScreenTriangle& tri : triangles_) {
        // Lines are drawn for a triangle without area too, unless culled.
        bool lined = modes_.wireframe && !modes_.culling && tri.degenerate;
        if (!drawn(tri) && !lined)
            continue;
        // A cheap box test ahead of the distances. It is widened by the margin, since otherwise a
        // pixel just outside the triangle but close to its edge would be passed over.
        double minX = std::min({tri.x[0], tri.x[1], tri.x[2]}) - margin;
        double maxX = std::max({tri.x[0], tri.x[1], tri.x[2]}) + margin;
        double minY = std::min({tri.y[0], tri.y[1], tri.y[2]}) - margin;
        double maxY = std::max({tri.y[0], tri.y[1], tri.y[2]}) + margin;
        if (x < minX || x > maxX || y < minY || y > maxY)
            continue;
        for (int k = 0; k < 3; ++k) {
            int n = (k + 1) % 3;
            // Edges hidden behind another triangle count as well, so with culling off fewer pixels
            // get an answer.
            if (distanceToSegment(x, y, tri.x[k], tri.y[k], tri.x[n], tri.y[n]) < margin)
                return std::nullopt;
        }
    }
    const Expectation background{{0, 0, 0, 255}, -1};
    // Lines near this pixel have already led to a return above, so what is left in wireframe is
    // background.
    if (modes_.wireframe)
        return background;

    int nearest = -1;
    double nearestDepth = 0;
    double weights[3] = {};
    for (size_t t = 0; t < triangles_.size(); ++t) {
        const ScreenTriangle& tri = triangles_[t];
        if (!drawn(tri))
            continue;
        // Signed like the weights' numerators, so dividing by it makes the weights positive inside
        // for either winding.
        double area = cross(tri.x[1] - tri.x[0], tri.y[1] - tri.y[0], tri.x[2] - tri.x[0],
                            tri.y[2] - tri.y[0]);
        // A triangle seen edge-on covers no pixel, and dividing by its area would give meaningless
        // weights.
        if (std::fabs(area) < 1e-6)
            continue;
        double w[3];
        for (int k = 0; k < 3; ++k) {
            // Weight k comes from the edge opposite corner k: it is 1 at that corner and 0 along
            // the edge, and the three add up to 1.
            int a = (k + 1) % 3;
            int b = (k + 2) % 3;
            w[k] =
                cross(tri.x[b] - tri.x[a], tri.y[b] - tri.y[a], x - tri.x[a], y - tri.y[a]) / area;
        }
        if (w[0] < 0 || w[1] < 0 || w[2] < 0)
            continue;
        // The projection is parallel, so depth and colour vary linearly across the window and need
        // no perspective correction.
        double depth = w[0] * tri.depth[0] + w[1] * tri.depth[1] + w[2] * tri.depth[2];
        if (depth < -1 || depth > 1)
            continue;
        // At equal depth the earlier triangle stays.
        if (nearest < 0 || depth < nearestDepth) {
            nearest = static_cast<int>(t);
            nearestDepth = depth;
            std::copy(w, w + 3, weights);
        }
    }
    if (nearest < 0)
        return background;

    const ScreenTriangle& tri = triangles_[static_cast<size_t>(nearest)];
    Vec3 c = tri.colour[tri.provoking];
    // A flat triangle keeps its provoking corner's colour; a smooth one mixes all three by the
    // weights of this pixel.
    if (!tri.flat) {
        c.x = weights[0] * tri.colour[0].x + weights[1] * tri.colour[1].x +
              weights[2] * tri.colour[2].x;
        c.y = weights[0] * tri.colour[0].y + weights[1] * tri.colour[1].y +
              weights[2] * tri.colour[2].y;
        c.z = weights[0] * tri.colour[0].z + weights[1] * tri.colour[1].z +
              weights[2] * tri.colour[2].z;
    }
    return Expectation{{toByte(c.x), toByte(c.y), toByte(c.z), 255}, nearest};
}

int toByte(double channel)
{
    // Clamped first, then rounded to the nearest: 0.25 gives 63.75 and so 64, and the cap's 0.8
    // gives 204.
    return static_cast<int>(std::lround(std::clamp(channel, 0.0, 1.0) * 255.0));
}

std::vector<Rgba> readFrame(int width, int height)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Rows are packed without padding, as the indexing below expects, whatever alignment was set
    // before. The setting stays in force afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<Rgba> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t k = 0; k < frame.size(); ++k)
        frame[k] = {bytes[4 * k], bytes[4 * k + 1], bytes[4 * k + 2], bytes[4 * k + 3]};
    return frame;
}

// The frame must hold 800x600 pixels and the model be built for that size, as the indexing relies
// on it. The step must be positive, or the loops would not end.
int countModelMismatches(const std::vector<Rgba>& frame, const PictureModel& model, int tolerance,
                         int step, std::string* report, int* checked)
{
    const int width = 800;
    const int height = 600;
    int mismatches = 0;
    int sure = 0;
    std::ostringstream out;
    for (int y = 0; y < height; y += step) {
        for (int x = 0; x < width; x += step) {
            std::optional<Expectation> expected = model.expectedAt(x, y);
            if (!expected)
                continue;
            ++sure;
            const Rgba& seen = frame[static_cast<size_t>(y * width + x)];
            const Rgba& want = expected->colour;
            // A difference equal to the tolerance still passes: with 2, a channel may be off by 2
            // but not by 3.
            auto off = [tolerance](int a, int b) { return std::abs(a - b) > tolerance; };
            if (off(seen.r, want.r) || off(seen.g, want.g) || off(seen.b, want.b) ||
                off(seen.a, want.a)) {
                // Every mismatch is counted, but only the first five are written out.
                if (++mismatches <= 5)
                    out << "probe (" << x << ", " << y << "): expected (" << want.r << ", "
                        << want.g << ", " << want.b << ", " << want.a << ") observed (" << seen.r
                        << ", " << seen.g << ", " << seen.b << ", " << seen.a << "), tolerance "
                        << tolerance << "\n";
            }
        }
    }
    if (report)
        *report = out.str();
    // Lets the caller tell a matching frame from one where the model was sure of no probed pixel,
    // since both return 0.
    if (checked)
        *checked = sure;
    return mismatches;
}
