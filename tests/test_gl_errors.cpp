// The OpenGL error report on a real context. Errors are raised by real calls
// wherever a driver can be made to raise them; glGetError is wrapped at link
// time (-Wl,--wrap=glGetError) so that a test can also hand the report codes
// that no driver produces, and see which codes glGetError gave it.
#include "app/GlErrorReport.h"
#include "gl_fixture.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// With --wrap the linker sends calls of glGetError to __wrap_glGetError and binds this name to the
// real function. Calling it directly bypasses both the script and the record.
extern "C" GLenum __real_glGetError(void);

static std::deque<GLenum> scriptedCodes; // handed out before the driver's own
// Every code the wrapper gave out, including the closing GL_NO_ERROR, so its size is also the
// number of calls made.
static std::vector<GLenum> returnedCodes;

// Serves scripted codes first and turns to the driver once they run out. A script therefore needs
// no GL_NO_ERROR of its own: the driver's ends the report, provided no real error is pending.
extern "C" GLenum __wrap_glGetError(void)
{
    GLenum code;
    if (!scriptedCodes.empty()) {
        code = scriptedCodes.front();
        scriptedCodes.pop_front();
    } else {
        code = __real_glGetError();
    }
    returnedCodes.push_back(code);
    return code;
}

// The tests' own table of names, kept apart from glErrorNames so that the report is not checked
// against itself. A code without a case gets the same text the report is expected to print for it.
static std::string nameOf(GLenum code)
{
    switch (code) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "Unknown OpenGL error";
    }
}

static std::string lineFor(GLenum code)
{
    return "OpenGL ERROR: " + nameOf(code) + ".\n";
}

struct Report {
    std::string printed;
    bool found;
};

// Runs the report with stdout captured. The flush beforehand pushes out text printed earlier, so
// that it does not count as the report's; the second one gets the report's own text out of the
// buffer before it is collected.
static Report runReport()
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    bool found = reportGlErrors();
    std::fflush(stdout);
    return {::testing::internal::GetCapturedStdout(), found};
}

class ErrorReport : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Asking for the window comes first because the OpenGL calls below need its context. A
        // fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_NE(nullptr, glFixtureWindow());
        // Discards errors left by earlier tests. It may take several rounds, since a driver can
        // hold more than one flag, and it uses the real function so that nothing is recorded.
        while (__real_glGetError() != GL_NO_ERROR) {
        }
        scriptedCodes.clear();
        returnedCodes.clear();
    }

    // The mask has the core bit set only in a core profile context, so a context that reports no
    // profile at all counts as compatible.
    static bool compatibilityProfile()
    {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        return (mask & GL_CONTEXT_CORE_PROFILE_BIT) == 0;
    }

    // After a report: a second one right away finds and prints nothing.
    void expectDrained()
    {
        Report again = runReport();
        EXPECT_EQ("", again.printed);
        EXPECT_FALSE(again.found);
    }
};

TEST_F(ErrorReport, NothingPendingPrintsNothingAndFindsNone)
{
    Report report = runReport();
    EXPECT_EQ("", report.printed);
    EXPECT_FALSE(report.found);
    // One entry means glGetError was asked exactly once: the first GL_NO_ERROR ends the report.
    EXPECT_EQ(std::vector<GLenum>{GL_NO_ERROR}, returnedCodes);
}

struct RealErrorCase {
    const char* name;
    GLenum code;
    bool needsMatrixStack; // the compatibility profile's fixed-function stack
    // Makes the OpenGL call, or calls, that leave exactly one error of the given code pending.
    std::function<void()> raise;
    // Undoes whatever state raise left behind. It is nullptr where the failing call changed
    // nothing, which makes the std::function empty, and the test then skips it.
    std::function<void()> cleanUp;
};

// The case's name, for the test names that ctest shows.
static void PrintTo(const RealErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealError : public ErrorReport, public ::testing::WithParamInterface<RealErrorCase> {};

TEST_P(RealError, IsPrintedByNameOnceAndCleared)
{
    const RealErrorCase& c = GetParam();
    if (c.needsMatrixStack && !compatibilityProfile())
        GTEST_SKIP() << "the context has no fixed-function matrix stack";

    c.raise();
    // The report runs before the clean-up, so it sees only the error that raise caused. An error
    // from the clean-up itself would still come to light in expectDrained at the end.
    Report report = runReport();
    if (c.cleanUp)
        c.cleanUp();

    EXPECT_EQ(lineFor(c.code), report.printed);
    EXPECT_TRUE(report.found);
    // Two calls are expected: one that returns and clears the error, and one that finds nothing
    // left.
    EXPECT_EQ((std::vector<GLenum>{c.code, GL_NO_ERROR}), returnedCodes);
    expectDrained();
}

static GLint modelviewStackLimit()
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    return limit;
}

// Shared by the raise and cleanUp lambdas of the framebuffer case, which capture nothing and so
// cannot hand the name over themselves.
static GLuint incompleteFramebuffer;

// clang-format off
INSTANTIATE_TEST_SUITE_P(ErrorReport, RealError, ::testing::Values(
    RealErrorCase{"BogusCapability", GL_INVALID_ENUM, false,
                  [] { glEnable(GL_RGBA); }, nullptr},
    RealErrorCase{"NegativeViewportWidth", GL_INVALID_VALUE, false,
                  [] { glViewport(0, 0, -1, 600); }, nullptr},
    RealErrorCase{"BindingUnknownVertexArray", GL_INVALID_OPERATION, false,
                  [] { glBindVertexArray(0x7fffffff); }, nullptr},
    RealErrorCase{"ClearingIncompleteFramebuffer", GL_INVALID_FRAMEBUFFER_OPERATION, false,
                  [] {
                      // A new framebuffer has no attachments and is therefore incomplete, so
                      // clearing it raises the error.
                      glGenFramebuffers(1, &incompleteFramebuffer);
                      glBindFramebuffer(GL_FRAMEBUFFER, incompleteFramebuffer);
                      glClear(GL_COLOR_BUFFER_BIT);
                  },
                  [] {
                      // Binds the default framebuffer again, so that later tests do not draw into
                      // the incomplete one.
                      glBindFramebuffer(GL_FRAMEBUFFER, 0);
                      glDeleteFramebuffers(1, &incompleteFramebuffer);
                  }},
    RealErrorCase{"PushingPastMatrixStackLimit", GL_STACK_OVERFLOW, true,
                  [] {
                      glMatrixMode(GL_MODELVIEW);
                      // The stack already holds one matrix, so the last of these pushes is the one
                      // too many. With a limit of 32, 31 pushes fit and the 32nd overflows,
                      // leaving the stack full.
                      for (GLint depth = 1; depth <= modelviewStackLimit(); ++depth)
                          glPushMatrix();
                  },
                  [] {
                      // Pops one time fewer than was pushed, because the overflowing push added
                      // nothing. With a limit of 32 these 31 pops bring the stack back to its
                      // single matrix.
                      for (GLint depth = 1; depth < modelviewStackLimit(); ++depth)
                          glPopMatrix();
                  }},
    RealErrorCase{"PoppingLastMatrix", GL_STACK_UNDERFLOW, true,
                  [] {
                      // The last matrix cannot be popped. The call fails and leaves the stack as
                      // it was, so there is nothing to clean up.
                      glMatrixMode(GL_MODELVIEW);
                      glPopMatrix();
                  },
                  nullptr}),
    [](const ::testing::TestParamInfo<RealErrorCase>& info) { return std::string(info.param.name); });
// clang-format on

// Drivers may keep one flag or several, and return them in any order: each
// line must name the code glGetError returned, in the order it returned it.
TEST_F(ErrorReport, SeveralRealErrorsArePrintedAsGlGetErrorReturnsThem)
{
    glEnable(GL_RGBA);
    glViewport(0, 0, -1, 600);
    glBindVertexArray(0x7fffffff);
    Report report = runReport();

    // At least one error and the closing GL_NO_ERROR. Fewer would leave the loop below with
    // nothing to check.
    ASSERT_GE(returnedCodes.size(), 2u);
    EXPECT_EQ(GLenum(GL_NO_ERROR), returnedCodes.back());
    std::string expected;
    // Stops before the last entry, the GL_NO_ERROR, for which no line is printed.
    for (size_t k = 0; k + 1 < returnedCodes.size(); ++k) {
        GLenum code = returnedCodes[k];
        EXPECT_TRUE(code == GL_INVALID_ENUM || code == GL_INVALID_VALUE ||
                    code == GL_INVALID_OPERATION)
            << "unexpected code " << code;
        expected += lineFor(code);
    }
    EXPECT_EQ(expected, report.printed);
    EXPECT_TRUE(report.found);
    expectDrained();
}

TEST_F(ErrorReport, EveryKnownCodeIsPrintedUnderItsOwnNameInTheOrderReturned)
{
    // Overflow and underflow are stored in the opposite order to their codes.
    const std::vector<GLenum> codes = {GL_INVALID_ENUM,     GL_INVALID_VALUE,
                                       GL_STACK_OVERFLOW,   GL_STACK_UNDERFLOW,
                                       GL_OUT_OF_MEMORY,    GL_INVALID_FRAMEBUFFER_OPERATION,
                                       GL_INVALID_OPERATION};
    // These codes never reach the driver, so the report can be tested on GL_OUT_OF_MEMORY, and on
    // the stack errors even in a core profile.
    scriptedCodes.assign(codes.begin(), codes.end());
    Report report = runReport();

    // Written out in full instead of built with lineFor, so a mistake in nameOf cannot hide one in
    // the report.
    EXPECT_EQ("OpenGL ERROR: GL_INVALID_ENUM.\n"
              "OpenGL ERROR: GL_INVALID_VALUE.\n"
              "OpenGL ERROR: GL_STACK_OVERFLOW.\n"
              "OpenGL ERROR: GL_STACK_UNDERFLOW.\n"
              "OpenGL ERROR: GL_OUT_OF_MEMORY.\n"
              "OpenGL ERROR: GL_INVALID_FRAMEBUFFER_OPERATION.\n"
              "OpenGL ERROR: GL_INVALID_OPERATION.\n",
              report.printed);
    EXPECT_TRUE(report.found);
    // Seven scripted codes and one call that reaches the driver make eight.
    EXPECT_EQ(codes.size() + 1, returnedCodes.size()) << "the driver's own GL_NO_ERROR ends it";
    expectDrained();
}

class UnknownCode : public ErrorReport, public ::testing::WithParamInterface<GLenum> {};

TEST_P(UnknownCode, IsPrintedAsUnknownOpenGlError)
{
    scriptedCodes = {GetParam()};
    Report report = runReport();
    EXPECT_EQ("OpenGL ERROR: Unknown OpenGL error.\n", report.printed);
    EXPECT_TRUE(report.found);
    expectDrained();
}

// Below GL_INVALID_ENUM, just above GL_INVALID_FRAMEBUFFER_OPERATION
// (GL_CONTEXT_LOST, GL_TABLE_TOO_LARGE: real codes the table does not know),
// and the largest.
INSTANTIATE_TEST_SUITE_P(ErrorReport, UnknownCode,
                         ::testing::Values(GLenum(0x0001), GLenum(0x04FF), GLenum(0x0507),
                                           GLenum(0x0508), GLenum(0x8031), GLenum(0xFFFFFFFF)));

TEST(ErrorNames, StoredAsEightZeroPaddedRowsOfThirtySixCharacters)
{
    static_assert(sizeof(glErrorNames) == 8 * 36, "eight rows of 36 characters");
    // The position in this list is the row in glErrorNames, so reordering either one breaks the
    // test.
    const char* rows[8] = {"Unknown OpenGL error",
                           "GL_INVALID_ENUM",
                           "GL_INVALID_VALUE",
                           "GL_INVALID_OPERATION",
                           "GL_INVALID_FRAMEBUFFER_OPERATION",
                           "GL_OUT_OF_MEMORY",
                           "GL_STACK_UNDERFLOW",
                           "GL_STACK_OVERFLOW"};
    for (int row = 0; row < 8; ++row) {
        // Starts as all zeros, so memcmp also checks the padding after each name. The longest
        // name, GL_INVALID_FRAMEBUFFER_OPERATION, has 32 characters and leaves four zeros in its
        // row.
        char expected[36] = {};
        std::strncpy(expected, rows[row], sizeof expected - 1);
        EXPECT_EQ(0, std::memcmp(expected, glErrorNames[row], sizeof expected))
            << "row " << row << ": expected \"" << rows[row] << "\" observed \""
            << std::string(glErrorNames[row], strnlen(glErrorNames[row], 36)) << "\"";
    }
}
