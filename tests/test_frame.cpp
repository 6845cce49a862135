// Frames drawn by drawScene on the real driver, read back pixel by pixel and
// compared with the picture worked out in the test from the solid's
// geometry, the view and the 800x600 projection.
#include "scene_test.h"
#include "solid_model.h"

#include "input/KeyControls.h"
#include "render/FrameRendering.h"
#include "render/ShaderPrograms.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Colour tolerance per 8-bit channel: one step of rounding on each side
// for interpolated colours; flat colours come out exact on llvmpipe but
// get the same allowance.
const int colourTolerance = 2;

const double pi = 3.14159265358979323846;

struct ViewCase {
    const char* name;
    double elevation;
    double azimuth;
};

// clang-format off
const ViewCase views[] = {
    {"front", 0.0, 0.0},
    {"tiltedUp", 0.6, 0.0},
    {"tiltedDown", -0.7, 0.3},
    {"turnedLeft", 0.2, 0.9},
    {"turnedRight", 0.4, -2.2},
    {"halfTurn", 0.3, pi},
    {"steepFromAbove", 1.5, 1.0},
    {"steepFromBelow", -1.5, -0.4},
};
// clang-format on

// Centroid of a triangle in window coordinates, as the pixel it falls in.
std::array<int, 2> centroidPixel(const ScreenTriangle& t)
{
    return {static_cast<int>(std::floor((t.x[0] + t.x[1] + t.x[2]) / 3)),
            static_cast<int>(std::floor((t.y[0] + t.y[1] + t.y[2]) / 3))};
}

// Triangles of one copy whose centroid pixel is surely covered by that
// very triangle in the model.
std::vector<int> visibleTriangles(const PictureModel& model, int copy)
{
    std::vector<int> visible;
    const std::vector<ScreenTriangle>& triangles = model.triangles();
    for (size_t t = 0; t < triangles.size(); ++t) {
        if (triangles[t].copy != copy)
            continue;
        std::array<int, 2> pixel = centroidPixel(triangles[t]);
        std::optional<Expectation> expected = model.expectedAt(pixel[0], pixel[1], 3.0);
        if (expected && expected->triangle == static_cast<int>(t))
            visible.push_back(static_cast<int>(t));
    }
    return visible;
}

// Two pixels well inside one triangle, each near a different corner.
std::array<std::array<int, 2>, 2> twoInteriorPixels(const ScreenTriangle& t, int cornerA,
                                                    int cornerB)
{
    auto inside = [&t](int corner) {
        // 60% towards the corner from the centroid.
        double cx = (t.x[0] + t.x[1] + t.x[2]) / 3;
        double cy = (t.y[0] + t.y[1] + t.y[2]) / 3;
        double x = cx + 0.6 * (t.x[corner] - cx);
        double y = cy + 0.6 * (t.y[corner] - cy);
        return std::array<int, 2>{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
    };
    return {inside(cornerA), inside(cornerB)};
}

// Distance from (px, py) to the segment from a to b, in window pixels.
double segmentDistance(double px, double py, Vec3 a, Vec3 b)
{
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double lengthSq = dx * dx + dy * dy;
    double t = lengthSq > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / lengthSq : 0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Whether an edge of some drawn triangle, other than the edge from a to b
// itself, passes within `clearance` pixels of (px, py).
bool nearOtherEdge(const PictureModel& model, double px, double py, Vec3 a, Vec3 b,
                   double clearance)
{
    auto same = [](double x0, double y0, Vec3 p) { return std::hypot(x0 - p.x, y0 - p.y) < 0.01; };
    for (const ScreenTriangle& t : model.triangles()) {
        if (!model.drawn(t))
            continue;
        for (int k = 0; k < 3; ++k) {
            int j = (k + 1) % 3;
            Vec3 p = {t.x[k], t.y[k], 0};
            Vec3 q = {t.x[j], t.y[j], 0};
            bool isThisEdge = (same(p.x, p.y, a) && same(q.x, q.y, b)) ||
                              (same(p.x, p.y, b) && same(q.x, q.y, a));
            if (!isThisEdge && segmentDistance(px, py, p, q) < clearance)
                return true;
        }
    }
    return false;
}

// Corner k of the ring of the given circumradius in the plane y, counted
// from the front (+z) towards +x.
Vec3 ringCorner(double radius, double y, int k)
{
    double angle = (k % 6) * 3.14159265358979323846 / 3;
    return {radius * std::sin(angle), y, radius * std::cos(angle)};
}

} // namespace

class FrameTest : public SceneTest {};

TEST_F(FrameTest, EveryFrameStartsFromClearedColourAndDepth)
{
    // Leave a white, see-through picture and a depth buffer that would
    // reject every fragment, as a previous frame never would.
    glClearColor(1, 1, 1, 0);
    glClearDepth(0.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    glClearColor(0, 0, 0, 0);

    drawScene();

    // The corners and the gap between the copies are background.
    EXPECT_TRUE(probePixel(0, 0, {0, 0, 0, 255}, 0));
    EXPECT_TRUE(probePixel(799, 599, {0, 0, 0, 255}, 0));
    EXPECT_TRUE(probePixel(400, 300, {0, 0, 0, 255}, 0));
    EXPECT_TRUE(probePixel(400, 20, {0, 0, 0, 255}, 0));

    PictureModel model(View::fromAngles(0, 0));
    std::string report;
    int checked = 0;
    EXPECT_EQ(countModelMismatches(readFrame(), model, colourTolerance, 4, &report, &checked), 0)
        << report;
    EXPECT_GT(checked, 20000);
}

// The frame itself reports what went wrong in it, with no key press or
// resize to report it later: a program name that names no program makes the
// flat copy's glUseProgram fail.
TEST_F(FrameTest, AnErrorRaisedDuringTheFrameIsReportedAfterIt)
{
    ASSERT_EQ(GL_FALSE, glIsProgram(0x7fffffff));
    GLuint flatProgramId = flatProgram.programId;
    flatProgram.programId = 0x7fffffff;
    StdoutCapture capture;
    drawScene();
    std::string printed = capture.finish();
    GLenum leftOver = glGetError();
    flatProgram.programId = flatProgramId;

    EXPECT_EQ("OpenGL ERROR: GL_INVALID_VALUE.\n", printed);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), leftOver) << "left for a later report";
}

TEST_F(FrameTest, FrameMatchesTheWorkedOutPictureFromEveryView)
{
    for (const ViewCase& view : views) {
        SCOPED_TRACE(view.name);
        setViewMatrix(View::fromAngles(view.elevation, view.azimuth));
        drawScene();
        PictureModel model(View::fromAngles(view.elevation, view.azimuth));
        std::string report;
        int checked = 0;
        EXPECT_EQ(countModelMismatches(readFrame(), model, colourTolerance, 3, &report, &checked),
                  0)
            << report;
        EXPECT_GT(checked, 20000);
    }
}

TEST_F(FrameTest, CopiesSitSideBySideAtHalfSize)
{
    drawScene();
    // With the identity view each copy is centred at x = -1.5 or 1.5, spans
    // 0.5 sqrt(3) either side of its centre (the rim corners, at y = 0.25)
    // and y from -0.75 (the apex) to 0.75 (the top); the 800x600
    // projection shows x in -3.6..3.6 and y in -2.7..2.7.
    auto windowX = [](double x) { return 400 + x * 400 / 3.6; };
    auto windowY = [](double y) { return 300 + y * 300 / 2.7; };
    const double halfWidth = 0.5 * std::sqrt(3.0);
    const Rgba background = {0, 0, 0, 255};
    auto lit = [](int x, int y) {
        Rgba seen = readPixel(x, y);
        return seen.r + seen.g + seen.b > 0;
    };
    for (double centre : {-1.5, 1.5}) {
        SCOPED_TRACE(centre);
        int rimY = static_cast<int>(windowY(0.25));
        int leftEdge = static_cast<int>(windowX(centre - halfWidth));
        int rightEdge = static_cast<int>(windowX(centre + halfWidth));
        int middle = static_cast<int>(windowX(centre));
        EXPECT_TRUE(lit(leftEdge + 5, rimY));
        EXPECT_TRUE(probePixel(leftEdge - 4, rimY, background, 0));
        EXPECT_TRUE(lit(rightEdge - 5, rimY));
        EXPECT_TRUE(probePixel(rightEdge + 4, rimY, background, 0));

        int apexY = static_cast<int>(windowY(-0.75));
        int topY = static_cast<int>(windowY(0.75));
        EXPECT_TRUE(lit(middle, apexY + 8));
        EXPECT_TRUE(probePixel(middle, apexY - 4, background, 0));
        EXPECT_TRUE(lit(middle, topY - 4));
        EXPECT_TRUE(probePixel(middle, topY + 4, background, 0));
    }
}

TEST_F(FrameTest, LeftCopyIsGradedAcrossEachFace)
{
    setViewMatrix(View::fromAngles(0.4, 0.2));
    drawScene();
    PictureModel model(View::fromAngles(0.4, 0.2));

    std::vector<int> visible = visibleTriangles(model, 0);
    ASSERT_GE(visible.size(), 6u);
    int graded = 0;
    for (int t : visible) {
        const ScreenTriangle& tri = model.triangles()[static_cast<size_t>(t)];
        SCOPED_TRACE(std::string(tri.shape) + " triangle " + std::to_string(tri.index));
        // The centre shows the interpolation of the corner colours.
        std::array<int, 2> centre = centroidPixel(tri);
        EXPECT_TRUE(probePixel(centre[0], centre[1], model.expectedAt(centre[0], centre[1])->colour,
                               colourTolerance));

        // Two points near different corners differ where those corners'
        // colours do, by about what the interpolation says.
        for (int a = 0; a < 3; ++a) {
            int b = (a + 1) % 3;
            std::array<std::array<int, 2>, 2> points = twoInteriorPixels(tri, a, b);
            std::optional<Expectation> wantA = model.expectedAt(points[0][0], points[0][1]);
            std::optional<Expectation> wantB = model.expectedAt(points[1][0], points[1][1]);
            if (!wantA || !wantB || wantA->triangle != t || wantB->triangle != t)
                continue;
            EXPECT_TRUE(probePixel(points[0][0], points[0][1], wantA->colour, colourTolerance));
            EXPECT_TRUE(probePixel(points[1][0], points[1][1], wantB->colour, colourTolerance));
            Rgba seenA = readPixel(points[0][0], points[0][1]);
            Rgba seenB = readPixel(points[1][0], points[1][1]);
            int expectedGap = std::abs(wantA->colour.r - wantB->colour.r) +
                              std::abs(wantA->colour.g - wantB->colour.g) +
                              std::abs(wantA->colour.b - wantB->colour.b);
            int seenGap = std::abs(seenA.r - seenB.r) + std::abs(seenA.g - seenB.g) +
                          std::abs(seenA.b - seenB.b);
            if (expectedGap > 30) {
                EXPECT_GT(seenGap, 20);
                ++graded;
            }
        }
    }
    EXPECT_GT(graded, 6);
}

// Which corner colours a flat triangle under each convention, as OpenGL's
// table of provoking vertices gives it for triangle i of a fan (0, i+1, i+2)
// and of a strip (i, i+1, i+2).
struct ConventionCase {
    const char* name;
    GLenum convention;
    ProvokingVertex modelled;
    int fanCorner, stripCorner;
};
const ConventionCase conventions[] = {
    {"last", GL_LAST_VERTEX_CONVENTION, ProvokingVertex::last, 2, 2},
    {"first", GL_FIRST_VERTEX_CONVENTION, ProvokingVertex::first, 1, 0},
};

TEST_F(FrameTest, RightCopyShowsEachFaceInItsProvokingCornerColour)
{
    for (const ConventionCase& row : conventions) {
        SCOPED_TRACE(row.name);
        glProvokingVertex(row.convention);
        setViewMatrix(View::fromAngles(0.4, 0.2));
        drawScene();
        glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
        PictureModel model(View::fromAngles(0.4, 0.2), 800, 600,
                           DrawModes{false, true, row.modelled});

        std::vector<int> visible = visibleTriangles(model, 1);
        ASSERT_GE(visible.size(), 6u);
        for (int t : visible) {
            const ScreenTriangle& tri = model.triangles()[static_cast<size_t>(t)];
            SCOPED_TRACE(std::string(tri.shape) + " triangle " + std::to_string(tri.index));
            int corner = std::string(tri.shape) == "upperBand" ? row.stripCorner : row.fanCorner;
            EXPECT_EQ(tri.provoking, corner) << "the model's provoking corner";
            Rgba provoking = {toByte(tri.colour[corner].x), toByte(tri.colour[corner].y),
                              toByte(tri.colour[corner].z), 255};
            std::array<int, 2> centre = centroidPixel(tri);
            EXPECT_TRUE(probePixel(centre[0], centre[1], provoking, colourTolerance));
            for (int a = 0; a < 3; ++a) {
                std::array<std::array<int, 2>, 2> points = twoInteriorPixels(tri, a, (a + 1) % 3);
                for (const std::array<int, 2>& p : points) {
                    std::optional<Expectation> want = model.expectedAt(p[0], p[1]);
                    if (want && want->triangle == t) {
                        EXPECT_TRUE(probePixel(p[0], p[1], provoking, colourTolerance));
                    }
                }
            }
        }
    }
}

TEST_F(FrameTest, PyramidApexColourShowsNowhereOnTheRightCopy)
{
    // Seen from below, every pyramid face of the flat copy is in view.
    setViewMatrix(View::fromAngles(-1.2, 0.0));
    drawScene();
    PictureModel model(View::fromAngles(-1.2, 0.0));
    int pyramidFaces = 0;
    for (int t : visibleTriangles(model, 1)) {
        const ScreenTriangle& tri = model.triangles()[static_cast<size_t>(t)];
        if (std::string(tri.shape) != "lowerPyramid")
            continue;
        ++pyramidFaces;
        std::array<int, 2> centre = centroidPixel(tri);
        Rgba seen = readPixel(centre[0], centre[1]);
        // The apex is the only dark grey (64, 64, 64) vertex.
        EXPECT_FALSE(seen.r == seen.g && seen.g == seen.b) << tri.index;
    }
    EXPECT_EQ(pyramidFaces, 6);
}

TEST_F(FrameTest, CapIsLightGreyOnceTheViewIsTilted)
{
    for (int i = 0; i < 40; ++i)
        onKey(glFixtureWindow(), GLFW_KEY_UP, 0, GLFW_PRESS, 0);
    double elevation = 0;
    for (int i = 0; i < 40; ++i)
        elevation += 0.01;
    drawScene();

    PictureModel model(View::fromAngles(elevation, 0));
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy == 0 ? "smooth" : "flat");
        int capTriangles = 0;
        for (int t : visibleTriangles(model, copy)) {
            const ScreenTriangle& tri = model.triangles()[static_cast<size_t>(t)];
            if (std::string(tri.shape) != "topCap")
                continue;
            ++capTriangles;
            std::array<int, 2> centre = centroidPixel(tri);
            EXPECT_TRUE(probePixel(centre[0], centre[1], {204, 204, 204, 255}, 1));
        }
        // The fan's four triangles that have an area.
        EXPECT_EQ(capTriangles, 4);
    }
}

TEST_F(FrameTest, HalfTurnAboutTheVerticalPutsTheFlatCopyOnTheLeft)
{
    // An exact half turn, written as the rotation matrix itself.
    const View halfTurn{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    setViewMatrix(halfTurn);
    drawScene();
    PictureModel model(halfTurn);

    // The copy drawn with the flat program now lies left of the middle.
    for (int t : visibleTriangles(model, 1))
        EXPECT_LT(centroidPixel(model.triangles()[static_cast<size_t>(t)])[0], 400);
    for (int t : visibleTriangles(model, 0))
        EXPECT_GT(centroidPixel(model.triangles()[static_cast<size_t>(t)])[0], 400);

    // Within each band triangle facing the viewer: one colour throughout on
    // the left, graded on the right.
    auto widestSpreadInATriangle = [&](int copy) {
        int widest = -1;
        for (int t : visibleTriangles(model, copy)) {
            const ScreenTriangle& tri = model.triangles()[static_cast<size_t>(t)];
            if (std::string(tri.shape) != "upperBand")
                continue;
            std::vector<Rgba> seen;
            for (int a = 0; a < 3; ++a)
                for (const std::array<int, 2>& p : twoInteriorPixels(tri, a, (a + 1) % 3)) {
                    std::optional<Expectation> want = model.expectedAt(p[0], p[1]);
                    if (want && want->triangle == t)
                        seen.push_back(readPixel(p[0], p[1]));
                }
            for (const Rgba& c : seen)
                widest = std::max(widest, std::abs(c.r - seen[0].r) + std::abs(c.g - seen[0].g) +
                                              std::abs(c.b - seen[0].b));
        }
        return widest;
    };
    int leftSpread = widestSpreadInATriangle(1);
    int rightSpread = widestSpreadInATriangle(0);
    ASSERT_GE(leftSpread, 0) << "no band triangle in view on the left";
    EXPECT_LE(leftSpread, 2 * colourTolerance);
    EXPECT_GT(rightSpread, 60);

    std::string report;
    EXPECT_EQ(countModelMismatches(readFrame(), model, colourTolerance, 3, &report), 0) << report;
}

TEST_F(FrameTest, WireframeSharedEdgesShowTheShapeDrawnLast)
{
    // Where two shapes share an edge, their lines lie at the same depth and
    // GL_LEQUAL lets the later draw win: the top's outline is the cap's
    // grey, not the band's hues, and the rim is the band's full hue, not
    // the pyramid's 0.6. Every mix of two neighbouring band hues has one
    // channel at full strength.
    const double elevation = 0.5;
    const double azimuth = 0.3;
    setViewMatrix(View::fromAngles(elevation, azimuth));
    onKey(glFixtureWindow(), GLFW_KEY_W, 0, GLFW_PRESS, 0);
    drawScene();
    std::vector<Rgba> frame = readFrame();
    PictureModel model(View::fromAngles(elevation, azimuth), 800, 600, DrawModes{true, false});

    struct Outline {
        const char* name;
        double radius, y;
        bool grey; // the cap's grey, else a band hue at full strength
    };
    const Outline outlines[] = {{"top outline", 1.5, 1.5, true}, {"rim", 2.0, 0.5, false}};
    for (const Outline& outline : outlines) {
        SCOPED_TRACE(outline.name);
        int probed = 0;
        int wrong = 0;
        std::ostringstream report;
        for (int copy = 0; copy < 2; ++copy) {
            for (int k = 0; k < 6; ++k) {
                Vec3 a = model.project(copy, ringCorner(outline.radius, outline.y, k));
                Vec3 b = model.project(copy, ringCorner(outline.radius, outline.y, k + 1));
                for (double t : {0.35, 0.5, 0.65}) {
                    double px = a.x + t * (b.x - a.x);
                    double py = a.y + t * (b.y - a.y);
                    if (nearOtherEdge(model, px, py, a, b, 5.0))
                        continue;
                    // The lit pixels within a pixel of the line.
                    for (int y = static_cast<int>(py) - 1; y <= static_cast<int>(py) + 1; ++y) {
                        for (int x = static_cast<int>(px) - 1; x <= static_cast<int>(px) + 1; ++x) {
                            const Rgba& seen = frame[static_cast<size_t>(y * 800 + x)];
                            int strongest = std::max({seen.r, seen.g, seen.b});
                            if (strongest == 0)
                                continue;
                            ++probed;
                            bool right = outline.grey
                                             ? std::abs(seen.r - 204) <= colourTolerance &&
                                                   std::abs(seen.g - 204) <= colourTolerance &&
                                                   std::abs(seen.b - 204) <= colourTolerance
                                             : strongest >= 255 - colourTolerance;
                            if (!right && ++wrong <= 5)
                                report << "copy " << copy << ", edge " << k << ": probe (" << x
                                       << ", " << y << "): expected "
                                       << (outline.grey ? "(204, 204, 204)" : "a channel at 255")
                                       << " observed (" << seen.r << ", " << seen.g << ", "
                                       << seen.b << "), tolerance " << colourTolerance << "\n";
                        }
                    }
                }
            }
        }
        // softpipe steps some of the cap's line pixels beside the band's, so
        // a few of the band's stay in view; the wrong depth test turns
        // nearly all of them.
        EXPECT_GT(probed, 20);
        EXPECT_LE(wrong * 4, probed) << wrong << " of " << probed << " lit pixels wrong\n"
                                     << report.str();
    }
}

TEST_F(FrameTest, CullingKeepsTheFilledPicture)
{
    for (const ViewCase& view : views) {
        SCOPED_TRACE(view.name);
        setViewMatrix(View::fromAngles(view.elevation, view.azimuth));
        drawScene();
        std::vector<Rgba> unculled = readFrame();

        onKey(glFixtureWindow(), GLFW_KEY_C, 0, GLFW_PRESS, 0);
        ASSERT_TRUE(glIsEnabled(GL_CULL_FACE));
        drawScene();
        std::vector<Rgba> culled = readFrame();
        onKey(glFixtureWindow(), GLFW_KEY_C, 0, GLFW_PRESS, 0);
        ASSERT_FALSE(glIsEnabled(GL_CULL_FACE));

        // Along a silhouette an inward face meets an outward one at the
        // same depth, and GL_LEQUAL lets whichever comes later win the odd
        // pixel there; everywhere else the frames must agree exactly.
        PictureModel model(View::fromAngles(view.elevation, view.azimuth));
        int differingInside = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const Rgba& a = culled[static_cast<size_t>(y * 800 + x)];
                const Rgba& b = unculled[static_cast<size_t>(y * 800 + x)];
                bool same = a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
                if (!same && model.expectedAt(x, y)) {
                    ADD_FAILURE_AT(__FILE__, __LINE__)
                        << "(" << x << ", " << y << ") culled (" << a.r << ", " << a.g << ", "
                        << a.b << ", " << a.a << ") unculled (" << b.r << ", " << b.g << ", " << b.b
                        << ", " << b.a << ")";
                    if (++differingInside > 5)
                        return;
                }
            }
    }
}

TEST_F(FrameTest, CullingRemovesExactlyTheFacesTurnedAway)
{
    // Without the depth test every drawn triangle lands in the picture, so
    // what culling lets through shows directly: with it on, the frame must
    // still be the picture of the outward faces alone. The views keep the
    // copies apart on the screen so that they cannot hide each other.
    const ViewCase apart[] = {
        {"front", 0.0, 0.0},       {"fromAbove", 0.9, 0.4},   {"fromBelow", -0.9, -0.5},
        {"steepAbove", 1.5, -0.2}, {"steepBelow", -1.5, 0.6}, {"backSide", 0.3, pi},
    };
    int viewsShowingInwardFaces = 0;
    glDisable(GL_DEPTH_TEST);
    for (const ViewCase& view : apart) {
        SCOPED_TRACE(view.name);
        setViewMatrix(View::fromAngles(view.elevation, view.azimuth));
        PictureModel model(View::fromAngles(view.elevation, view.azimuth));

        onKey(glFixtureWindow(), GLFW_KEY_C, 0, GLFW_PRESS, 0);
        drawScene();
        std::string report;
        EXPECT_EQ(countModelMismatches(readFrame(), model, colourTolerance, 3, &report), 0)
            << report;
        GLint frontFace = 0;
        glGetIntegerv(GL_FRONT_FACE, &frontFace);
        EXPECT_EQ(frontFace, GL_CCW);

        // Without culling, inward faces drawn after outward ones show
        // through in most of these views: the comparison can tell.
        onKey(glFixtureWindow(), GLFW_KEY_C, 0, GLFW_PRESS, 0);
        drawScene();
        if (countModelMismatches(readFrame(), model, colourTolerance, 3, nullptr) > 100)
            ++viewsShowingInwardFaces;
    }
    glEnable(GL_DEPTH_TEST);
    EXPECT_GE(viewsShowingInwardFaces, 3);
}
