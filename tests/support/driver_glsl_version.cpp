// Prints the driver's own answer to glGetString(GL_SHADING_LANGUAGE_VERSION)
// in the hidden window's context (a 3.3 core one with
// TWINFACETS_TEST_CONTEXT=core), for tests to hold the program's report
// against: the version moves with every Mesa release.
#include "gl_fixture.h"

#include <cstdio>

int main()
{
    if (!glFixtureWindow()) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    const GLubyte* version = glGetString(GL_SHADING_LANGUAGE_VERSION);
    if (!version) {
        std::fprintf(stderr, "the driver gives no GLSL version\n");
        return 1;
    }
    std::printf("%s\n", reinterpret_cast<const char*>(version));
    return 0;
}
