// The smooth and the flat shader program, and how they are built.
#pragma once

#include <GL/glew.h>

struct ShaderProgram {
    GLuint programId;
    GLint projMatrixLocation;
    GLint modelviewMatrixLocation;
};

extern ShaderProgram smoothProgram;
extern ShaderProgram flatProgram;

// GLSL 3.30 core texts (GLSL ES 3.00 in the browser: ShaderLanguage.h). The
// flat pair adds the `flat` qualifier; its lines are also spaced a little
// differently, and its fragment text's comment still says "(smoothed)".
extern const char smoothVertexSource[];
extern const char smoothFragmentSource[];
extern const char flatVertexSource[];
extern const char flatFragmentSource[];

// Compiles both shaders, links them and returns the program's name in every
// case; failures are only printed, with the driver's log.
GLuint buildShaderProgram(const char* vertexSource, const char* fragmentSource);

// Returns the shader's name when it compiled, else 0 (printing its log).
GLuint verifyShaderCompiled(GLuint shader);

// Builds smoothProgram, then flatProgram, then looks up their uniform
// locations, each in its own program.
void initShaderPrograms();
