// The page's shader editor: the program's four texts as they are built in,
// and both programs built again from texts a reader edited, as start-up
// builds them, so that the console and the picture are what the desktop
// program built with those texts shows.
#include "../../app/GlErrorReport.h"
#include "../../input/Viewport.h"
#include "../../render/ShaderPrograms.h"
#include "../gl/PolygonModeBrowser.h"

#include <GLFW/glfw3.h>
#include <emscripten.h>

// 0 smoothVertexSource, 1 smoothFragmentSource, 2 flatVertexSource,
// 3 flatFragmentSource; null for any other.
extern "C" EMSCRIPTEN_KEEPALIVE const char* programShaderText(int text)
{
    const char* texts[4] = {smoothVertexSource, smoothFragmentSource, flatVertexSource,
                            flatFragmentSource};
    return text >= 0 && text < 4 ? texts[text] : nullptr;
}

// The old programs go once the new ones are in place: a failed build leaves
// a program that did not link in use, as the desktop's start-up would.
extern "C" EMSCRIPTEN_KEEPALIVE void rebuildShaderPrograms(const char* smoothVertex,
                                                           const char* smoothFragment,
                                                           const char* flatVertex,
                                                           const char* flatFragment)
{
    ShaderProgram* programs[2] = {&smoothProgram, &flatProgram};
    const char* sources[2][2] = {{smoothVertex, smoothFragment}, {flatVertex, flatFragment}};
    GLuint old[2] = {smoothProgram.programId, flatProgram.programId};
    for (int k = 0; k < 2; ++k)
        programs[k]->programId = buildShaderProgram(sources[k][0], sources[k][1]);
    for (ShaderProgram* program : programs) {
        program->projMatrixLocation = glGetUniformLocation(program->programId, "projectionMatrix");
        program->modelviewMatrixLocation =
            glGetUniformLocation(program->programId, "modelviewMatrix");
    }
    for (int k = 0; k < 2; ++k) {
        glDeleteProgram(old[k]);
        followEditedProgram(k, sources[k][0], sources[k][1]);
    }
    reportGlErrors();
    int width = 0;
    int height = 0;
    GLFWwindow* window = glfwGetCurrentContext();
    glfwGetFramebufferSize(window, &width, &height);
    onFramebufferSize(window, width, height);
}

// Whether the smooth (0) or the flat (1) program linked, for the page to say.
extern "C" EMSCRIPTEN_KEEPALIVE int shaderProgramLinked(int program)
{
    GLint linked = GL_FALSE;
    GLuint name = program == 0 ? smoothProgram.programId : flatProgram.programId;
    if (glIsProgram(name))
        glGetProgramiv(name, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE ? 1 : 0;
}
