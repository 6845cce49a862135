// Each of the guide's edits that calls an OpenGL function GLEW loads, run on
// a driver without that function: like the program itself there, it must
// say so in its one line and end with status 255, never crash calling a
// null pointer. The functions are read from the patches' added lines and the
// drivers made from GLEW's header (Mesa's overrides: OpenGL 3.0, which the
// program needs, without the extension that brings the function).
#include "child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string textOf(const fs::path& path)
{
    std::ifstream stream(path);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Each function GLEW loads, and the part of its header that declares it
// (GL_VERSION_3_1, GL_ARB_provoking_vertex, ...).
std::map<std::string, std::string> loadedFunctionParts()
{
    std::map<std::string, std::string> parts;
    std::istringstream header(textOf(GLEW_HEADER));
    const std::regex opens("#define (GL_[A-Za-z0-9_]+) 1");
    const std::regex loads("#define (gl[A-Za-z0-9_]+) GLEW_GET_FUN\\(.*");
    std::string part;
    std::smatch found;
    for (std::string line; std::getline(header, line);) {
        if (std::regex_match(line, found, opens))
            part = found[1];
        else if (std::regex_match(line, found, loads))
            parts[found[1]] = part;
    }
    return parts;
}

// A driver without the function, or none where the program itself needs
// it (a part of OpenGL 3.0 or older).
bool driverWithout(const std::string& part, std::vector<std::string>& environment)
{
    std::smatch version;
    if (std::regex_match(part, version, std::regex("GL_VERSION_([0-9])_([0-9])"))) {
        if (std::stoi(version[1]) * 10 + std::stoi(version[2]) <= 30)
            return false;
        environment = {"MESA_GL_VERSION_OVERRIDE=3.0"};
        return true;
    }
    environment = {"MESA_GL_VERSION_OVERRIDE=3.0", "MESA_EXTENSION_OVERRIDE=-" + part,
                   "MESA_SHADER_CACHE_DISABLE=true"};
    return true;
}

} // namespace

TEST(EditsOnOldDrivers, AnEditCallingAMissingFunctionSaysWhichAndExitsWith255)
{
    const std::map<std::string, std::string> parts = loadedFunctionParts();
    ASSERT_GT(parts.size(), 100u) << "no loaded functions found in " << GLEW_HEADER;

    int runs = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(TWINFACETS_SOURCE_DIR) / "docs/try")) {
        if (entry.path().extension() != ".patch")
            continue;
        const std::string edit = entry.path().stem().string();
        std::set<std::string> called;
        std::istringstream patch(textOf(entry.path()));
        const std::regex call("\\b(gl[A-Z]\\w*) *\\(");
        for (std::string line; std::getline(patch, line);) {
            if (line.rfind("+", 0) != 0 || line.rfind("+++", 0) == 0)
                continue;
            for (std::sregex_iterator it(line.begin(), line.end(), call), end; it != end; ++it)
                if (parts.count((*it)[1]))
                    called.insert((*it)[1]);
        }
        for (const std::string& function : called) {
            std::vector<std::string> environment;
            if (!driverWithout(parts.at(function), environment))
                continue;
            const fs::path program = fs::path(TWINFACETS_TRY_EDITS) / edit / "twinfacets";
            ASSERT_TRUE(fs::exists(program)) << program << " was not built";
            ChildRun run = runChild(program.string(), environment, 20.0);
            runs += 1;
            SCOPED_TRACE(edit + " without " + function + " (" + parts.at(function) + ")");
            ASSERT_TRUE(run.ended) << "still running; stdout:\n" << run.out;
            EXPECT_TRUE(run.exited) << "ended by a signal; stdout:\n" << run.out;
            EXPECT_EQ(run.exitStatus, 255);
            const std::regex line("Failed to load OpenGL 3 functions: OpenGL 3\\.0 [^\n]* has no "
                                  "gl\\w+( and [0-9]+ more)?!\n");
            EXPECT_TRUE(std::regex_match(run.out, line)) << run.out;
            EXPECT_TRUE(run.out.find(function) != std::string::npos ||
                        run.out.find(" more!") != std::string::npos)
                << "the line does not name " << function << ":\n"
                << run.out;
        }
    }
    // The first-vertex edit calls glProvokingVertex, from an extension.
    EXPECT_GT(runs, 0) << "no edit calls a function a driver can lack";
}
