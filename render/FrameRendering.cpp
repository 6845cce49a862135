// drawScene: one frame, the solid drawn smooth on the left and flat on the right.
#include "FrameRendering.h"

#include "../app/GlErrorReport.h"
#include "SceneGeometry.h"
#include "ShaderPrograms.h"

// Opaque: a Wayland compositor blends the window with its alpha.
static const GLfloat clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
static const GLfloat clearDepth = 1.0f;

static Matrix4 modelviewMatrix;

static void drawSolid(const ShaderProgram& program, double offsetX)
{
    glUseProgram(program.programId);
    modelviewMatrix = viewMatrix;
    modelviewMatrix.multiplyTranslation(offsetX, 0.0, 0.0);
    modelviewMatrix.multiplyScale(0.5);
    modelviewMatrix.toFloatColumns(matrixFloatBuffer);
    glUniformMatrix4fv(program.modelviewMatrixLocation, 1, GL_FALSE, matrixFloatBuffer);

    // The pyramid's outward faces wind clockwise.
    glBindVertexArray(vertexArrays[lowerPyramid]);
    glFrontFace(GL_CW);
    glDrawArrays(GL_TRIANGLE_FAN, 0, lowerPyramidVertexCount);
    glFrontFace(GL_CCW);

    glBindVertexArray(vertexArrays[upperBand]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, upperBandVertexCount);

    // The cap's array has no colours; attribute 1's constant value shows.
    glVertexAttrib3f(1, 0.8f, 0.8f, 0.8f);
    glBindVertexArray(vertexArrays[topCap]);
    glDrawArrays(GL_TRIANGLE_FAN, 0, topCapVertexCount);
}

void drawScene()
{
    glClearBufferfv(GL_COLOR, 0, clearColor);
    glClearBufferfv(GL_DEPTH, 0, &clearDepth);
    drawSolid(smoothProgram, -1.5);
    drawSolid(flatProgram, 1.5);
    reportGlErrors();
}
