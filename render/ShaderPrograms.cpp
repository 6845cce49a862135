// buildShaderProgram with its compile and link checks, and the two programs built at start-up.
#include "ShaderPrograms.h"

#include <cstdio>
#include <cstdlib>

ShaderProgram smoothProgram;
ShaderProgram flatProgram;

// Shaders and programs hand out their logs through calls of the same shape.
// A failed status may come with a log length of zero: the buffer then gets
// one byte, so that an empty, ended text is printed.
static void printInfoLog(const char* heading, GLuint object, GLint logLength,
                         PFNGLGETSHADERINFOLOGPROC getInfoLog)
{
    size_t size = logLength > 0 ? static_cast<size_t>(logLength) : 1;
    char* log = static_cast<char*>(malloc(size));
    if (log) {
        log[0] = '\0';
        if (logLength > 0)
            getInfoLog(object, logLength, nullptr, log);
    }
    printf("%s\n%s\n", heading, log ? log : "");
    free(log);
}

GLuint verifyShaderCompiled(GLuint shader)
{
    if (!glIsShader(shader)) {
        printf("ERROR: Not a shader! Possibly an allocation error.\n");
        return 0;
    }
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;

    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    printInfoLog("ERROR::Shader compilation failed!", shader, logLength, glGetShaderInfoLog);
    return 0;
}

static GLuint compileShader(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    verifyShaderCompiled(shader);
    return shader;
}

static void verifyProgramLinked(GLuint program)
{
    if (!glIsProgram(program)) {
        printf("ERROR: Not a shader program! Possibly an allocation error.\n");
        return;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_FALSE)
        return;

    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    printInfoLog("ERROR::Shader program link failed!", program, logLength, glGetProgramInfoLog);
}

GLuint buildShaderProgram(const char* vertexSource, const char* fragmentSource)
{
    GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertexSource);
    GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentSource);

    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    verifyProgramLinked(program);

    // Still attached, so the driver keeps them until the program goes.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    return program;
}

void initShaderPrograms()
{
    smoothProgram.programId = buildShaderProgram(smoothVertexSource, smoothFragmentSource);
    flatProgram.programId = buildShaderProgram(flatVertexSource, flatFragmentSource);

    smoothProgram.projMatrixLocation =
        glGetUniformLocation(smoothProgram.programId, "projectionMatrix");
    flatProgram.projMatrixLocation =
        glGetUniformLocation(flatProgram.programId, "projectionMatrix");
    smoothProgram.modelviewMatrixLocation =
        glGetUniformLocation(smoothProgram.programId, "modelviewMatrix");
    flatProgram.modelviewMatrixLocation =
        glGetUniformLocation(flatProgram.programId, "modelviewMatrix");
}
