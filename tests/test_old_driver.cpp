// The real program on other OpenGL configurations than llvmpipe's default
// context: Mesa's softpipe, a 3.3 core profile, OpenGL 3.0 to 3.2, a default
// context that accepts no GLSL 3.30 with a core context to fall back to,
// drivers that compile no GLSL 3.30 in any context, and drivers without the
// OpenGL 3 functions the program calls. Mesa's overrides stand for the old
// drivers; its shader cache is switched off, since a cached program would
// hide the failed compile.
#include "child_process.h"
#include "program_driver.h"
#include "solid_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

const char title[] = "TwinFacetsWindow";
const int colourTolerance = 2;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Ends the program and its server however the test leaves: a failed
// assertion must not leave them running.
struct StopAtEnd {
    ProgramRun& run;
    ~StopAtEnd()
    {
        stopProgram(run);
    }
};

// The fallback opens a second window and closes the first: only one may be
// left, the one the driver works.
::testing::AssertionResult settleOnOneWindow(ProgramRun& run)
{
    std::vector<unsigned long> windows = programWindows(run);
    if (windows.size() != 1 || windows.front() != run.window)
        return ::testing::AssertionFailure() << windows.size() << " windows titled " << title;
    return ::testing::AssertionSuccess();
}

// Pixels of the first frame that differ from the picture worked out from the
// solid for the start view, wherever the model is sure of the colour.
int firstFrameMismatches(const Capture& frame, int* checked, std::string* report)
{
    PictureModel model(View::fromAngles(0.0, 0.0), frame.width, frame.height);
    int mismatches = 0;
    *checked = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            std::optional<Expectation> expected = model.expectedAt(x, y);
            if (!expected)
                continue;
            ++*checked;
            int row = frame.height - 1 - y;
            int dr = frame.red(x, row) - expected->colour.r;
            int dg = frame.green(x, row) - expected->colour.g;
            int db = frame.blue(x, row) - expected->colour.b;
            if (std::abs(dr) <= colourTolerance && std::abs(dg) <= colourTolerance &&
                std::abs(db) <= colourTolerance)
                continue;
            if (++mismatches <= 5)
                *report +=
                    "probe (" + std::to_string(x) + ", " + std::to_string(y) + "): expected (" +
                    std::to_string(expected->colour.r) + ", " + std::to_string(expected->colour.g) +
                    ", " + std::to_string(expected->colour.b) + ") observed (" +
                    std::to_string(frame.red(x, row)) + ", " + std::to_string(frame.green(x, row)) +
                    ", " + std::to_string(frame.blue(x, row)) + ")\n";
        }
    }
    return mismatches;
}

struct Configuration {
    const char* name;
    std::vector<std::string> environment;
    const char* renderer; // a word of the renderer line
    const char* version;  // a part of the version line
    // The GLSL line holds the driver's own answer in the same environment;
    // false where it gives none to hold the line against.
    bool driverAnswersGlsl = true;
};

// What the driver itself says the GLSL version is, with the same
// environment, in the context the program ends in: the hidden window takes
// it through the program's own fallback.
std::string driverGlslVersion(const Configuration& configuration, std::string& why)
{
    std::vector<std::string> environment = configuration.environment;
    environment.push_back("TWINFACETS_TEST_CONTEXT");
    ChildRun asked = runChild(TWINFACETS_DRIVER_GLSL_VERSION, environment, 20.0);
    if (!asked.exited || asked.exitStatus != 0 || asked.out.size() < 2) {
        why = "driver_glsl_version: status " + std::to_string(asked.exitStatus) + ": " + asked.err;
        return "";
    }
    return asked.out.substr(0, asked.out.size() - 1);
}

std::string withPreloadedOldGlsl()
{
    return preloadEntry(TWINFACETS_OLD_GLSL_STRING);
}

const Configuration configurations[] = {
    {"LlvmpipeDefault", {}, "llvmpipe", "(Compatibility Profile)"},
    {"Softpipe", {"GALLIUM_DRIVER=softpipe"}, "softpipe", "3.3"},
    // A default context that is a 3.3 core, forward-compatible one.
    {"CoreProfile", {"MESA_GL_VERSION_OVERRIDE=3.3FC"}, "llvmpipe", "3.3 (Core Profile)"},
    // Older contexts that still have every function the program calls, and
    // whose driver compiles GLSL 3.30 there.
    {"OpenGl30", {"MESA_GL_VERSION_OVERRIDE=3.0"}, "llvmpipe", "3.0 Mesa"},
    {"OpenGl31", {"MESA_GL_VERSION_OVERRIDE=3.1"}, "llvmpipe", "3.1 Mesa"},
    {"OpenGl32", {"MESA_GL_VERSION_OVERRIDE=3.2"}, "llvmpipe", "3.2 (Compatibility Profile)"},
    // The default context says GLSL 1.30; the program must take a core one.
    {"FallbackToCoreContext", {withPreloadedOldGlsl()}, "llvmpipe", "(Core Profile)"},
    // A GLSL version that cannot be read is taken as good enough: the
    // default context stays.
    {"UnansweredGlslVersionKeepsDefaultContext",
     {preloadEntry(TWINFACETS_NO_GLSL_STRING)},
     "llvmpipe",
     "(Compatibility Profile)",
     false},
    {"UnnumberedGlslVersionKeepsDefaultContext",
     {preloadEntry(TWINFACETS_UNNUMBERED_GLSL_STRING)},
     "llvmpipe",
     "(Compatibility Profile)"},
};

class ConfigurationTest : public ::testing::TestWithParam<Configuration> {};

} // namespace

TEST_P(ConfigurationTest, DrawsTheFirstFrameAndRunsWithoutErrors)
{
    const Configuration& configuration = GetParam();
    ProgramRun run;
    StopAtEnd stop{run};
    std::string why;
    ASSERT_TRUE(startProgram(run, why, configuration.environment)) << why;
    ASSERT_TRUE(settleOnOneWindow(run));
    Capture first = captureWindow(run);

    int checked = 0;
    std::string report;
    EXPECT_EQ(firstFrameMismatches(first, &checked, &report), 0) << report;
    EXPECT_GT(checked, first.width * first.height / 2);

    // Wireframe must show, and switching back must give the first frame.
    pressKeys(run, "w");
    Capture wireframe = captureWindow(run);
    pressKeys(run, "w");
    EXPECT_FALSE(wireframe == first);
    EXPECT_TRUE(captureWindow(run) == first);

    pressKeys(run, "Escape");
    ASSERT_TRUE(waitForExit(run, 20.0));
    std::string out = readFile(run.outPath);
    std::string err = readFile(run.errPath);
    stopProgram(run);
    EXPECT_EQ(run.exitStatus, 0);
    std::smatch lines;
    ASSERT_TRUE(std::regex_search(out, lines,
                                  std::regex("Renderer: (.*)\nOpenGL version supported (.*)\n"
                                             "Supported GLSL version is (.*)\\.\n")))
        << out;
    EXPECT_TRUE(contains(lines[1], configuration.renderer)) << lines[1];
    EXPECT_TRUE(contains(lines[2], configuration.version)) << lines[2];
    if (configuration.driverAnswersGlsl) {
        std::string driverSays = driverGlslVersion(configuration, why);
        ASSERT_NE(driverSays, "") << why;
        EXPECT_EQ(lines[3], driverSays);
    }
    EXPECT_FALSE(contains(out, "ERROR")) << out;
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Configurations, ConfigurationTest, ::testing::ValuesIn(configurations),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct OldDriver {
    const char* name;
    std::vector<std::string> environment;
    const char* version; // the context whose strings are printed
    bool glfwReportsFailure;
    // A core context draws nothing without a program; a compatibility one
    // falls back to its fixed pipeline and shows the shapes untransformed.
    bool staysBlack;
};

const OldDriver oldDrivers[] = {
    // No 3.3 core context can be made: the default window stays.
    {"NoCoreContextToFallBackTo",
     {"MESA_GL_VERSION_OVERRIDE=3.0", "MESA_GLSL_VERSION_OVERRIDE=130",
      "MESA_SHADER_CACHE_DISABLE=true"},
     "3.0 Mesa",
     true,
     false},
    // The core context is made, but compiles no GLSL 3.30 either.
    {"CoreContextCompilesNoGlsl330",
     {"MESA_GL_VERSION_OVERRIDE=3.3", "MESA_GLSL_VERSION_OVERRIDE=130",
      "MESA_SHADER_CACHE_DISABLE=true"},
     "3.3 (Core Profile)",
     false,
     true},
};

class OldDriverTest : public ::testing::TestWithParam<OldDriver> {};

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The number of error reports in the output once it exceeds `count`, or
// what there is after ten seconds.
int reportsWhenMoreThan(ProgramRun& run, int count)
{
    int reports = 0;
    for (int tries = 0; tries < 100; ++tries) {
        reports = countOf(readFile(run.outPath), "OpenGL ERROR: ");
        if (reports > count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return reports;
}

} // namespace

TEST_P(OldDriverTest, ReportsEveryFailedBuildAndKeepsRunning)
{
    const OldDriver& driver = GetParam();
    ProgramRun run;
    StopAtEnd stop{run};
    std::string why;
    ASSERT_TRUE(startProgram(run, why, driver.environment)) << why;
    ASSERT_TRUE(settleOnOneWindow(run));
    if (driver.staysBlack) {
        Capture frame = captureWindow(run);
        EXPECT_EQ(std::count(frame.rgb.begin(), frame.rgb.end(), 0),
                  static_cast<long>(frame.rgb.size()))
            << "something was drawn";
    }

    // Frames go on failing and being reported while keys and resizes come.
    // The program's output reaches the file a buffer at a time.
    pressKeys(run, "Left", 5);
    pressKeys(run, "w");
    resizeWindow(run, 400, 300);
    int errorsBefore = reportsWhenMoreThan(run, 0);
    pressKeys(run, "c");
    resizeWindow(run, 300, 400);
    int errorsAfter = reportsWhenMoreThan(run, errorsBefore);
    EXPECT_GT(errorsBefore, 0);
    EXPECT_GT(errorsAfter, errorsBefore) << "no more OpenGL errors reported after the keys";
    EXPECT_FALSE(waitForExit(run, 0.0)) << "ended before Escape";
    pressKeys(run, "Escape");
    ASSERT_TRUE(waitForExit(run, 20.0));
    std::string out = readFile(run.outPath);
    std::string err = readFile(run.errPath);
    stopProgram(run);
    EXPECT_EQ(run.exitStatus, 0);

    EXPECT_TRUE(contains(out, std::string("OpenGL version supported ") + driver.version)) << out;
    EXPECT_TRUE(contains(out, "Supported GLSL version is 1.30.\n")) << out;
    if (driver.glfwReportsFailure) {
        EXPECT_NE(err, "") << "GLFW's description of the failed core window";
    }

    // Per program: the vertex shader's and the fragment shader's compile
    // failure, each with the driver's log, then the link failure with its log.
    std::regex failure("ERROR::Shader (compilation|program link) failed!\n");
    std::vector<std::string> kinds;
    std::vector<std::string> logs;
    size_t logStart = std::string::npos;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), failure);
         it != std::sregex_iterator(); ++it) {
        if (logStart != std::string::npos)
            logs.push_back(out.substr(logStart, static_cast<size_t>(it->position()) - logStart));
        kinds.push_back((*it)[1]);
        logStart = static_cast<size_t>(it->position() + it->length());
    }
    ASSERT_NE(logStart, std::string::npos) << out;
    size_t reportStart = out.find("OpenGL ERROR: ", logStart);
    logs.push_back(out.substr(logStart, reportStart - logStart));
    const std::vector<std::string> expectedKinds = {"compilation", "compilation", "program link",
                                                    "compilation", "compilation", "program link"};
    EXPECT_EQ(kinds, expectedKinds) << out;
    for (size_t k = 0; k < logs.size() && k < kinds.size(); ++k) {
        // "%s\n" after the header: the log, then one line end.
        ASSERT_GE(logs[k].size(), 2u) << k;
        EXPECT_EQ(logs[k].back(), '\n') << logs[k];
        if (kinds[k] == "compilation")
            EXPECT_TRUE(contains(logs[k], "GLSL 3.30 is not supported")) << logs[k];
        else
            EXPECT_TRUE(contains(logs[k], "link")) << logs[k];
    }

    // Every OpenGL error by name, and more of them after the last key: the
    // frames kept failing and being reported.
    std::regex reportLine("OpenGL ERROR: (.*)\\.\n");
    int reports = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), reportLine);
         it != std::sregex_iterator(); ++it) {
        ++reports;
        EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("GL_[A-Z_]+"))) << (*it)[0];
    }
    EXPECT_TRUE(contains(out, "OpenGL ERROR: GL_INVALID_OPERATION.\n"));
    EXPECT_GE(reports, errorsAfter);
}

INSTANTIATE_TEST_SUITE_P(OldDrivers, OldDriverTest, ::testing::ValuesIn(oldDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct UnusableDriver {
    const char* name;
    std::vector<std::string> environment;
    const char* version;      // as the line names it
    const char* firstMissing; // the first function the line names
};

const UnusableDriver unusableDrivers[] = {
    // No buffers, no shaders: the first call of initGeometry would crash.
    {"OpenGl11", {"MESA_GL_VERSION_OVERRIDE=1.1"}, "1.1", "glAttachShader"},
    // Everything but glClearBufferfv, which the first frame calls. Mesa
    // keeps GLSL 4.50 here, so only the missing functions ask for the core
    // context.
    {"OpenGl21", {"MESA_GL_VERSION_OVERRIDE=2.1"}, "2.1", "glClearBufferfv"},
    // The same driver as an old one really is, with GLSL 1.20.
    {"OpenGl21Glsl120",
     {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"},
     "2.1",
     "glClearBufferfv"},
};

class UnusableDriverTest : public ::testing::TestWithParam<UnusableDriver> {};

} // namespace

TEST_P(UnusableDriverTest, SaysWhatIsMissingInOneLineAndExitsWith255)
{
    const UnusableDriver& driver = GetParam();
    ChildRun run = runChild(TWINFACETS_PROGRAM, driver.environment, 20.0);

    ASSERT_TRUE(run.ended) << "still running; stdout:\n" << run.out;
    EXPECT_TRUE(run.exited) << "ended by a signal; stdout:\n" << run.out;
    EXPECT_EQ(run.exitStatus, 255);
    std::regex line(std::string("Failed to load OpenGL 3 functions: OpenGL ") + driver.version +
                    " [^\n]* has no " + driver.firstMissing + "( and [0-9]+ more)?!\n");
    EXPECT_TRUE(std::regex_match(run.out, line)) << run.out;
    // The core context was asked for first, and GLFW said why it failed.
    EXPECT_NE(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(UnusableDrivers, UnusableDriverTest, ::testing::ValuesIn(unusableDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path)
{
    std::ifstream stream(path);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::set<std::string> matchesIn(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}

} // namespace

// A function called but not checked would crash the program again on the
// first driver without it. GLEW loads at run time exactly those that its
// header defines as pointers; the build lists those the sources call.
TEST(ContextCheck, CoversEveryLoadedFunctionTheProgramCalls)
{
    std::set<std::string> loaded =
        matchesIn(textOf(GLEW_HEADER), std::regex("#define (gl\\w+) GLEW_GET_FUN\\("));
    ASSERT_GT(loaded.size(), 100u) << "no loaded functions found in " << GLEW_HEADER;

    std::set<std::string> called;
    const fs::path source = TWINFACETS_SOURCE_DIR;
    for (const char* folder : {"app", "render", "input", "math"}) {
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            // The browser's files call WebGL through Emscripten, never GLEW.
            if (entry.path().extension() != ".cpp" ||
                entry.path().stem().string().find("Browser") != std::string::npos)
                continue;
            for (const std::string& name :
                 matchesIn(textOf(entry.path()), std::regex("\\b(gl[A-Z]\\w*) *\\(")))
                if (loaded.count(name))
                    called.insert(name);
        }
    }
    ASSERT_TRUE(called.count("glClearBufferfv")) << "the scan found no calls";

    std::set<std::string> checked =
        matchesIn(textOf(TWINFACETS_GL_FUNCTIONS_CALLED), std::regex("GL_FUNCTION\\((gl\\w+)\\)"));
    for (const std::string& name : called)
        EXPECT_TRUE(checked.count(name)) << name << " is called but not checked";
}
