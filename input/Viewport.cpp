// onFramebufferSize: the viewport, and the projection that fits any window.
#include "Viewport.h"

#include "../app/GlErrorReport.h"
#include "../render/ShaderPrograms.h"

#include <GL/glew.h>

// Each resize rebuilds projMatrix, narrows it into the shared matrixFloatBuffer and uploads that
// buffer to both programs, so the conversion must come before the uploads.
Matrix4 projMatrix;

static const double span = 5.4;
static const double halfSpan = 2.7;
static const double nearZ = -3.0;
static const double farZ = 3.0;

static void loadProjection(const ShaderProgram& program)
{
    if (!glIsProgram(program.programId))
        return;
    // glUniformMatrix4fv writes to the program in use, so this one is made current first, and it
    // stays current on return.
    glUseProgram(program.programId);
    glUniformMatrix4fv(program.projMatrixLocation, 1, GL_FALSE, matrixFloatBuffer);
}

void onFramebufferSize(GLFWwindow* /*window*/, int width, int height)
{
    glViewport(0, 0, width, height);

    // A minimised window reports zero; the projection treats it as one pixel.
    double scaleX = span / (width == 0 ? 1 : width);
    double scaleY = span / (height == 0 ? 1 : height);
    double halfWidth = halfSpan;
    double halfHeight = halfSpan;
    // The axis with more units per pixel keeps 2.7 and the other widens: 800x400 gives scales
    // 0.00675 and 0.0135, so halfWidth becomes 5.4.
    if (scaleY > scaleX)
        halfWidth = halfSpan * (scaleY / scaleX);
    else
        halfHeight = halfSpan * (scaleX / scaleY);

    projMatrix.setOrthographic(-halfWidth, halfWidth, -halfHeight, halfHeight, nearZ, farZ);
    projMatrix.toFloatColumns(matrixFloatBuffer);
    loadProjection(smoothProgram);
    loadProjection(flatProgram);
    reportGlErrors();
}
