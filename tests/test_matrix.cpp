// Matrix4 against the formulas of its operations, entry by entry and bit for
// bit. Expected matrices are computed here, in the order each formula sets out;
// this file is built without fused multiply-adds, like the module.
#include "math/LinearR4.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

// Builds expected matrices with local formula functions, runs Matrix4's operations on known
// entries, and compares the results by bits, or by value where the sign of a zero is free.
// matrixOf and entriesOf carry entries across by memcpy, so inputs with NaNs, infinities and
// signed zeros arrive intact. The formula functions take a variant argument: the stated order must
// match, while the alternatives must differ, which shows that the chosen numbers can tell the
// orders apart. The parameterized suites pair named cases with a shared test body. The last test
// counts allocations through the hooks set up first, using a flag and a counter that it alone
// switches and resets.
static_assert(sizeof(Matrix4) == 16 * sizeof(double), "sixteen doubles and nothing else");
// matrixOf, entriesOf and the memcmp checks copy and compare raw bytes, which is valid for a
// trivially copyable type. With the size fixed at sixteen doubles there is no padding, so memcmp
// sees entries and nothing else.
static_assert(std::is_trivially_copyable<Matrix4>::value, "a plain value");
static_assert(std::is_standard_layout<Matrix4>::value, "a plain value");

using Entries = std::array<double, 16>;

// Counts every allocation while `countAllocations` is set. operator new
// comes through malloc, so one hook sees both: the sanitizer's allocator hook
// where a sanitizer owns malloc, else malloc, calloc and realloc themselves.
static bool countAllocations = false;
// A plain int with no locking. The allocation test resets it between its self-check and the
// measured section, so a count left from the first cannot leak into the second.
static int allocationCalls = 0;

// Runs inside the allocator itself, so it must not allocate: a stream or string here would
// re-enter malloc and recurse.
static void countAllocation()
{
    if (countAllocations)
        ++allocationCalls;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TWINFACETS_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in its own nested #if because a preprocessor without __has_feature could
// not parse the call form, even behind a defined() check in the same condition.
#define TWINFACETS_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef TWINFACETS_SANITIZER_ALLOCATOR
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));

static void onSanitizerMalloc(const volatile void*, std::size_t)
{
    countAllocation();
}

// Frees are not counted; this fills the second argument of the installer.
static void onSanitizerFree(const volatile void*) {}

// The initializer exists for its side effect: it installs the hooks during static initialization,
// before main runs the tests. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] static const int allocationHookInstalled =
    __sanitizer_install_malloc_and_free_hooks(onSanitizerMalloc, onSanitizerFree);
#else
// The C library's own entry points. The replacements below must forward to these, since calling
// malloc from inside malloc would recurse without end.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

// Defining the global symbol replaces the library's malloc for the whole program. Blocks still
// come from the library's heap, so its free, which is not replaced, can release them.
extern "C" void* malloc(std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    return __libc_calloc(count, size);
}

// Counts the call even when the block could grow in place, so a resize in a measured section shows
// up as an allocation.
extern "C" void* realloc(void* p, std::size_t size) noexcept
{
    countAllocation();
    return __libc_realloc(p, size);
}
#endif

static const double quietNaN = std::numeric_limits<double>::quiet_NaN();
static const double infinity = std::numeric_limits<double>::infinity();

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN equal itself, neither of which ==
// does. memcpy reads the bits without breaking the aliasing rules.
static std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The overload for toFloatColumns' results; the argument type picks it, so a float is compared at
// its own width and is not widened first.
static std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Hexadecimal floating point is exact, so two values that differ in the last bit print
// differently: 0.5 gives 0x1p-1, with no decimal rounding to hide a mismatch.
static std::string hexOf(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// Writes the entries directly and not through a setter, so a test's starting matrix does not
// depend on the operations being tested.
static Matrix4 matrixOf(const Entries& entries)
{
    Matrix4 m;
    std::memcpy(m.entries, entries.data(), sizeof m.entries);
    return m;
}

static Entries entriesOf(const Matrix4& m)
{
    Entries entries;
    std::memcpy(entries.data(), m.entries, sizeof m.entries);
    return entries;
}

// Every entry the same bits, positions [first, last] only.
static ::testing::AssertionResult sameBits(const Entries& expected, const Matrix4& actual,
                                           int first = 0, int last = 15)
{
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool same = true;
    std::string report;
    // Both ends are included: 0 to 11 covers columns one to three and 12 to 15 covers column four.
    // The loop goes on after a mismatch, so one failure reports all differing positions in the
    // range.
    for (int k = first; k <= last; ++k) {
        if (bitsOf(expected[k]) != bitsOf(actual.entries[k])) {
            same = false;
            report += "\n  position " + std::to_string(k) + ": expected " + hexOf(expected[k]) +
                      " observed " + hexOf(actual.entries[k]);
        }
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "entries differ:" << report;
}

// Equal values, where the sign of a zero is not part of the contract.
static ::testing::AssertionResult sameValues(const Entries& expected, const Matrix4& actual)
{
    std::string report;
    for (int k = 0; k < 16; ++k) {
        // 0.0 and -0.0 pass as equal, but a NaN on either side counts as a difference, even
        // against the same NaN.
        if (!(expected[k] == actual.entries[k]))
            report += "\n  position " + std::to_string(k) + ": expected " + hexOf(expected[k]) +
                      " observed " + hexOf(actual.entries[k]);
    }
    if (report.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "entries differ:" << report;
}

// Distinct values at every position, specials included, so that any entry an
// operation should have set, or left alone, shows.
static Entries garbage()
{
    // NaNs and infinities are useful here because they survive most arithmetic: a setter that
    // scaled or added to an old entry, and did not overwrite it, would leave a NaN behind. The
    // signed zero and the subnormal reveal needless recomputation.
    return {quietNaN, -infinity, infinity, -0.0, 1e300, -1e-310,  7.5,       -2.25,
            quietNaN, 3.0,       1e-5,     -8.0, 42.0,  infinity, -quietNaN, 0.125};
}

static Entries identityEntries()
{
    Entries e{};
    // Entries are stored by columns, so row i, column j (from 0) sits at i + 4 * j and the
    // diagonal falls at steps of five.
    e[0] = e[5] = e[10] = e[15] = 1.0;
    return e;
}

// ---------------------------------------------------------------------------
// The formulas, written out as the operations are defined.

struct RotationArgs {
    // c and s are independent inputs: one case passes 0.6 and 0.9, which belong to no common
    // angle. The axis x, y, z may have any non-zero length, since the formula normalizes it.
    double c, s, x, y, z;
};

// stated gives the expected matrix. The others are mathematically equal but round differently, and
// serve as results that must not match.
enum class RotationVariant { stated, normSqFromRight, divideByLength, fused };

// Normalizes the axis, then fills the upper 3 x 3 block by columns. For axis (0, 0, 2), normSq is
// 4, k is 0.5 and uz is 1, so e[1] becomes s, e[4] becomes -s and e[10] becomes (1 - c) + c.
static Entries rotationFormula(const RotationArgs& a,
                               RotationVariant variant = RotationVariant::stated)
{
    double x = a.x, y = a.y, z = a.z, c = a.c, s = a.s;
    double normSq = (x * x + y * y) + z * z;
    if (variant == RotationVariant::normSqFromRight)
        normSq = x * x + (y * y + z * z);
    if (variant == RotationVariant::fused)
        normSq = std::fma(z, z, std::fma(y, y, x * x));
    // Multiplying by a rounded reciprocal rounds twice where x / length rounds once, so the last
    // bit of a component can differ. The divideByLength variant below overwrites ux, uy and uz to
    // show that.
    double k = 1.0 / std::sqrt(normSq);
    double ux = k * x, uy = k * y, uz = k * z;
    if (variant == RotationVariant::divideByLength) {
        double length = std::sqrt(normSq);
        ux = x / length;
        uy = y / length;
        uz = z / length;
    }
    double t = 1.0 - c;
    // t is multiplied in first, which fixes the rounding: e[1] uses (t * ux) * uy and e[4] uses (t
    // * uy) * ux, so their symmetric parts need not agree in the last bit. Regrouping these
    // products would change the expected bits.
    double qx = t * ux, qy = t * uy, qz = t * uz;
    Entries e{};
    // Here the product with qx, qy or qz enters the sum unrounded, while the s products are still
    // rounded first.
    if (variant == RotationVariant::fused) {
        e[0] = std::fma(qx, ux, c);
        e[1] = std::fma(qx, uy, s * uz);
        e[2] = std::fma(qx, uz, -(s * uy));
        e[4] = std::fma(qy, ux, -(s * uz));
        e[5] = std::fma(qy, uy, c);
        e[6] = std::fma(qy, uz, s * ux);
        e[8] = std::fma(qz, ux, s * uy);
        e[9] = std::fma(qz, uy, -(s * ux));
        e[10] = std::fma(qz, uz, c);
    } else {
        e[0] = qx * ux + c;
        e[1] = qx * uy + s * uz;
        e[2] = qx * uz - s * uy;
        e[4] = qy * ux - s * uz;
        e[5] = qy * uy + c;
        e[6] = qy * uz + s * ux;
        e[8] = qz * ux + s * uy;
        e[9] = qz * uy - s * ux;
        e[10] = qz * uz + c;
    }
    e[15] = 1.0;
    return e;
}

struct OrthoArgs {
    // No ordering is required: the mirrored case has left above right and nearZ above farZ. The
    // two values of a pair must differ, because the formula divides by their difference.
    double left, right, bottom, top, nearZ, farZ;
};

// The box, for the test names that ctest shows.
static void PrintTo(const OrthoArgs& c, std::ostream* os)
{
    *os << "(" << c.left << ", " << c.right << ", " << c.bottom << ", " << c.top << ", " << c.nearZ
        << ", " << c.farZ << ")";
}

static Entries orthographicFormula(const OrthoArgs& a)
{
    double rx = 1.0 / (a.left - a.right);
    double ry = 1.0 / (a.bottom - a.top);
    double rz = 1.0 / (a.nearZ - a.farZ);
    Entries e{};
    e[0] = -2.0 * rx;
    e[5] = -2.0 * ry;
    e[10] = 2.0 * rz;
    e[12] = (a.right + a.left) * rx;
    e[13] = (a.top + a.bottom) * ry;
    e[14] = (a.farZ + a.nearZ) * rz;
    e[15] = 1.0;
    return e;
}

// Ways of adding the same four products. Floating-point addition is not associative, so each order
// can end on other bits.
enum class SumVariant { stated, fromRight, pairwise, lastFirst, fused };

// Four products summed as the variant says; the stated order is
// ((p1 + p2) + p3) + p4.
static double sumOfProducts(const double m[4], const double a[4], SumVariant variant)
{
    double p[4] = {m[0] * a[0], m[1] * a[1], m[2] * a[2], m[3] * a[3]};
    switch (variant) {
    case SumVariant::stated:
        return ((p[0] + p[1]) + p[2]) + p[3];
    case SumVariant::fromRight:
        return p[0] + (p[1] + (p[2] + p[3]));
    case SumVariant::pairwise:
        return (p[0] + p[1]) + (p[2] + p[3]);
    case SumVariant::lastFirst:
        return ((p[3] + p[0]) + p[1]) + p[2];
    case SumVariant::fused:
        // Starts from the rounded first product and folds in the other three unrounded, so it
        // reads m and a again and takes only p[0] from the array.
        return std::fma(m[3], a[3], std::fma(m[2], a[2], std::fma(m[1], a[1], p[0])));
    }
    // Not reached for the enumerators above; it gives the function a return value on the path
    // after the switch.
    return 0.0;
}

// (i, j) of M x A, rows and columns from 0 here.
static Entries productFormula(const Entries& m, const Entries& a,
                              SumVariant variant = SumVariant::stated)
{
    Entries e{};
    for (int i = 0; i < 4; ++i) {
        // Columns are contiguous, so a row is gathered with a stride of four, while column j of A
        // can be passed as a pointer to its first entry.
        double row[4] = {m[i], m[i + 4], m[i + 8], m[i + 12]};
        for (int j = 0; j < 4; ++j)
            e[i + 4 * j] = sumOfProducts(row, &a[4 * j], variant);
    }
    return e;
}

// Multiplying by a translation changes column four alone, so the first twelve entries are copied,
// not recomputed. The fourth factor is 1, which brings in the old column four exactly.
static Entries translationFormula(const Entries& m, double tx, double ty, double tz,
                                  SumVariant variant = SumVariant::stated)
{
    Entries e = m;
    double t[4] = {tx, ty, tz, 1.0};
    for (int i = 0; i < 4; ++i) {
        double row[4] = {m[i], m[i + 4], m[i + 8], m[i + 12]};
        e[i + 12] = sumOfProducts(row, t, variant);
    }
    return e;
}

// ---------------------------------------------------------------------------
// A plain value.

TEST(Matrix4Value, CreatedWithoutValuesHoldsSixteenPositiveZeros)
{
    // Filling the storage with a non-zero byte pattern first means that zeros can come only from
    // the constructor, not from memory that happened to be clear. alignas is needed because a char
    // array has no alignment of its own for doubles.
    alignas(Matrix4) unsigned char storage[sizeof(Matrix4)];
    std::memset(storage, 0xAB, sizeof storage);
    Matrix4* m = new (storage) Matrix4;
    EXPECT_TRUE(sameBits(Entries{}, *m));
}

// The entries include NaNs, so the comparison goes by bytes; with == a faithful copy would fail.
TEST(Matrix4Value, CopyAndAssignmentCarryAllSixteenEntries)
{
    Matrix4 original = matrixOf(garbage());
    Matrix4 copied(original);
    Matrix4 assigned;
    assigned = original;
    EXPECT_EQ(0, std::memcmp(&original, &copied, sizeof original));
    EXPECT_EQ(0, std::memcmp(&original, &assigned, sizeof original));
}

// ---------------------------------------------------------------------------
// The four setters: the formula, whatever the matrix held before.

struct SetterCase {
    // Also becomes the test name suffix, so it must be unique within the suite and made of
    // characters valid in an identifier.
    const char* name;
    // Performs the setter call under test; its arguments are bound inside, so one test body serves
    // setters with different signatures.
    std::function<void(Matrix4&)> set;
    Entries expected;
};

// The case's name, for the test names that ctest shows.
static void PrintTo(const SetterCase& c, std::ostream* os)
{
    *os << c.name;
}

// Chosen so that other orders of the same arithmetic give other bits.
static const RotationArgs arbitraryRotation = {std::cos(0.7), std::sin(0.7), 0.1, -0.2, 2.9};
// Centred on the origin, so the three sums for column four are exactly zero; offCentreBox makes
// them non-zero.
static const OrthoArgs startupBox = {-3.6, 3.6, -2.7, 2.7, -3.0, 3.0};
static const OrthoArgs offCentreBox = {-1.0, 3.0, 0.5, 2.25, 0.1, 100.0};

static Entries zeroEntries()
{
    return Entries{};
}

// The lambda captures the arguments by value because the case outlives this call. The same
// arguments feed the setter and the formula, so the two cannot drift apart.
static SetterCase rotationCase(const char* name, RotationArgs a)
{
    return {name, [a](Matrix4& m) { m.setRotation(a.c, a.s, a.x, a.y, a.z); }, rotationFormula(a)};
}

static SetterCase orthographicCase(const char* name, OrthoArgs a)
{
    return {
        name,
        [a](Matrix4& m) { m.setOrthographic(a.left, a.right, a.bottom, a.top, a.nearZ, a.farZ); },
        orthographicFormula(a)};
}

class SetterFormula : public ::testing::TestWithParam<SetterCase> {};

// Two starting states separate two kinds of failure: an entry the setter forgets to clear passes
// from zeros but fails from garbage, whereas a wrong formula fails from both.
TEST_P(SetterFormula, GivesFormulaWhateverTheMatrixHeld)
{
    const SetterCase& c = GetParam();
    Matrix4 fromZero;
    c.set(fromZero);
    EXPECT_TRUE(sameBits(c.expected, fromZero)) << "starting from zeros";

    Matrix4 fromGarbage = matrixOf(garbage());
    c.set(fromGarbage);
    EXPECT_TRUE(sameBits(c.expected, fromGarbage)) << "starting from NaNs, infinities and others";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Matrix4, SetterFormula, ::testing::Values(
    SetterCase{"Zero", [](Matrix4& m) { m.setZero(); }, zeroEntries()},
    SetterCase{"Identity", [](Matrix4& m) { m.setIdentity(); }, identityEntries()},
    rotationCase("RotationAboutArbitraryAxis", arbitraryRotation),
    rotationCase("RotationWithUnmatchedCosineAndSine", {0.6, 0.9, 2.0, -1.0, 0.5}),
    rotationCase("RotationAboutNegativeZ", {std::cos(2.0), std::sin(2.0), 0.0, 0.0, -3.0}),
    rotationCase("RotationByNegativeAngle", {std::cos(-1.1), std::sin(-1.1), -0.3, 0.4, 0.0}),
    orthographicCase("OrthographicStartupBox", startupBox),
    orthographicCase("OrthographicOffCentreBox", offCentreBox),
    orthographicCase("OrthographicMirroredBox", {5.0, -2.0, 4.0, -7.5, 10.0, -0.25})),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// setRotation.

TEST(Matrix4Rotation, ArbitraryAxisFollowsStatedOrderNotAnAlternative)
{
    // The negative checks guard the test data: if an alternative order gave the same bits, the
    // positive check above them could not tell which order setRotation follows.
    const RotationArgs& a = arbitraryRotation;
    Matrix4 m;
    m.setRotation(a.c, a.s, a.x, a.y, a.z);
    EXPECT_TRUE(sameBits(rotationFormula(a), m));
    // The case is chosen so that each of these gives other bits.
    EXPECT_FALSE(sameBits(rotationFormula(a, RotationVariant::normSqFromRight), m))
        << "normSq summed from the right";
    EXPECT_FALSE(sameBits(rotationFormula(a, RotationVariant::divideByLength), m))
        << "components divided by the length instead of multiplied by its reciprocal";
    EXPECT_FALSE(sameBits(rotationFormula(a, RotationVariant::fused), m)) << "fused multiply-adds";
}

// The parameter is an angle in radians, shared by the two tests below.
class RotationAboutCoordinateAxis : public ::testing::TestWithParam<double> {};

// With ux = 1 and uy = uz = 0, the terms that keep s are those multiplied by ux: +s at position 6
// and -s at position 9.
TEST_P(RotationAboutCoordinateAxis, XAxisTurnsTheYZPlane)
{
    double c = std::cos(GetParam()), s = std::sin(GetParam());
    Matrix4 m;
    m.setRotation(c, s, 1.0, 0.0, 0.0);
    // 1 up to the rounding of (1 - cos) + cos, which the formula keeps.
    double x11 = (1.0 - c) + c;
    // clang-format off
    Entries expected = {x11, 0.0, 0.0, 0.0,
                        0.0, c,   s,   0.0,
                        0.0, -s,  c,   0.0,
                        0.0, 0.0, 0.0, 1.0};
    // clang-format on
    EXPECT_TRUE(sameValues(expected, m));
}

// Here uy = 1 puts -s at position 2 and +s at position 8, the opposite arrangement to the X axis.
TEST_P(RotationAboutCoordinateAxis, YAxisTurnsTheZXPlane)
{
    double c = std::cos(GetParam()), s = std::sin(GetParam());
    Matrix4 m;
    m.setRotation(c, s, 0.0, 1.0, 0.0);
    double y22 = (1.0 - c) + c;
    // clang-format off
    Entries expected = {c,   0.0, -s,  0.0,
                        0.0, y22, 0.0, 0.0,
                        s,   0.0, c,   0.0,
                        0.0, 0.0, 0.0, 1.0};
    // clang-format on
    EXPECT_TRUE(sameValues(expected, m));
}

// The angle nearest pi is worth having because its sine is a tiny non-zero number, about 1.2e-16,
// which has to appear in the result.
INSTANTIATE_TEST_SUITE_P(Matrix4, RotationAboutCoordinateAxis,
                         ::testing::Values(0.3, -1.2, 2.5, 3.141592653589793, 0.01));

class RotationByZeroAngle : public ::testing::TestWithParam<std::array<double, 3>> {};

// With c = 1 and s = 0, t is 0 and the axis drops out. Values are compared, not bits, because a
// zero can come out negative: for axis (0, 0, -1), position 2 is 0 * -1 - 0, which is -0.0.
TEST_P(RotationByZeroAngle, IsTheIdentityForAnyAxis)
{
    const std::array<double, 3>& axis = GetParam();
    Matrix4 m = matrixOf(garbage());
    m.setRotation(1.0, 0.0, axis[0], axis[1], axis[2]);
    EXPECT_TRUE(sameValues(identityEntries(), m));
}

INSTANTIATE_TEST_SUITE_P(Matrix4, RotationByZeroAngle,
                         ::testing::Values(std::array<double, 3>{1.0, 0.0, 0.0},
                                           std::array<double, 3>{0.0, 1.0, 0.0},
                                           std::array<double, 3>{0.0, 0.0, -1.0},
                                           std::array<double, 3>{0.1, -0.8, 1.2},
                                           std::array<double, 3>{-3.0, 4.0, 12.0}));

struct AxisLengthCase {
    const char* name;
    std::array<double, 3> axis;
    double scale; // a power of two, so that the unit axis comes out the same bits
};

// The case's name, for the test names that ctest shows.
static void PrintTo(const AxisLengthCase& c, std::ostream* os)
{
    *os << c.name;
}

class RotationAxisLength : public ::testing::TestWithParam<AxisLengthCase> {};

// Scaling by a power of two changes exponents only: normSq grows by scale squared, its root by
// scale, and k shrinks by scale, all exactly while nothing overflows or underflows. For the z axis
// at 0.25, normSq is 0.0625, k is 4 and uz is again 1. Another factor, such as 3, could change the
// last bits.
TEST_P(RotationAxisLength, DoesNotChangeTheMatrix)
{
    const AxisLengthCase& c = GetParam();
    double cosTheta = std::cos(0.9), sinTheta = std::sin(0.9);
    Matrix4 unscaled;
    unscaled.setRotation(cosTheta, sinTheta, c.axis[0], c.axis[1], c.axis[2]);
    Matrix4 scaled;
    scaled.setRotation(cosTheta, sinTheta, c.scale * c.axis[0], c.scale * c.axis[1],
                       c.scale * c.axis[2]);
    EXPECT_TRUE(sameBits(entriesOf(unscaled), scaled));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Matrix4, RotationAxisLength, ::testing::Values(
    AxisLengthCase{"YAxisTwiceAsLong", {0.0, 1.0, 0.0}, 2.0},
    AxisLengthCase{"ZAxisAQuarterAsLong", {0.0, 0.0, 1.0}, 0.25},
    AxisLengthCase{"ArbitraryAxisEightTimesAsLong", {0.1, -0.8, 1.2}, 8.0},
    AxisLengthCase{"ArbitraryAxisHalfAsLong", {2.0, -1.0, 0.5}, 0.5}),
    [](const ::testing::TestParamInfo<AxisLengthCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Matrix4Rotation, AxisOfLengthTwoMatchesUnitAxisExactly)
{
    Matrix4 unit;
    unit.setRotation(std::cos(0.4), std::sin(0.4), 0.0, 1.0, 0.0);
    Matrix4 doubled;
    // normSq is 4, k is 0.5 and uy is exactly 1, the same component that the unit axis gives.
    doubled.setRotation(std::cos(0.4), std::sin(0.4), 0.0, 2.0, 0.0);
    EXPECT_TRUE(sameBits(entriesOf(unit), doubled));
}

struct DegenerateAxisCase {
    const char* name;
    double x, y, z;
};

// The case's name, for the test names that ctest shows.
static void PrintTo(const DegenerateAxisCase& c, std::ostream* os)
{
    *os << c.name;
}

// The DeathTest ending makes GoogleTest run this suite ahead of the ordinary ones.
class RotationDegenerateAxisDeathTest : public ::testing::TestWithParam<DegenerateAxisCase> {};

TEST_P(RotationDegenerateAxisDeathTest, EndsTheProcessNamingTheCheck)
{
    const DegenerateAxisCase& c = GetParam();
    // The statement runs in a child process. If setRotation returned, exit(0) would end the child
    // normally and the expectation would fail, as it requires SIGABRT and the text of the check on
    // stderr. NaN axes take the same path as zero ones because a comparison NaN > 0.0 is false.
    EXPECT_EXIT(
        {
            Matrix4 m;
            m.setRotation(0.5, 0.5, c.x, c.y, c.z);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "LinearR4.*normSq > 0\\.0");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Matrix4, RotationDegenerateAxisDeathTest, ::testing::Values(
    DegenerateAxisCase{"ZeroAxis", 0.0, 0.0, 0.0},
    DegenerateAxisCase{"NegativeZeroAxis", -0.0, 0.0, -0.0},
    DegenerateAxisCase{"NaNInX", quietNaN, 1.0, 0.0},
    DegenerateAxisCase{"NaNInY", 0.0, quietNaN, 0.0},
    DegenerateAxisCase{"NaNInZ", 1.0, 1.0, quietNaN}),
    [](const ::testing::TestParamInfo<DegenerateAxisCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// multiplyRight.

static Entries rotationEntries(double c, double s, double x, double y, double z)
{
    // Entries come from setRotation, not from rotationFormula, so tests using this helper start
    // from a matrix that the module itself produced.
    Matrix4 m;
    m.setRotation(c, s, x, y, z);
    return entriesOf(m);
}

// The operand acts first. The y turn sends the first axis to minus the third, and the x turn sends
// that to the second, hence 1 at position 1. In the opposite order, position 2 would hold -1, so
// the test tells M x A from A x M.
TEST(Matrix4Product, QuarterTurnsComposeAsThisTimesOperand)
{
    Matrix4 m = matrixOf(rotationEntries(0.0, 1.0, 1.0, 0.0, 0.0));
    Matrix4 a = matrixOf(rotationEntries(0.0, 1.0, 0.0, 1.0, 0.0));
    m.multiplyRight(a);
    Entries expected{};
    expected[8] = 1.0;  // (1,3)
    expected[1] = 1.0;  // (2,1)
    expected[6] = 1.0;  // (3,2)
    expected[15] = 1.0; // (4,4)
    EXPECT_TRUE(sameValues(expected, m));
}

// Row 1 of M times column 1 of A cancels a large term: only the stated
// order of the sums gives the stated bits.
static Entries cancellingLeft()
{
    // clang-format off
    return {0.1,  -2.0, 0.75,   1e-3,
            0.1,   3.5, -1.25,  0.0,
            0.1,   0.3, 1.0 / 3, 0.0,
            0.1,  -7.0, 0.6,    1.0};
    // clang-format on
}

// Against a row of 0.1s, column one gives products 0.01, 1e15, 0.07 and 0.09. Doubles near 1e15
// lie 0.125 apart, so the stated order steps through 1e15 and 1e15 + 0.125 to 1e15 + 0.25, whereas
// summing from the right stops at 1e15 + 0.125.
static Entries cancellingRight()
{
    // clang-format off
    return {0.1,  1e16, 0.7,  0.9,
            -0.4, 0.55, 2.0,  0.0,
            1.5,  -0.2, 0.35, 0.0,
            0.25, 0.125, -3.0, 1.0};
    // clang-format on
}

// The expected product is computed from fresh copies, so an in-place multiplication that read
// entries it had already overwritten would fail as well. The last check swaps the operands to rule
// out A x M.
TEST(Matrix4Product, SumsFollowStatedOrderFromOldEntries)
{
    Matrix4 m = matrixOf(cancellingLeft());
    Matrix4 a = matrixOf(cancellingRight());
    m.multiplyRight(a);
    EXPECT_TRUE(sameBits(productFormula(cancellingLeft(), cancellingRight()), m));
    EXPECT_FALSE(
        sameBits(productFormula(cancellingLeft(), cancellingRight(), SumVariant::fromRight), m))
        << "summed from the right";
    EXPECT_FALSE(
        sameBits(productFormula(cancellingLeft(), cancellingRight(), SumVariant::pairwise), m))
        << "summed in pairs";
    EXPECT_FALSE(
        sameBits(productFormula(cancellingLeft(), cancellingRight(), SumVariant::lastFirst), m))
        << "column 4 added first";
    EXPECT_FALSE(
        sameBits(productFormula(cancellingLeft(), cancellingRight(), SumVariant::fused), m))
        << "fused multiply-adds";
    EXPECT_FALSE(sameBits(productFormula(cancellingRight(), cancellingLeft()), m)) << "A x M";
}

// The operand holds NaNs, so its before and after states are compared by bytes. The values left in
// m do not matter here.
TEST(Matrix4Product, LeavesOperandUnchanged)
{
    Matrix4 m = matrixOf(cancellingLeft());
    Matrix4 a = matrixOf(garbage());
    Matrix4 before = a;
    m.multiplyRight(a);
    EXPECT_EQ(0, std::memcmp(&before, &a, sizeof a));
}

// Exact bits hold because the matrix is finite and has no negative zeros. An infinity times the
// identity's 0 would give NaN, and -0.0 plus 0.0 would come out as 0.0.
TEST(Matrix4Product, IdentityOperandLeavesFiniteMatrixUnchanged)
{
    Matrix4 m = matrixOf(cancellingRight());
    Matrix4 identity = matrixOf(identityEntries());
    m.multiplyRight(identity);
    EXPECT_TRUE(sameBits(cancellingRight(), m));
}

// ---------------------------------------------------------------------------
// multiplyTranslation and multiplyScale.

struct TranslationCase {
    const char* name;
    Entries m;
    double tx, ty, tz;
};

// The case's name, for the test names that ctest shows.
static void PrintTo(const TranslationCase& c, std::ostream* os)
{
    *os << c.name;
}

class Translation : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(Translation, ChangesOnlyColumnFourByFormula)
{
    const TranslationCase& c = GetParam();
    Matrix4 m = matrixOf(c.m);
    m.multiplyTranslation(c.tx, c.ty, c.tz);
    // The bit comparison catches a full matrix product used in place of a column update: adding
    // zero products would turn an old -0.0 into 0.0.
    EXPECT_TRUE(sameBits(c.m, m, 0, 11)) << "positions 0 to 11 must stay as they were";
    // Position 15 is part of the check. In the projective case the bottom row starts with 1e-3, so
    // tx = 1e16 takes that entry to about 1e13 + 1, and assuming it stays 1 would fail.
    EXPECT_TRUE(sameBits(translationFormula(c.m, c.tx, c.ty, c.tz), m, 12, 15));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Matrix4, Translation, ::testing::Values(
    TranslationCase{"OfIdentity", identityEntries(), -1.5, 0.25, 3.0},
    TranslationCase{"OfRotation", rotationEntries(std::cos(0.7), std::sin(0.7), 0.1, -0.8, 1.2), 0.3, -2.0, 1.7},
    TranslationCase{"OfProjectiveMatrix", cancellingLeft(), 1e16, -0.1, 0.7},
    TranslationCase{"KeepsZeroSignsAndSubnormals",
                    {-0.0, 1e-310, -0.0, 0.0, 2.0, -0.0, 5e-324, 0.0, -1e-308, 0.0, 3.0, -0.0,
                     0.5, 0.5, 0.5, 1.0}, 2.0, 3.0, 4.0}),
    [](const ::testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Matrix4Translation, SumsFollowStatedOrder)
{
    // Row 1 of M with the translation cancels a large term.
    Entries start = cancellingLeft();
    Matrix4 m = matrixOf(start);
    // Row one is all 0.1, so the products are 0.01, 1e15, -1e15 and 0.1. In the stated order the
    // 0.01 is absorbed, the large terms cancel and 0.1 remains. In pairs, -1e15 + 0.1 rounds to
    // -1e15 + 0.125 and the sum is 0.125.
    const double tx = 0.1, ty = 1e16, tz = -1e16;
    m.multiplyTranslation(tx, ty, tz);
    EXPECT_TRUE(sameBits(translationFormula(start, tx, ty, tz), m));
    EXPECT_FALSE(sameBits(translationFormula(start, tx, ty, tz, SumVariant::fromRight), m))
        << "summed from the right";
    EXPECT_FALSE(sameBits(translationFormula(start, tx, ty, tz, SumVariant::pairwise), m))
        << "summed in pairs";
    EXPECT_FALSE(sameBits(translationFormula(start, tx, ty, tz, SumVariant::lastFirst), m))
        << "old column 4 added first";
    EXPECT_FALSE(sameBits(translationFormula(start, tx, ty, tz, SumVariant::fused), m))
        << "fused multiply-adds";
}

struct ScaleCase {
    const char* name;
    Entries m;
    double s;
};

// The case's name, for the test names that ctest shows.
static void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class Scale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, MultipliesColumnsOneToThreeOnly)
{
    const ScaleCase& c = GetParam();
    Matrix4 m = matrixOf(c.m);
    m.multiplyScale(c.s);
    Entries expected = c.m;
    // The expected value is a single rounded multiplication per entry. With the factor 1e-310, an
    // entry of 0.1 becomes about 1e-311, a subnormal, so arithmetic that flushed such values to
    // zero would fail here.
    for (int k = 0; k < 12; ++k)
        expected[k] = c.m[k] * c.s;
    EXPECT_TRUE(sameBits(expected, m, 0, 11));
    EXPECT_TRUE(sameBits(c.m, m, 12, 15)) << "positions 12 to 15 must stay as they were";
}

// Puts values in column four that betray any touch: -0.0 loses its sign when multiplied by -3 or
// added to 0.0, and -infinity changes sign. The matrix is taken by value, so the caller's entries
// stay as they are.
static Entries withSpecialsInColumnFour(Entries m)
{
    m[12] = quietNaN;
    m[13] = -0.0;
    m[14] = -infinity;
    m[15] = 1e-310;
    return m;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Matrix4, Scale, ::testing::Values(
    ScaleCase{"ByHalf", identityEntries(), 0.5},
    ScaleCase{"ByInexactFactor", cancellingRight(), 0.1},
    ScaleCase{"ByNegativeFactor", withSpecialsInColumnFour(cancellingLeft()), -3.0},
    ScaleCase{"IntoSubnormals", withSpecialsInColumnFour(cancellingRight()), 1e-310}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Matrix4Translation, ThenScaleMapsPointScaledThenShifted)
{
    Matrix4 m;
    m.setIdentity();
    m.multiplyTranslation(-1.5, 0.0, 0.0);
    m.multiplyScale(0.5);
    // The scale is applied on the right and leaves column four alone, so the shift stays -1.5. Had
    // the scale come first in the product, the shift would be -0.75.
    Entries expected{};
    expected[0] = expected[5] = expected[10] = 0.5;
    expected[12] = -1.5;
    expected[15] = 1.0;
    EXPECT_TRUE(sameValues(expected, m));

    double p[4] = {1.0, 0.0, 0.0, 1.0};
    double mapped[4];
    for (int i = 0; i < 4; ++i)
        mapped[i] = ((m.entries[i] * p[0] + m.entries[i + 4] * p[1]) + m.entries[i + 8] * p[2]) +
                    m.entries[i + 12] * p[3];
    // Exact comparison is sound because 0.5, 1 and -1.5 are exact in binary: 0.5 * 1 - 1.5 is
    // exactly -1.
    EXPECT_EQ(-1.0, mapped[0]);
    EXPECT_EQ(0.0, mapped[1]);
    EXPECT_EQ(0.0, mapped[2]);
    EXPECT_EQ(1.0, mapped[3]);
}

// ---------------------------------------------------------------------------
// setOrthographic.

TEST(Matrix4Orthographic, StartupBoxHasDepthScaleNearestMinusOneThird)
{
    Matrix4 m;
    m.setOrthographic(-3.6, 3.6, -2.7, 2.7, -3.0, 3.0);
    // rz is 1 / -6 rounded once, and doubling it is exact, so the result has the very bits of
    // -1/3.
    EXPECT_EQ(bitsOf(-1.0 / 3.0), bitsOf(m.entries[10]));
    // EXPECT_EQ accepts either zero here. The sum 3.6 + -3.6 is 0.0, and multiplying it by a
    // negative reciprocal gives -0.0.
    EXPECT_EQ(0.0, m.entries[12]);
    EXPECT_EQ(0.0, m.entries[13]);
    EXPECT_EQ(0.0, m.entries[14]);
    // The operation rounds a reciprocal and doubles it, while 2.0 / 7.2 divides directly, so a
    // last-bit difference is allowed. Doubles in this range are about 5.6e-17 apart, so 1e-16
    // admits one step but not two.
    EXPECT_NEAR(2.0 / 7.2, m.entries[0], 1e-16);
    EXPECT_NEAR(2.0 / 5.4, m.entries[5], 1e-16);
    EXPECT_EQ(1.0, m.entries[15]);
}

class OrthographicCorners : public ::testing::TestWithParam<OrthoArgs> {};

// glOrtho's mapping, independent of how the entries are formed.
TEST_P(OrthographicCorners, MapBoxOntoUnitCube)
{
    const OrthoArgs& a = GetParam();
    Matrix4 m;
    m.setOrthographic(a.left, a.right, a.bottom, a.top, a.nearZ, a.farZ);
    struct Corner {
        double x, y, z, nx, ny, nz;
    };
    // nearZ and farZ are distances along the negative z axis, so the near plane lies at z = -nearZ
    // and maps to -1. The four corners take both ends of each coordinate, which is enough to
    // expose a wrong scale, shift or sign.
    Corner corners[] = {{a.left, a.bottom, -a.nearZ, -1, -1, -1},
                        {a.right, a.top, -a.farZ, 1, 1, 1},
                        {a.right, a.bottom, -a.nearZ, 1, -1, -1},
                        {a.left, a.top, -a.farZ, -1, 1, 1}};
    for (const Corner& c : corners) {
        double p[4] = {c.x, c.y, c.z, 1.0};
        double q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = ((m.entries[i] * p[0] + m.entries[i + 4] * p[1]) + m.entries[i + 8] * p[2]) +
                   m.entries[i + 12] * p[3];
        EXPECT_NEAR(c.nx, q[0], 1e-12) << "corner (" << c.x << ", " << c.y << ", " << c.z << ")";
        EXPECT_NEAR(c.ny, q[1], 1e-12) << "corner (" << c.x << ", " << c.y << ", " << c.z << ")";
        EXPECT_NEAR(c.nz, q[2], 1e-12) << "corner (" << c.x << ", " << c.y << ", " << c.z << ")";
        // Exact, unlike the other three, since the bottom row is 0, 0, 0, 1.
        EXPECT_EQ(1.0, q[3]);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix4, OrthographicCorners,
                         ::testing::Values(startupBox, offCentreBox,
                                           OrthoArgs{5.0, -2.0, 4.0, -7.5, 10.0, -0.25}));

// ---------------------------------------------------------------------------
// toFloatColumns.

struct FloatCase {
    const char* what;
    double entry;
    float expected;
};

TEST(Matrix4Floats, RoundEachEntryToNearestFloatInColumnOrder)
{
    // Results assume rounding to nearest, ties to even. 1 + 2^-24 lies midway between 1 and 1 +
    // 2^-23 and goes down to 1, while 1 + 3 * 2^-24 goes up to 1 + 2^-22. The tie just past
    // FLT_MAX goes to infinity. Near 123456789 floats are 8 apart, so 123456792, at distance 3,
    // beats 123456784, at distance 5.
    const float floatInf = std::numeric_limits<float>::infinity();
    // clang-format off
    const FloatCase cases[16] = {
        {"one", 1.0, 1.0f},
        {"zero", 0.0, 0.0f},
        {"negative zero", -0.0, -0.0f},
        {"0.1, nearest float", 0.1, 0.1f},
        {"1e300, beyond range", 1e300, floatInf},
        {"-1e300, beyond range", -1e300, -floatInf},
        {"1e-40, subnormal float", 1e-40, 1e-40f},
        {"1e-50, too small", 1e-50, 0.0f},
        {"-1e-50, too small", -1e-50, -0.0f},
        {"1 + 2^-24, tie to even below", 1.0 + 0x1p-24, 1.0f},
        {"1 + 3 * 2^-24, tie to even above", 1.0 + 0x3p-24, 1.0f + 0x1p-22f},
        {"largest float", static_cast<double>(FLT_MAX), FLT_MAX},
        {"half a step past the largest float", 0x1.ffffffp127, floatInf},
        {"-2.5", -2.5, -2.5f},
        {"123456789, nearest of step 8", 123456789.0, 123456792.0f},
        {"-1/3", -1.0 / 3.0, -0x1.555556p-2f},
    };
    // clang-format on
    Matrix4 m;
    for (int k = 0; k < 16; ++k)
        m.entries[k] = cases[k].entry;
    Matrix4 before = m;
    float destination[16];
    // No expected value is NaN, so a slot that toFloatColumns failed to write would show as a
    // mismatch.
    std::fill(destination, destination + 16, std::numeric_limits<float>::quiet_NaN());

    float* result = m.toFloatColumns(destination);

    EXPECT_EQ(destination, result);
    EXPECT_EQ(0, std::memcmp(&before, &m, sizeof m)) << "the matrix must not change";
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(bitsOf(cases[k].expected), bitsOf(destination[k]))
            << "position " << k << " (" << cases[k].what << "): expected " << cases[k].expected
            << " observed " << destination[k];
    // Position 6 holds 1e-40, below the smallest normal float of about 1.2e-38. A conversion that
    // flushed it to zero would classify as FP_ZERO.
    EXPECT_EQ(FP_SUBNORMAL, std::fpclassify(destination[6]));
}

TEST(Matrix4Floats, IdentityBecomesFloatIdentity)
{
    Matrix4 m;
    m.setIdentity();
    float destination[16];
    // A filler that is neither 0 nor 1, so unwritten slots cannot pass for parts of the identity.
    std::fill(destination, destination + 16, -7.0f);
    m.toFloatColumns(destination);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(bitsOf(expected[k]), bitsOf(destination[k])) << "position " << k;
}

// ---------------------------------------------------------------------------
// Held by value and worked in place.

TEST(Matrix4Memory, OperationsAllocateNothing)
{
    // The hook sees an allocation when there is one, from malloc and from new.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    // Calling through volatile pointers forces real calls; the compiler could otherwise drop an
    // allocation whose block is merely freed.
    void* (*volatile allocateNew)(std::size_t) = ::operator new;
    countAllocations = true;
    void* a = allocate(16);
    void* b = allocateNew(16);
    countAllocations = false;
    std::free(a);
    ::operator delete(b);
    // Proves that the hook works before its silence is trusted: one count from malloc and one from
    // operator new. ASSERT ends the test if not, because a later count of zero would then mean
    // nothing.
    ASSERT_EQ(2, allocationCalls);
    allocationCalls = 0;

    Matrix4 m;
    Matrix4 rotation;
    float destination[16];
    // Between this line and the one that clears the flag, only matrix operations and a copy may
    // run. A GoogleTest check inside the window could allocate and be counted, so the comparison
    // waits until counting is off.
    countAllocations = true;
    m.setZero();
    m.setIdentity();
    rotation.setRotation(std::cos(0.3), std::sin(0.3), 0.1, -0.8, 1.2);
    m.setRotation(std::cos(0.2), std::sin(0.2), 1.0, 0.0, 0.0);
    m.multiplyRight(rotation);
    m.multiplyTranslation(1.0, 2.0, 3.0);
    m.multiplyScale(0.5);
    Matrix4 copy = m;
    copy.setOrthographic(-3.6, 3.6, -2.7, 2.7, -3.0, 3.0);
    copy.toFloatColumns(destination);
    m.toFloatColumns(matrixFloatBuffer);
    countAllocations = false;

    EXPECT_EQ(0, allocationCalls);
}
