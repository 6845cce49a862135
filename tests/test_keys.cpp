// Key events through onKey on the real context: the view angles and matrix
// they leave, and the OpenGL state and window flag they change.
#include "scene_test.h"

#include "input/KeyControls.h"
#include "render/SceneGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// float pi widened to double, and twice it, as the wrap works with.
const double piF = static_cast<double>(3.14159265358979f);
// Doubling is exact in binary floating point, so -piF + twoPiF gives piF with no rounding. The
// test that lands on -piF relies on this.
const double twoPiF = 2 * piF;

// One key event sent count times in a row. Given only a key and a count, it is a plain press
// without modifiers.
struct Press {
    int key;
    int count;
    int action = GLFW_PRESS;
    int mods = 0;
};

// Calls onKey directly, not through GLFW's event queue, so the effects are there when this
// returns. The scancode is always 0.
void send(const std::vector<Press>& presses, GLFWwindow* window = glFixtureWindow())
{
    for (const Press& press : presses)
        for (int i = 0; i < press.count; ++i)
            onKey(window, press.key, 0, press.action, press.mods);
}

// The angles each key's steps give, worked out here event by event.
struct Angles {
    double elevation = 0;
    double azimuth = 0;

    // Adds one step per event instead of multiplying by the count. Repeated addition of 0.01
    // gathers rounding errors, and only the same additions in the same order give sums that can be
    // compared with ==. Modifiers play no part, and a repeat counts like a press.
    void apply(const std::vector<Press>& presses)
    {
        for (const Press& press : presses) {
            if (press.action == GLFW_RELEASE)
                continue;
            for (int i = 0; i < press.count; ++i) {
                switch (press.key) {
                case GLFW_KEY_UP:
                    // The clamp applies at each event, so presses beyond the bound are lost: after
                    // 200 ups, one down gives 1.49, not 1.5.
                    elevation = std::min(elevation + 0.01, 1.5);
                    break;
                case GLFW_KEY_DOWN:
                    elevation = std::max(elevation - 0.01, -1.5);
                    break;
                case GLFW_KEY_LEFT:
                    azimuth += 0.01;
                    // The azimuth stays above -piF and at most piF. This side therefore wraps only
                    // when strictly past the bound, while the step to the right also wraps when it
                    // lands on -piF.
                    if (azimuth > piF)
                        azimuth -= twoPiF;
                    break;
                case GLFW_KEY_RIGHT:
                    azimuth -= 0.01;
                    if (azimuth <= -piF)
                        azimuth += twoPiF;
                    break;
                case GLFW_KEY_R:
                    elevation = azimuth = 0;
                    break;
                default:
                    break;
                }
            }
        }
    }
};

// Rx(elevation) * Ry(-azimuth), column-major like viewMatrix.
std::array<double, 16> expectedViewMatrix(double elevation, double azimuth)
{
    double ce = std::cos(elevation);
    double se = std::sin(elevation);
    double cb = std::cos(-azimuth);
    double sb = std::sin(-azimuth);
    // Laid out as in a textbook, with elevation 0 and azimuth 0 giving the identity.
    const double rows[4][4] = {
        {cb, 0, sb, 0},
        {se * sb, ce, -se * cb, 0},
        {-ce * sb, se, ce * cb, 0},
        {0, 0, 0, 1},
    };
    std::array<double, 16> columns{};
    // Turns the rows into columns: row r, column c goes to position 4 * c + r. The se in row 2,
    // column 1 lands at position 6.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            columns[static_cast<size_t>(4 * c + r)] = rows[r][c];
    return columns;
}

::testing::AssertionResult viewMatrixIs(const std::array<double, 16>& expected, double tolerance)
{
    for (size_t k = 0; k < 16; ++k)
        if (!(std::fabs(viewMatrix.entries[k] - expected[k]) <= tolerance))
            return ::testing::AssertionFailure() << "viewMatrix position " << k << ": expected "
                                                 << expected[k] << " got " << viewMatrix.entries[k];
    return ::testing::AssertionSuccess();
}

GLint polygonMode()
{
    // Room for two values, because some contexts answer with separate front and back modes. Only
    // the first is compared.
    GLint modes[2] = {-1, -1};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    return modes[0];
}

// Everything a key may change, read back from where it lives.
struct Observed {
    // The program's own flags are kept next to the OpenGL state they stand for, so a change to
    // just one of the two still shows.
    double elevation, azimuth;
    double view[16];
    bool fill, cull;
    GLint glPolygonMode;
    GLboolean glCulling;
    int closeFlag;

    static Observed now()
    {
        Observed o{};
        o.elevation = viewElevation;
        o.azimuth = viewAzimuth;
        std::memcpy(o.view, viewMatrix.entries, sizeof o.view);
        o.fill = fillMode;
        o.cull = cullBackFaces;
        o.glPolygonMode = polygonMode();
        o.glCulling = glIsEnabled(GL_CULL_FACE);
        o.closeFlag = glfwWindowShouldClose(glFixtureWindow());
        return o;
    }

    // Everything must match exactly, with no tolerance, since it is used to show that nothing was
    // touched. The matrix is compared byte by byte, so even a zero that changed its sign counts as
    // a change.
    bool operator==(const Observed& other) const
    {
        return elevation == other.elevation && azimuth == other.azimuth &&
               std::memcmp(view, other.view, sizeof view) == 0 && fill == other.fill &&
               cull == other.cull && glPolygonMode == other.glPolygonMode &&
               glCulling == other.glCulling && closeFlag == other.closeFlag;
    }
};

} // namespace

class KeyTest : public SceneTest {};

// A start-to-finish key sequence. The full circles go past both limits: 200 steps up stop at 1.5,
// and 700 steps left add up to 7.0, which wraps once to about 0.717.
struct TurnCase {
    const char* name;
    std::vector<Press> presses;
};

void PrintTo(const TurnCase& turn, std::ostream* out)
{
    *out << turn.name;
}

class KeyTurnTest : public KeyTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(KeyTurnTest, AnglesAndViewMatrixFollowTheArrows)
{
    // Turning needs no window: GLFW's handle is only used to close it.
    send(GetParam().presses, nullptr);
    Angles expected;
    expected.apply(GetParam().presses);
    // The angles must match to the last bit, as Angles makes the same additions. The matrix gets a
    // small tolerance, because its sines and products may be rounded differently.
    EXPECT_EQ(viewElevation, expected.elevation);
    EXPECT_EQ(viewAzimuth, expected.azimuth);
    EXPECT_TRUE(viewMatrixIs(expectedViewMatrix(expected.elevation, expected.azimuth), 1e-15));
    // Turning must leave both modes as they were at the start: filled and without culling.
    EXPECT_TRUE(fillMode);
    EXPECT_FALSE(cullBackFaces);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arrows, KeyTurnTest, ::testing::Values(
    TurnCase{"OneUp", {{GLFW_KEY_UP, 1}}},
    TurnCase{"UpAndLeft", {{GLFW_KEY_UP, 30}, {GLFW_KEY_LEFT, 70}}},
    TurnCase{"DownAndRight", {{GLFW_KEY_DOWN, 20}, {GLFW_KEY_RIGHT, 45}}},
    TurnCase{"RepeatActsLikePress", {{GLFW_KEY_LEFT, 25, GLFW_REPEAT}, {GLFW_KEY_DOWN, 12, GLFW_REPEAT}}},
    TurnCase{"BackAndForth", {{GLFW_KEY_LEFT, 40}, {GLFW_KEY_RIGHT, 40}, {GLFW_KEY_UP, 5}, {GLFW_KEY_DOWN, 5}}},
    TurnCase{"ShiftAndCtrlIgnored", {{GLFW_KEY_LEFT, 10, GLFW_PRESS, GLFW_MOD_SHIFT}, {GLFW_KEY_UP, 10, GLFW_PRESS, GLFW_MOD_CONTROL}}},
    TurnCase{"ReleasesIgnored", {{GLFW_KEY_LEFT, 10, GLFW_RELEASE}, {GLFW_KEY_UP, 3}, {GLFW_KEY_UP, 10, GLFW_RELEASE}}},
    TurnCase{"FullCircleLeft", {{GLFW_KEY_UP, 200}, {GLFW_KEY_LEFT, 700}}},
    TurnCase{"FullCircleRight", {{GLFW_KEY_DOWN, 200}, {GLFW_KEY_RIGHT, 700}}}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return info.param.name; });
// clang-format on

TEST_F(KeyTest, ElevationClampsAtExactlyOnePointFive)
{
    // 149 steps of 0.01 come to about 1.49, and the 150th reaches the bound. Testing both sides
    // shows that the clamp neither acts early nor lets the sum drift past 1.5.
    send({{GLFW_KEY_UP, 149}});
    EXPECT_LT(viewElevation, 1.5);
    send({{GLFW_KEY_UP, 1}});
    EXPECT_EQ(viewElevation, 1.5);
    send({{GLFW_KEY_UP, 50}});
    EXPECT_EQ(viewElevation, 1.5);
    EXPECT_TRUE(viewMatrixIs(expectedViewMatrix(1.5, 0), 1e-15));

    // The reset puts the elevation back to 0, so that the count of 149 holds for the way down as
    // well.
    send({{GLFW_KEY_R, 1}, {GLFW_KEY_DOWN, 149}});
    EXPECT_GT(viewElevation, -1.5);
    send({{GLFW_KEY_DOWN, 1}});
    EXPECT_EQ(viewElevation, -1.5);
    send({{GLFW_KEY_DOWN, 50}});
    EXPECT_EQ(viewElevation, -1.5);
    EXPECT_TRUE(viewMatrixIs(expectedViewMatrix(-1.5, 0), 1e-15));
}

TEST_F(KeyTest, AzimuthWrapsPastPiOnThe315thTurn)
{
    // 314 steps give about 3.14, still below piF at about 3.1415927. The next one makes 3.15,
    // which wraps to about 3.15 - 6.2831855 = -3.1331855.
    send({{GLFW_KEY_LEFT, 314}});
    EXPECT_GT(viewAzimuth, 3.13);
    EXPECT_LE(viewAzimuth, piF);
    send({{GLFW_KEY_LEFT, 1}});
    // Summed step by step, because 315 * 0.01 need not have the same last bits as 315 additions.
    double expected = 0;
    for (int i = 0; i < 315; ++i)
        expected += 0.01;
    expected -= twoPiF;
    EXPECT_EQ(viewAzimuth, expected);
    EXPECT_NEAR(viewAzimuth, -3.1332, 1e-4);

    send({{GLFW_KEY_R, 1}, {GLFW_KEY_RIGHT, 314}});
    EXPECT_LT(viewAzimuth, -3.13);
    EXPECT_GT(viewAzimuth, -piF);
    send({{GLFW_KEY_RIGHT, 1}});
    // Rounding to nearest treats both signs alike, so the way right gives exactly the negative of
    // the way left.
    EXPECT_EQ(viewAzimuth, -expected);
    EXPECT_NEAR(viewAzimuth, 3.1332, 1e-4);
    EXPECT_TRUE(viewMatrixIs(expectedViewMatrix(0, -expected), 1e-15));
}

// The double just below `target` from which one step of `delta` lands on
// target exactly, found by walking ulps from target - delta.
double startLandingExactlyOn(double target, double delta)
{
    // Rounding can make target - delta + delta miss the target by a few ulps, so this is only the
    // first guess.
    double start = target - delta;
    // Moves one representable double at a time, up if the sum falls short and down if it
    // overshoots. The limit of 64 ends the walk if no double fits, which is why callers assert the
    // result before using it.
    for (int i = 0; i < 64 && start + delta != target; ++i)
        start = std::nextafter(start, start + delta < target ? target : -target);
    return start;
}

TEST_F(KeyTest, AzimuthLandingExactlyOnPiFStays)
{
    double start = startLandingExactlyOn(piF, 0.01);
    ASSERT_EQ(start + 0.01, piF);
    // Setting the variable directly works because onKey steps from its current value. Plain key
    // presses from 0 would not meet the bound exactly.
    viewAzimuth = start;
    send({{GLFW_KEY_LEFT, 1}});
    EXPECT_EQ(viewAzimuth, piF);
}

TEST_F(KeyTest, AzimuthLandingExactlyOnMinusPiFBecomesPiF)
{
    // The mirrored start: by symmetry of rounding, one step down from it lands on -piF.
    double start = -startLandingExactlyOn(piF, 0.01);
    ASSERT_EQ(start - 0.01, -piF);
    viewAzimuth = start;
    send({{GLFW_KEY_RIGHT, 1}});
    // -piF lies outside the range, so it becomes -piF + twoPiF, which is exactly piF: the same
    // direction under its one allowed value.
    EXPECT_EQ(viewAzimuth, piF);
}

TEST_F(KeyTest, WrapBoundIsFloatPiNotDoublePi)
{
    // Just past the double pi but not past the float one: no wrap.
    const double doublePi = 3.14159265358979323846;
    // piF is larger than the double pi by about 8.7e-8, so an angle 1e-8 past the double pi falls
    // between the two. A wrap at the double pi would turn it into roughly -3.14.
    viewAzimuth = doublePi + 1e-8 - 0.01;
    send({{GLFW_KEY_LEFT, 1}});
    ASSERT_GT(viewAzimuth, doublePi);
    EXPECT_LT(viewAzimuth, piF);
    EXPECT_NEAR(viewAzimuth, doublePi + 1e-8, 1e-15);

    viewAzimuth = -(doublePi + 1e-8) + 0.01;
    send({{GLFW_KEY_RIGHT, 1}});
    EXPECT_NEAR(viewAzimuth, -(doublePi + 1e-8), 1e-15);
}

TEST_F(KeyTest, WireframeAndCullingTogglesReachOpenGL)
{
    ASSERT_EQ(polygonMode(), GL_FILL);
    ASSERT_FALSE(glIsEnabled(GL_CULL_FACE));

    // Each row gives one event and the state expected after it. The rows build on each other, so
    // their order matters: presses and repeats toggle with any modifier, and releases keep the
    // state of the row before.
    struct Step {
        int key, action, mods;
        GLint mode;
        bool culling;
    };
    // clang-format off
    const Step steps[] = {
        {GLFW_KEY_W, GLFW_PRESS, 0, GL_LINE, false},
        {GLFW_KEY_W, GLFW_REPEAT, 0, GL_FILL, false},
        {GLFW_KEY_W, GLFW_PRESS, GLFW_MOD_SHIFT, GL_LINE, false},
        {GLFW_KEY_W, GLFW_RELEASE, 0, GL_LINE, false},
        {GLFW_KEY_C, GLFW_PRESS, 0, GL_LINE, true},
        {GLFW_KEY_C, GLFW_RELEASE, 0, GL_LINE, true},
        {GLFW_KEY_C, GLFW_REPEAT, GLFW_MOD_CONTROL, GL_LINE, false},
        {GLFW_KEY_C, GLFW_REPEAT, 0, GL_LINE, true},
        {GLFW_KEY_W, GLFW_PRESS, GLFW_MOD_ALT, GL_FILL, true},
    };
    // clang-format on
    for (const Step& step : steps) {
        onKey(glFixtureWindow(), step.key, 0, step.action, step.mods);
        SCOPED_TRACE(::testing::Message()
                     << "key " << step.key << " action " << step.action << " mods " << step.mods);
        EXPECT_EQ(polygonMode(), step.mode);
        // The program's flag and the OpenGL state are checked together, because one could change
        // without the other.
        EXPECT_EQ(fillMode, step.mode == GL_FILL);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), step.culling ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(cullBackFaces, step.culling);
    }
    EXPECT_EQ(viewElevation, 0.0);
    EXPECT_EQ(viewAzimuth, 0.0);
}

TEST_F(KeyTest, QuitKeysSetTheCloseFlagAndNothingElse)
{
    struct Quit {
        int key, action, mods;
    };
    const Quit quits[] = {
        {GLFW_KEY_X, GLFW_PRESS, 0},
        {GLFW_KEY_X, GLFW_PRESS, GLFW_MOD_SHIFT},
        {GLFW_KEY_X, GLFW_PRESS, GLFW_MOD_CONTROL},
        {GLFW_KEY_ESCAPE, GLFW_PRESS, 0},
        {GLFW_KEY_ESCAPE, GLFW_REPEAT, 0},
    };
    for (const Quit& quit : quits) {
        SCOPED_TRACE(::testing::Message() << "key " << quit.key << " mods " << quit.mods);
        // Moves everything away from the start state first. Otherwise a quit key that also reset
        // the view or a mode would go unnoticed.
        send({{GLFW_KEY_UP, 7}, {GLFW_KEY_LEFT, 9}, {GLFW_KEY_W, 1}, {GLFW_KEY_C, 1}});
        Observed before = Observed::now();
        ASSERT_EQ(before.closeFlag, GLFW_FALSE);

        onKey(glFixtureWindow(), quit.key, 0, quit.action, quit.mods);
        EXPECT_EQ(glfwWindowShouldClose(glFixtureWindow()), GLFW_TRUE);
        Observed after = Observed::now();
        // The close flag is the one difference allowed, so it is evened out before the comparison
        // covers the rest.
        after.closeFlag = before.closeFlag;
        EXPECT_TRUE(after == before);
        // Needed before the next round: the close flag must be down again for the ASSERT above,
        // and W and C are toggles, so without a fresh start they would switch the modes back.
        restoreStartState();
    }

    // Runs with the close flag cleared by the last restore, so a release that set it would show.
    onKey(glFixtureWindow(), GLFW_KEY_X, 0, GLFW_RELEASE, 0);
    onKey(glFixtureWindow(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(glfwWindowShouldClose(glFixtureWindow()), GLFW_FALSE);
}

TEST_F(KeyTest, OtherKeysAndReleasesChangeNothing)
{
    // Starts from a turned view with culling on, so that an unwanted reset would be visible too.
    send({{GLFW_KEY_DOWN, 11}, {GLFW_KEY_RIGHT, 23}, {GLFW_KEY_C, 1}});
    Observed before = Observed::now();
    const int ignored[] = {GLFW_KEY_A, GLFW_KEY_Q,     GLFW_KEY_SPACE,  GLFW_KEY_F1,
                           GLFW_KEY_Z, GLFW_KEY_ENTER, GLFW_KEY_KP_4,   GLFW_KEY_LEFT_SHIFT,
                           GLFW_KEY_0, GLFW_KEY_F12,   GLFW_KEY_UNKNOWN};
    for (int key : ignored)
        for (int action : {GLFW_PRESS, GLFW_REPEAT, GLFW_RELEASE})
            onKey(glFixtureWindow(), key, 0, action, 0);
    // The keys that do act on a press. Here they are only released, with Shift held.
    const int acting[] = {GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_LEFT, GLFW_KEY_RIGHT, GLFW_KEY_R,
                          GLFW_KEY_W,  GLFW_KEY_C,    GLFW_KEY_X,    GLFW_KEY_ESCAPE};
    for (int key : acting)
        onKey(glFixtureWindow(), key, 0, GLFW_RELEASE, GLFW_MOD_SHIFT);
    EXPECT_TRUE(Observed::now() == before);
}

TEST_F(KeyTest, ResetRestoresTheStartViewAndKeepsTheModes)
{
    // 400 steps left make 4.0, which wraps to about -2.283, so the reset starts from an azimuth
    // that has gone round.
    send({{GLFW_KEY_UP, 60}, {GLFW_KEY_LEFT, 400}, {GLFW_KEY_W, 1}, {GLFW_KEY_C, 1}});
    // Makes sure the view really has turned, or the reset would have nothing to prove.
    ASSERT_NE(viewMatrix.entries[0], 1.0);
    onKey(glFixtureWindow(), GLFW_KEY_R, 0, GLFW_PRESS, 0);
    EXPECT_EQ(viewElevation, 0.0);
    EXPECT_EQ(viewAzimuth, 0.0);
    // No tolerance is needed: the cosine of 0 is exactly 1 and its sine exactly 0. Entries of -0.0
    // still pass, as their difference from 0.0 is zero.
    EXPECT_TRUE(viewMatrixIs(expectedViewMatrix(0, 0), 0.0));
    EXPECT_FALSE(fillMode);
    EXPECT_TRUE(cullBackFaces);
    EXPECT_EQ(polygonMode(), GL_LINE);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}
