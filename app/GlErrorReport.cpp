// reportGlErrors: each OpenGL error recorded since the last report, by name.
#include "GlErrorReport.h"

#include <GL/glew.h>

#include <cstdio>

// Fetches pending OpenGL errors one at a time, maps each code to a row of this table and prints
// the name found there. The rows and the numbers in glErrorRow must change together:
// GL_STACK_OVERFLOW gives 7, the last row. A row holds 36 characters, and the longest name needs
// 33 with its terminator.
const char glErrorNames[8][36] = {
    "Unknown OpenGL error",
    "GL_INVALID_ENUM",
    "GL_INVALID_VALUE",
    "GL_INVALID_OPERATION",
    "GL_INVALID_FRAMEBUFFER_OPERATION",
    "GL_OUT_OF_MEMORY",
    "GL_STACK_UNDERFLOW",
    "GL_STACK_OVERFLOW",
};

static int glErrorRow(GLenum code)
{
    switch (code) {
    case GL_INVALID_ENUM:
        return 1;
    case GL_INVALID_VALUE:
        return 2;
    case GL_INVALID_OPERATION:
        return 3;
    case GL_STACK_OVERFLOW:
        return 7;
    case GL_STACK_UNDERFLOW:
        return 6;
    case GL_OUT_OF_MEMORY:
        return 5;
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return 4;
    default:
        return 0;
    }
}

bool reportGlErrors()
{
    int errorCount = 0;
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        ++errorCount;
        printf("OpenGL ERROR: %s.\n", glErrorNames[glErrorRow(code)]);
    }
    return errorCount > 0;
}
