// onFramebufferSize on the real context: the viewport OpenGL reports and the
// projection each program holds afterwards, read back from its uniforms.
#include "scene_test.h"

#include "input/Viewport.h"
#include "render/ShaderPrograms.h"

#include <cmath>

namespace {

struct SizeCase {
    const char* name;
    int width, height;
    // The visible region's right and top edges, as the size table states
    // them (left and bottom are their negatives).
    double right, top;
};

void PrintTo(const SizeCase& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

// The projection's floats for this size, from the projection's steps: the
// shorter side spans 5.4 units, a zero side counts as one pixel, and the
// orthographic matrix is formed from reciprocals of the box's extents.
std::array<float, 16> expectedProjection(int width, int height)
{
    double w = width == 0 ? 1 : width;
    double h = height == 0 ? 1 : height;
    double scaleX = 5.4 / w;
    double scaleY = 5.4 / h;
    double halfWidth = 2.7;
    double halfHeight = 2.7;
    if (scaleY > scaleX)
        halfWidth = 2.7 * (scaleY / scaleX);
    else
        halfHeight = 2.7 * (scaleX / scaleY);
    double rx = 1 / (-halfWidth - halfWidth);
    double ry = 1 / (-halfHeight - halfHeight);
    double rz = 1 / (-3.0 - 3.0);
    std::array<float, 16> m{};
    m[0] = static_cast<float>(-2 * rx);
    m[5] = static_cast<float>(-2 * ry);
    m[10] = static_cast<float>(2 * rz);
    m[15] = 1;
    return m;
}

::testing::AssertionResult sameFloats(const std::array<float, 16>& seen,
                                      const std::array<float, 16>& want)
{
    for (size_t k = 0; k < 16; ++k)
        if (seen[k] != want[k])
            return ::testing::AssertionFailure()
                   << "position " << k << ": expected " << want[k] << " observed " << seen[k];
    return ::testing::AssertionSuccess();
}

std::array<GLint, 4> viewport()
{
    std::array<GLint, 4> v{-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

} // namespace

class ViewportTest : public SceneTest {};

class ViewportSizeTest : public ViewportTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ViewportSizeTest, ViewportAndBothProjectionsFollowTheSize)
{
    const SizeCase& size = GetParam();
    // Start from a different size, so that nothing passes by standing still.
    onFramebufferSize(glFixtureWindow(), 321, 123);

    StdoutCapture capture;
    onFramebufferSize(glFixtureWindow(), size.width, size.height);
    std::string printed = capture.finish();

    EXPECT_EQ(printed, "");
    std::array<GLint, 4> expectedViewport{0, 0, size.width, size.height};
    EXPECT_EQ(viewport(), expectedViewport);

    std::array<float, 16> expected = expectedProjection(size.width, size.height);
    // The table's edges, to within float rounding.
    EXPECT_NEAR(expected[0], 1 / size.right, 1e-6 / size.right);
    EXPECT_NEAR(expected[5], 1 / size.top, 1e-6 / size.top);
    EXPECT_NEAR(expected[10], -1.0 / 3.0, 1e-7);

    for (const ShaderProgram* program : {&smoothProgram, &flatProgram}) {
        SCOPED_TRACE(program == &smoothProgram ? "smooth" : "flat");
        EXPECT_TRUE(
            sameFloats(readUniform(program->programId, program->projMatrixLocation), expected));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, ViewportSizeTest, ::testing::Values(
    SizeCase{"StartUp800x600", 800, 600, 3.6, 2.7},
    SizeCase{"Tall600x800", 600, 800, 2.7, 3.6},
    SizeCase{"Wide1600x600", 1600, 600, 7.2, 2.7},
    SizeCase{"Square500x500", 500, 500, 2.7, 2.7},
    SizeCase{"Minimised0x0", 0, 0, 2.7, 2.7},
    SizeCase{"ZeroHeight800x0", 800, 0, 2160, 2.7},
    SizeCase{"ZeroWidth0x600", 0, 600, 2.7, 1620},
    SizeCase{"OnePixelWider601x600", 601, 600, 2.7 * 601 / 600, 2.7}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });
// clang-format on

TEST_F(ViewportTest, ProgramThatIsNotAProgramIsSkippedSilently)
{
    const std::array<float, 16> startUp = expectedProjection(800, 600);
    const std::array<float, 16> tall = expectedProjection(600, 800);
    GLuint notPrograms[] = {0, 987654};

    for (ShaderProgram* broken : {&flatProgram, &smoothProgram}) {
        ShaderProgram* intact = broken == &flatProgram ? &smoothProgram : &flatProgram;
        for (GLuint bogus : notPrograms) {
            SCOPED_TRACE(::testing::Message()
                         << (broken == &flatProgram ? "flat" : "smooth") << " set to " << bogus);
            ASSERT_FALSE(glIsProgram(bogus));
            const GLuint realId = broken->programId;
            broken->programId = bogus;

            StdoutCapture capture;
            onFramebufferSize(glFixtureWindow(), 600, 800);
            std::string printed = capture.finish();
            broken->programId = realId;

            EXPECT_EQ(printed, "");
            EXPECT_TRUE(
                sameFloats(readUniform(intact->programId, intact->projMatrixLocation), tall));
            // The skipped program still holds the projection it had.
            EXPECT_TRUE(
                sameFloats(readUniform(broken->programId, broken->projMatrixLocation), startUp));
            std::array<GLint, 4> expectedViewport{0, 0, 600, 800};
            EXPECT_EQ(viewport(), expectedViewport);

            restoreStartState();
        }
    }
}
