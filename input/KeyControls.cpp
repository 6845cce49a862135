// onKey and what it drives: the view's two angles, viewMatrix, wireframe and culling.
#include "KeyControls.h"

#include "KeyLayout.h"

#include "../render/SceneGeometry.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

double viewAzimuth = 0.0;
double viewElevation = 0.0;
bool fillMode = true;
bool cullBackFaces = false;

// The letters of the key table below, which go by the layout in force.
static const char tableLetters[] = "CRWX";

static const double angleStep = 0.01;
static const double elevationLimit = 1.5;
// Float pi widened to double (3.1415927410125732), not the double pi.
static const double piF = static_cast<double>(3.14159265358979f);
static const double twoPiF = 2.0 * piF;

void rebuildViewMatrix()
{
    Matrix4 azimuthRotation;
    viewMatrix.setRotation(std::cos(viewElevation), std::sin(viewElevation), 1.0, 0.0, 0.0);
    azimuthRotation.setRotation(std::cos(-viewAzimuth), std::sin(-viewAzimuth), 0.0, 1.0, 0.0);
    viewMatrix.multiplyRight(azimuthRotation);
}

static void toggleFillMode()
{
    fillMode = !fillMode;
    glPolygonMode(GL_FRONT_AND_BACK, fillMode ? GL_FILL : GL_LINE);
}

static void toggleCulling()
{
    cullBackFaces = !cullBackFaces;
    if (cullBackFaces)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
}

// The strict test after a left turn and the non-strict one after a right
// turn keep the azimuth in (-piF, piF].
static void turnLeft()
{
    viewAzimuth += angleStep;
    if (viewAzimuth > piF)
        viewAzimuth -= twoPiF;
}

static void turnRight()
{
    viewAzimuth -= angleStep;
    if (viewAzimuth <= -piF)
        viewAzimuth += twoPiF;
}

static void tiltElevation(double step)
{
    viewElevation = std::clamp(viewElevation + step, -elevationLimit, elevationLimit);
}

void onKey(GLFWwindow* window, int key, int scancode, int action, int /*mods*/)
{
    if (action == GLFW_RELEASE)
        return;

    switch (keyOnLayout(key, scancode, tableLetters)) {
    case GLFW_KEY_C:
        toggleCulling();
        return;
    case GLFW_KEY_W:
        toggleFillMode();
        return;
    case GLFW_KEY_X:
    case GLFW_KEY_ESCAPE:
        glfwSetWindowShouldClose(window, 1);
        return;
    case GLFW_KEY_R:
        viewAzimuth = 0.0;
        viewElevation = 0.0;
        break;
    case GLFW_KEY_RIGHT:
        turnRight();
        break;
    case GLFW_KEY_LEFT:
        turnLeft();
        break;
    case GLFW_KEY_DOWN:
        tiltElevation(-angleStep);
        break;
    case GLFW_KEY_UP:
        tiltElevation(angleStep);
        break;
    default:
        return;
    }
    rebuildViewMatrix();
}
