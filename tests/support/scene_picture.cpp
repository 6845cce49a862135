// What the window should show after a sequence of keys, and the probes that check it.
#include "scene_picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

namespace {

// The float nearest to pi, widened: the azimuth's wrap bound.
const double piF = static_cast<double>(static_cast<float>(3.14159265358979323846));
// Radians added or taken for one press of an arrow key; ViewState::press applies it once per
// press.
const double angleStep = 0.01;
// Radians, just short of a right angle (about 1.5708), so the elevation stops before the view
// points straight along the vertical.
const double elevationLimit = 1.5;

// Twice the signed area of the triangle o, a, b; zero where the three lie on one line. With y
// counted downwards, a positive value means the turn from a to b about o looks clockwise on
// screen.
double cross2(Point2 o, Point2 a, Point2 b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Distance from c to the nearest point of the segment, ends included, not to the endless line
// through it.
double segmentDistance(Point2 c, Point2 a, Point2 b)
{
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double lengthSq = dx * dx + dy * dy;
    // t is how far along the segment c projects: for a = (0, 0), b = (10, 0), c = (13, 4) it is
    // 1.3, clamped to 1, so the distance is measured to b and comes to 5. A segment of no length
    // takes t = 0, which avoids dividing by zero and measures to a.
    double t = lengthSq > 0.0 ? ((c.x - a.x) * dx + (c.y - a.y) * dy) / lengthSq : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(c.x - (a.x + t * dx), c.y - (a.y + t * dy));
}

// Reduces an xdotool key name to what press() compares: "shift+w" and "W" both become "w". A name
// that ends in '+' is kept whole, as nothing follows the sign.
std::string key(const std::string& name)
{
    size_t plus = name.rfind('+');
    std::string bare =
        plus == std::string::npos || plus + 1 == name.size() ? name : name.substr(plus + 1);
    // Only one-letter names are lowered; "Left" or "Up" must keep its capital to be recognised.
    // The cast is needed because tolower is undefined for negative char values.
    if (bare.size() == 1)
        bare[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(bare[0])));
    return bare;
}

// "flat copy, upperBand triangle 3"
std::string triangleName(const ScreenTriangle& triangle)
{
    return std::string(triangle.copy == 0 ? "smooth copy" : "flat copy") + ", " + triangle.shape +
           " triangle " + std::to_string(triangle.index);
}

// True where no channel exceeds the tolerance. It reads the capture without a range check, so
// callers test the coordinates first.
bool isBlack(const Capture& capture, int x, int y, int tolerance)
{
    return capture.red(x, y) <= tolerance && capture.green(x, y) <= tolerance &&
           capture.blue(x, y) <= tolerance;
}

std::string colourText(int r, int g, int b)
{
    std::ostringstream text;
    text << "(" << r << ", " << g << ", " << b << ")";
    return text.str();
}

std::string observedText(const Capture& capture, int x, int y)
{
    return colourText(capture.red(x, y), capture.green(x, y), capture.blue(x, y));
}

// A line's colour at the pixel, blended along it.
Rgb lineColourAt(const LineColouring& line, int x, int y)
{
    // The pixel's centre, half a pixel in from its corner, is projected on the line. The clamp
    // gives pixels just beyond an end that end's colour, and a line of no length takes the colour
    // of its start.
    double dx = line.to.x - line.from.x;
    double dy = line.to.y - line.from.y;
    double lengthSq = dx * dx + dy * dy;
    double t =
        lengthSq > 0.0
            ? std::clamp(((x + 0.5 - line.from.x) * dx + (y + 0.5 - line.from.y) * dy) / lengthSq,
                         0.0, 1.0)
            : 0.0;
    auto blend = [t](double a, double b) { return toByte(a + t * (b - a)); };
    return {blend(line.fromColour.x, line.toColour.x), blend(line.fromColour.y, line.toColour.y),
            blend(line.fromColour.z, line.toColour.z)};
}

// Works only for a convex outline wound as ScenePicture::outline() returns it. One edge with c on
// its negative side is enough to put c outside; a point exactly on an edge counts as inside.
bool insideOutline(const std::vector<Point2>& outline, Point2 c)
{
    for (size_t k = 0; k < outline.size(); ++k) {
        if (cross2(outline[k], outline[(k + 1) % outline.size()], c) < 0.0)
            return false;
    }
    // With fewer than three corners there is no area, so the answer is false even though no edge
    // ruled c out.
    return outline.size() >= 3;
}

// Distance to the nearest edge, the same from inside as from outside; insideOutline tells the two
// apart.
double outlineDistance(const std::vector<Point2>& outline, Point2 c)
{
    // Stays at this huge value for an empty outline, so that one never counts as near.
    double nearest = 1e300;
    for (size_t k = 0; k < outline.size(); ++k)
        nearest =
            std::min(nearest, segmentDistance(c, outline[k], outline[(k + 1) % outline.size()]));
    return nearest;
}

} // namespace

// Follows in numbers what a run of key presses does to the view. Keys not named here change
// nothing, and an even number of presses of "w" or "c" leaves the mode as it was.
void ViewState::press(const std::string& name, int times)
{
    std::string bare = key(name);
    // Presses are applied one by one, so wrap, limit and rounding take effect after each, not once
    // on the sum.
    for (int k = 0; k < times; ++k) {
        if (bare == "Left") {
            // Wraps past pi: 3.14 + 0.01 = 3.15 becomes about -3.1332.
            azimuth += angleStep;
            if (azimuth > piF)
                azimuth -= 2.0 * piF;
        } else if (bare == "Right") {
            // Here the bound itself wraps too, while "Left" leaves an azimuth of exactly piF
            // alone. The range is therefore half open: piF belongs to it, -piF does not.
            azimuth -= angleStep;
            if (azimuth <= -piF)
                azimuth += 2.0 * piF;
        } else if (bare == "Up") {
            // Held at the limit rather than wrapped; from 0 it takes about 150 presses to get
            // there, and further ones do nothing.
            elevation = std::min(elevation + angleStep, elevationLimit);
        } else if (bare == "Down") {
            elevation = std::max(elevation - angleStep, -elevationLimit);
        } else if (bare == "r") {
            // Resets the angles only; wireframe and culling keep their state.
            azimuth = 0.0;
            elevation = 0.0;
        } else if (bare == "w") {
            wireframe = !wireframe;
        } else if (bare == "c") {
            culling = !culling;
        }
    }
}

// The model is built here for one view and one window size, so another view or a resize needs
// another ScenePicture. Note that fromAngles takes the elevation before the azimuth.
ScenePicture::ScenePicture(const ViewState& view, int width, int height, ProvokingVertex provoking)
    : view_(view), width_(width), height_(height),
      model_(View::fromAngles(view.elevation, view.azimuth), width, height,
             DrawModes{view.wireframe, view.culling, provoking})
{
}

// Projects a model point and turns the result into capture coordinates: the model counts y up from
// the bottom, a capture down from the top. In a window 600 high, y = 599.5 becomes 0.5.
Point2 ScenePicture::windowPoint(int copy, Vec3 model) const
{
    Vec3 window = model_.project(copy, model);
    return {window.x, height_ - window.y};
}

Point2 ScenePicture::corner(const ScreenTriangle& triangle, int k) const
{
    return {triangle.x[k], height_ - triangle.y[k]};
}

std::optional<Rgb> ScenePicture::expectedAt(int px, int py, double margin) const
{
    // A row index flips with one less than a coordinate does: of 600 rows, the top one, 0, is the
    // model's row 599. Without the -1 it would ask for row 600, which does not exist.
    std::optional<Expectation> expected = model_.expectedAt(px, height_ - 1 - py, margin);
    if (!expected)
        return std::nullopt;
    // No value means the picture makes no claim about this pixel; faceProbes and gridProbes then
    // place no probe there.
    return Rgb{expected->colour.r, expected->colour.g, expected->colour.b};
}

// The convex hull of the copy's projected corners, in capture coordinates. All its triangles
// count, including those that culling leaves undrawn.
std::vector<Point2> ScenePicture::outline(int copy) const
{
    std::vector<Point2> points;
    for (const ScreenTriangle& t : model_.triangles()) {
        // The copy is tested in the loop's condition, so triangles of the other copy add no
        // points.
        for (int k = 0; k < 3 && t.copy == copy; ++k)
            points.push_back(corner(t, k));
    }
    // The chain needs the points ordered by x, then y. Corners shared by several triangles appear
    // repeatedly; the turn test below removes the repeats.
    std::sort(points.begin(), points.end(),
              [](Point2 a, Point2 b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
    // Monotone chain, keeping turns of positive cross product: inside
    // points lie on the positive side of every edge, as insideOutline tests.
    std::vector<Point2> hull(2 * points.size());
    // k is the number of hull points kept so far; stepping it back drops the last one.
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // Drops the last point while it makes no clear positive turn. Repeated points and points
        // along an edge have a cross product of about zero and go too; 1e-9 allows for rounding.
        while (k >= 2 && cross2(hull[k - 2], hull[k - 1], points[i]) <= 1e-9)
            --k;
        hull[k++] = points[i];
    }
    // The way back, from the last point but one to the first. `lower` keeps this pass from
    // removing points of the finished first chain. The corners (0,0), (0,1), (1,0), (1,1) come out
    // as (0,0), (1,0), (1,1), (0,1), then (0,0) again.
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross2(hull[k - 2], hull[k - 1], points[i]) <= 1e-9)
            --k;
        hull[k++] = points[i];
    }
    // The way back ends on the starting point, so the last entry repeats the first and is cut;
    // insideOutline and outlineDistance close the ring themselves.
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

// Returns one message for each probe that fails, so an empty result means all passed. The
// tolerance applies to each channel separately, and a difference equal to it still passes.
std::vector<std::string> failedProbes(const Capture& capture, const std::vector<Probe>& probes,
                                      int tolerance)
{
    std::vector<std::string> messages;
    for (const Probe& probe : probes) {
        // Must come before the capture is read. A probe outside it is reported as a failure, not
        // skipped, so a misplaced probe cannot pass unnoticed.
        if (probe.x < 0 || probe.y < 0 || probe.x >= capture.width || probe.y >= capture.height) {
            messages.push_back(probe.what + ": probe (" + std::to_string(probe.x) + ", " +
                               std::to_string(probe.y) + ") lies outside the capture");
            continue;
        }
        int r = capture.red(probe.x, probe.y);
        int g = capture.green(probe.x, probe.y);
        int b = capture.blue(probe.x, probe.y);
        if (std::abs(r - probe.expected.r) <= tolerance &&
            std::abs(g - probe.expected.g) <= tolerance &&
            std::abs(b - probe.expected.b) <= tolerance)
            continue;
        std::ostringstream text;
        text << "probe (" << probe.x << ", " << probe.y << "): expected "
             << colourText(probe.expected.r, probe.expected.g, probe.expected.b) << " observed "
             << colourText(r, g, b) << ", tolerance " << tolerance << " [" << probe.what << "]";
        messages.push_back(text.str());
    }
    return messages;
}

// One probe at the middle of each drawn triangle that faces the viewer, so that small faces a grid
// might miss are checked too.
std::vector<Probe> faceProbes(const ScenePicture& picture)
{
    std::vector<Probe> probes;
    for (const ScreenTriangle& t : picture.model().triangles()) {
        if (!t.facesViewer || !picture.model().drawn(t))
            continue;
        Point2 p[3] = {picture.corner(t, 0), picture.corner(t, 1), picture.corner(t, 2)};
        double cx = (p[0].x + p[1].x + p[2].x) / 3.0;
        double cy = (p[0].y + p[1].y + p[2].y) / 3.0;
        // floor, not a plain cast: a centroid at -0.3 gives -1 and is rejected below, where a cast
        // would give 0 and probe a pixel it does not lie in.
        int px = static_cast<int>(std::floor(cx));
        int py = static_cast<int>(std::floor(cy));
        if (px < 0 || py < 0 || px >= picture.width() || py >= picture.height())
            continue;
        // The colour is the one the whole picture expects at the pixel, not one worked out from
        // this triangle alone.
        if (std::optional<Rgb> colour = picture.expectedAt(px, py))
            probes.push_back({triangleName(t) + ", centroid", px, py, *colour});
    }
    return probes;
}

// Probes at the middles of step-sized squares: a step of 20 gives 10, 30, 50 and so on. The step
// must be at least 1, or the loops would not advance.
std::vector<Probe> gridProbes(const ScenePicture& picture, int step)
{
    std::vector<Probe> probes;
    for (int py = step / 2; py < picture.height(); py += step) {
        for (int px = step / 2; px < picture.width(); px += step) {
            if (std::optional<Rgb> colour = picture.expectedAt(px, py))
                probes.push_back({"grid", px, py, *colour});
        }
    }
    return probes;
}

// Checks where the solids end. At four extreme corners of each copy it walks inwards and outwards
// along the line through the outline's middle, and tests the first usable pixel each way: inside
// must be drawn, outside must be black.
std::vector<std::string> failedOutlineProbes(const Capture& capture, const ScenePicture& picture)
{
    const char* copyNames[2] = {"smooth copy", "flat copy"};
    const char* cornerNames[4] = {"leftmost", "rightmost", "top", "bottom"};
    std::vector<std::vector<Point2>> outlines = {picture.outline(0), picture.outline(1)};
    std::vector<std::string> messages;
    auto probeText = [](int x, int y, const std::string& where) {
        return "probe (" + std::to_string(x) + ", " + std::to_string(y) + ") " + where;
    };
    for (int copy = 0; copy < 2; ++copy) {
        const std::vector<Point2>& outline = outlines[static_cast<size_t>(copy)];
        if (outline.size() < 3)
            continue;
        // The mean of the outline's corners lies inside it because the outline is convex, so the
        // direction from a corner to it leads inwards.
        Point2 middle = {0.0, 0.0};
        for (Point2 p : outline) {
            middle.x += p.x / outline.size();
            middle.y += p.y / outline.size();
        }
        // Indices of the leftmost, rightmost, top and bottom corners, in the order of cornerNames.
        // The top has the smallest y. Of equal corners the first is kept, and one corner may fill
        // two places.
        size_t extreme[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < outline.size(); ++k) {
            if (outline[k].x < outline[extreme[0]].x)
                extreme[0] = k;
            if (outline[k].x > outline[extreme[1]].x)
                extreme[1] = k;
            if (outline[k].y < outline[extreme[2]].y)
                extreme[2] = k;
            if (outline[k].y > outline[extreme[3]].y)
                extreme[3] = k;
        }
        for (int e = 0; e < 4; ++e) {
            Point2 corner = outline[extreme[e]];
            double dx = middle.x - corner.x;
            double dy = middle.y - corner.y;
            double length = std::hypot(dx, dy);
            // Too close to the middle to give a direction; this also keeps the division below away
            // from zero.
            if (length < 1.0)
                continue;
            dx /= length;
            dy /= length;
            std::string where =
                std::string(copyNames[copy]) + "'s outline by its " + cornerNames[e] + " corner";
            // 1 walks from the corner towards the middle, -1 away from it.
            for (int sense : {1, -1}) {
                // Starts 3 pixels from the corner and goes on a pixel at a time until one
                // qualifies; if none does within 20, this direction goes unchecked.
                for (double reach = 3.0; reach <= 20.0; reach += 1.0) {
                    int px = static_cast<int>(std::floor(corner.x + sense * reach * dx));
                    int py = static_cast<int>(std::floor(corner.y + sense * reach * dy));
                    // Leaving the capture ends the walk in this direction without a message.
                    if (px < 0 || py < 0 || px >= capture.width || py >= capture.height)
                        break;
                    Point2 c = {px + 0.5, py + 0.5};
                    bool clear = true;
                    bool insideAny = false;
                    for (const std::vector<Point2>& other : outlines) {
                        // At least 1.5 pixels from the edges of both copies, so that how an edge
                        // pixel is rounded cannot decide the result.
                        clear = clear && outlineDistance(other, c) >= 1.5;
                        insideAny = insideAny || insideOutline(other, c);
                    }
                    // The pixel must lie on the side meant, since near a sharp corner a step may
                    // not. An outside pixel must also be clear of the other copy, which would
                    // rightly paint it.
                    if (!clear || (sense > 0) != insideOutline(outline, c) ||
                        (sense < 0 && insideAny))
                        continue;
                    // Only asks that something was drawn, whatever its colour; the face and grid
                    // probes compare colours.
                    if (sense > 0 && isBlack(capture, px, py, 20))
                        messages.push_back(probeText(px, py, "inside the " + where) +
                                           ": expected drawn observed " +
                                           observedText(capture, px, py));
                    if (sense < 0 && !isBlack(capture, px, py, colourTolerance))
                        messages.push_back(probeText(px, py, "outside the " + where) +
                                           ": expected (0, 0, 0) observed " +
                                           observedText(capture, px, py) + ", tolerance " +
                                           std::to_string(colourTolerance));
                    // One qualifying pixel settles the direction, whether it passed or not.
                    break;
                }
            }
        }
    }
    return messages;
}

// Finds for each edge of the solids a pixel well away from all other edges, and notes whether a
// line should show there and in which colours. The first loop merges the edges that triangles
// share, the second places the probes.
std::vector<LineProbe> lineProbes(const ScenePicture& picture)
{
    struct Segment {
        Point2 a, b;
        std::string what;
        bool shown = false;
        bool degenerate = false;
        // The last drawn line of each way round, and which came last.
        LineColouring lines[2];
        bool drawnWay[2] = {false, false};
        int lastWay = 0;
    };
    // One entry per edge of the solid, whichever triangles share it.
    std::map<std::tuple<int, double, double, double, double, double, double>, Segment> segments;
    for (const ScreenTriangle& t : picture.model().triangles()) {
        for (int k = 0; k < 3; ++k) {
            Vec3 u = t.model[k];
            Vec3 v = t.model[(k + 1) % 3];
            // Neighbouring triangles may run along a shared edge in opposite directions. Putting
            // the smaller end first gives both the same key: (1,0,0) to (0,0,0) has way 1 and is
            // stored under (0,0,0), (1,0,0). The way is kept because the two lines may be coloured
            // differently.
            int way = std::tie(v.x, v.y, v.z) < std::tie(u.x, u.y, u.z) ? 1 : 0;
            if (way == 1)
                std::swap(u, v);
            // Keys are compared exactly, so triangles share an entry only if their corners have
            // identical model coordinates. The copy is part of the key, as both copies may have
            // the same ones.
            auto id = std::make_tuple(t.copy, u.x, u.y, u.z, v.x, v.y, v.z);
            Segment& segment = segments[id];
            bool drawn = picture.model().drawn(t);
            int n = (k + 1) % 3;
            segment.a = picture.corner(t, k);
            segment.b = picture.corner(t, n);
            // Triangles come in the order the frame draws them.
            if (drawn) {
                // A later triangle overwrites an earlier one of the same way. A flat triangle
                // gives both ends the provoking corner's colour; a smooth one gives each end its
                // own, to be blended along the line.
                segment.lines[way] = {segment.a, segment.b, t.colour[t.flat ? t.provoking : k],
                                      t.colour[t.flat ? t.provoking : n]};
                segment.drawnWay[way] = true;
                segment.lastWay = way;
            }
            if (segment.what.empty())
                segment.what = triangleName(t) + ", edge " + std::to_string(k);
            // One drawn triangle is enough to show the edge, even if culling removes the other
            // that shares it.
            segment.shown = segment.shown || drawn;
            segment.degenerate = segment.degenerate || t.degenerate;
        }
    }
    std::vector<LineProbe> probes;
    for (const auto& [id, segment] : segments) {
        double length = std::hypot(segment.b.x - segment.a.x, segment.b.y - segment.a.y);
        // Edges shorter than 12 pixels are left out, as their neighbours at the ends crowd any
        // probe, and so are edges of degenerate triangles.
        if (segment.degenerate || length < 12.0)
            continue;
        // Tries the middle first, where edges meeting at the ends are furthest off, then points to
        // either side. The first clear one is used; an edge with none gets no probe.
        for (double t : {0.5, 0.4, 0.6, 0.3, 0.7, 0.25, 0.75}) {
            Point2 q = {segment.a.x + t * (segment.b.x - segment.a.x),
                        segment.a.y + t * (segment.b.y - segment.a.y)};
            int px = static_cast<int>(std::floor(q.x));
            int py = static_cast<int>(std::floor(q.y));
            // failedLineProbes looks up to 2 pixels around a probe, so this border keeps that
            // whole square inside the window.
            if (px < 3 || py < 3 || px >= picture.width() - 3 || py >= picture.height() - 3)
                continue;
            Point2 c = {px + 0.5, py + 0.5};
            bool clear = true;
            for (const auto& [otherId, other] : segments) {
                // Edges that are not drawn count as well, and those of the other copy: a line from
                // any of them near the probe could be taken for this one.
                if (otherId != id && segmentDistance(c, other.a, other.b) < 5.0)
                    clear = false;
            }
            if (!clear)
                continue;
            std::vector<LineColouring> colourings;
            // The line drawn last comes first, but either way's colour is accepted. An edge that
            // is not drawn gets an empty list.
            for (int way : {segment.lastWay, 1 - segment.lastWay}) {
                if (segment.drawnWay[way])
                    colourings.push_back(segment.lines[way]);
            }
            probes.push_back({segment.what, px, py, segment.shown, colourings});
            break;
        }
    }
    return probes;
}

std::vector<std::string> failedLineProbes(const Capture& capture,
                                          const std::vector<LineProbe>& probes)
{
    std::vector<std::string> messages;
    for (const LineProbe& probe : probes) {
        // A line that should show must be found within 1 pixel, a 3 by 3 square; where none
        // should, the wider 5 by 5 square must be black.
        int reach = probe.shown ? 1 : 2;
        bool lit = false;
        bool coloured = false;
        for (int y = probe.y - reach; y <= probe.y + reach; ++y) {
            for (int x = probe.x - reach; x <= probe.x + reach; ++x) {
                // The range test comes first so that isBlack never reads outside the capture.
                if (x < 0 || y < 0 || x >= capture.width || y >= capture.height ||
                    isBlack(capture, x, y, 30))
                    continue;
                lit = true;
                // The colour is worked out for each lit pixel in turn, as it changes along the
                // line; one match with one of the lines is enough.
                for (const LineColouring& line : probe.colourings) {
                    Rgb colour = lineColourAt(line, x, y);
                    coloured =
                        coloured || (std::abs(capture.red(x, y) - colour.r) <= colourTolerance &&
                                     std::abs(capture.green(x, y) - colour.g) <= colourTolerance &&
                                     std::abs(capture.blue(x, y) - colour.b) <= colourTolerance);
                }
            }
        }
        std::string where =
            "probe (" + std::to_string(probe.x) + ", " + std::to_string(probe.y) + ")";
        if (lit != probe.shown) {
            messages.push_back(where + ": expected " + (probe.shown ? "a line" : "no line") +
                               " within " + std::to_string(reach) + " pixel(s), observed " +
                               (lit ? "one" : "none") + " [" + probe.what + "]");
        } else if (probe.shown && !coloured && !probe.colourings.empty()) {
            // A line is there but in no accepted colour. The message gives the colours for the
            // probe's own pixel, although its neighbours were tried as well.
            std::string wanted;
            for (const LineColouring& line : probe.colourings) {
                Rgb colour = lineColourAt(line, probe.x, probe.y);
                wanted += (wanted.empty() ? "" : " or ") + colourText(colour.r, colour.g, colour.b);
            }
            messages.push_back(where + ": expected " + wanted + " on the line within 1 pixel" +
                               ", observed " + observedText(capture, probe.x, probe.y) +
                               ", tolerance " + std::to_string(colourTolerance) + " [" +
                               probe.what + "]");
        }
    }
    return messages;
}

// Joins the first `limit` messages, one a line: of 5 with a limit of 2 it shows two and "... and 3
// more".
std::string summary(const std::vector<std::string>& messages, size_t limit)
{
    std::ostringstream text;
    for (size_t k = 0; k < messages.size() && k < limit; ++k)
        text << messages[k] << "\n";
    if (messages.size() > limit)
        text << "... and " << messages.size() - limit << " more\n";
    return text.str();
}

// Compares colours only, not alpha. Captures of different sizes count as different throughout: the
// result is the larger one's pixel count.
long differingPixels(const Capture& a, const Capture& b)
{
    if (a.width != b.width || a.height != b.height)
        return static_cast<long>(std::max(a.width * a.height, b.width * b.height));
    long count = 0;
    for (size_t k = 0; k + 2 < a.rgb.size(); k += 3) {
        if (a.rgb[k] != b.rgb[k] || a.rgb[k + 1] != b.rgb[k + 1] || a.rgb[k + 2] != b.rgb[k + 2])
            ++count;
    }
    return count;
}

static std::vector<std::string> pictureMessages(const Capture& capture, const ScenePicture& picture,
                                                bool wireframe)
{
    // Probe positions hold for the expected size only, so a capture of another size yields this
    // one message and no probes.
    if (capture.width != picture.width() || capture.height != picture.height())
        return {"capture is " + std::to_string(capture.width) + "x" +
                std::to_string(capture.height) + ", expected " + std::to_string(picture.width()) +
                "x" + std::to_string(picture.height())};
    std::vector<std::string> messages = failedProbes(capture, gridProbes(picture));
    // Grid probes run in both modes; lines are checked only in wireframe, faces and outlines only
    // when filled.
    if (wireframe) {
        std::vector<std::string> lines = failedLineProbes(capture, lineProbes(picture));
        messages.insert(messages.end(), lines.begin(), lines.end());
    } else {
        std::vector<std::string> faces = failedProbes(capture, faceProbes(picture));
        std::vector<std::string> outline = failedOutlineProbes(capture, picture);
        messages.insert(messages.end(), faces.begin(), faces.end());
        messages.insert(messages.end(), outline.begin(), outline.end());
    }
    return messages;
}

// Captures and checks up to three times, stopping at the first match, so a picture that was merely
// late does not fail. The messages, and `shown` if given, are those of the last capture taken.
std::vector<std::string> checkPicture(ProgramRun& run, const ScenePicture& picture, Capture* shown)
{
    std::vector<std::string> messages;
    for (int tries = 0; tries < 3; ++tries) {
        Capture capture = captureWindow(run);
        messages = pictureMessages(capture, picture, picture.view().wireframe);
        if (shown)
            *shown = capture;
        if (messages.empty())
            break;
    }
    return messages;
}

// A probe at the mean of the given model points. The mean is taken before projecting, so it is the
// solid's own point that is tested, not the middle of the points on screen.
Probe probeAt(const ScenePicture& picture, const std::string& what, int copy,
              const std::vector<Vec3>& points, Rgb expected)
{
    Vec3 centroid = {0.0, 0.0, 0.0};
    for (Vec3 p : points) {
        centroid.x += p.x / points.size();
        centroid.y += p.y / points.size();
        centroid.z += p.z / points.size();
    }
    Point2 at = picture.windowPoint(copy, centroid);
    return {what, static_cast<int>(std::floor(at.x)), static_cast<int>(std::floor(at.y)), expected};
}

// Compares the output with the expected lines in order, each pattern having to match its whole
// line. A line missing in the middle shifts the rest, so those that follow are reported too.
std::vector<std::string> consoleProblems(const std::string& output)
{
    // clang-format off
    const char* patterns[] = {
        "Renderer: .+",
        "OpenGL version supported .+",
        "Supported GLSL version is .+\\.",
        "Using GLEW version [0-9]+\\.[0-9]+\\.[0-9]+\\.",
        "------------------------------",
        "Press arrow keys \\(up, down, left, right\\) to adjust view direction\\.",
        "Press R \\(Reset\\) to reset view position\\.",
        "Press W \\(Wireframe\\) to change between GL_POLYGON_MODE of GL_FILL and GL_LINES\\.",
        "Press C \\(Cull faces\\) to toggle whether back faces are culled\\.",
        "Press EXCAPE or 'X' or 'x' to exit\\.",
    };
    // clang-format on
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    std::vector<std::string> problems;
    // Tested on the raw text because getline gives the same lines with or without a final line
    // end.
    if (output.empty() || output.back() != '\n')
        problems.push_back("the text does not end with a line end");
    const size_t expected = sizeof patterns / sizeof patterns[0];
    // Runs to the longer of the two counts, so missing and extra lines are both reported. Empty
    // output gives all ten lines as missing, besides the line end.
    for (size_t k = 0; k < std::max(lines.size(), expected); ++k) {
        if (k >= lines.size())
            problems.push_back("line " + std::to_string(k + 1) + " missing: expected \"" +
                               patterns[k] + "\"");
        else if (k >= expected)
            problems.push_back("line " + std::to_string(k + 1) + " extra: \"" + lines[k] + "\"");
        else if (!std::regex_match(lines[k], std::regex(patterns[k])))
            problems.push_back("line " + std::to_string(k + 1) + ": expected \"" + patterns[k] +
                               "\" observed \"" + lines[k] + "\"");
    }
    return problems;
}

// The rectangle must lie within the picture, as nothing is clipped here; cropToSolids does that
// beforehand. Only the colours are copied, so the part's alpha stays empty.
Capture crop(const Capture& picture, int left, int top, int width, int height)
{
    Capture part;
    part.width = width;
    part.height = height;
    part.rgb.resize(static_cast<size_t>(3 * width * height));
    for (int y = 0; y < height; ++y) {
        // Start of the row within the whole picture: 100 pixels wide, with left 10 and top 2, the
        // first row starts at byte 3 * (2 * 100 + 10) = 630.
        const unsigned char* from =
            &picture.rgb[static_cast<size_t>(3 * ((top + y) * picture.width + left))];
        std::copy(from, from + 3 * width, &part.rgb[static_cast<size_t>(3 * y * width)]);
    }
    return part;
}

// The two copies' outlines with a margin around them.
Capture cropToSolids(const Capture& picture, const ScenePicture& scene)
{
    // The box starts inside out, each side at the opposite edge of the picture, so that the
    // corners can only widen it.
    double left = picture.width, right = 0, top = picture.height, bottom = 0;
    for (int copy = 0; copy < 2; ++copy) {
        for (Point2 corner : scene.outline(copy)) {
            left = std::min(left, corner.x);
            right = std::max(right, corner.x);
            top = std::min(top, corner.y);
            bottom = std::max(bottom, corner.y);
        }
    }
    const double margin = 16;
    // Clamped to the picture, as crop() requires: a left side at 10.5 less the margin is -5.5 and
    // becomes 0.
    int x0 = std::max(0, static_cast<int>(left - margin));
    int y0 = std::max(0, static_cast<int>(top - margin));
    int x1 = std::min(picture.width, static_cast<int>(right + margin));
    int y1 = std::min(picture.height, static_cast<int>(bottom + margin));
    return crop(picture, x0, y0, x1 - x0, y1 - y0);
}
