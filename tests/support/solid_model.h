// The solid as the tests know it, worked out independently of the program:
// its vertex data, and the picture that one frame of it should show for a
// given view, found by projecting and covering each triangle in the test.
#pragma once

#include "gl_fixture.h"
#include "render/SceneGeometry.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// The floats of one shape's buffer, as the solid's tables give them, with
// sqrt(3) and 0.75 sqrt(3) derived in single precision from one half of
// float(sqrt(3.0)).
std::vector<float> expectedVertexData(ShapeIndex shape);

struct Vec3 {
    double x, y, z;
};

// A view rotation (row-major 3x3).
struct View {
    double m[3][3];

    // Rx(elevation) * Ry(-azimuth): the orientation the arrow keys drive.
    static View fromAngles(double elevation, double azimuth);
    Vec3 apply(Vec3 p) const;
};

// Writes the view into the program's viewMatrix directly, so that frame
// tests do not depend on the keyboard code.
void setViewMatrix(const View& view);

// Which corner gives a flat triangle its colour (glProvokingVertex): the
// last, OpenGL's default, or the first.
enum class ProvokingVertex { last, first };

// One triangle of one copy in window coordinates (GL's: y from the bottom,
// pixel (px, py) centred on (px + 0.5, py + 0.5)).
struct ScreenTriangle {
    double x[3], y[3];
    double depth[3]; // -1 (near) to 1; larger is further from the viewer
    Vec3 colour[3];
    Vec3 model[3]; // model coordinates of the corners
    int copy;      // 0: smooth, drawn at x = -1.5; 1: flat, at x = 1.5
    const char* shape;
    int index;     // triangle number within its shape
    bool flat;     // one colour: the provoking corner's
    int provoking; // that corner, 0 to 2
    // Whether its outward side is turned towards the viewer. The solid is
    // convex, so only these can be seen, and only their edges matter.
    bool facesViewer;
    bool degenerate; // no area in the model: the cap fan closes on its start
};

struct Expectation {
    Rgba colour;
    int triangle; // into PictureModel::triangles(), -1 for background
};

// How the frame draws the triangles. Back faces lie behind front ones, so
// filled pictures come out the same either way; leaving them out keeps
// their edges from hiding pixels the model is sure of.
struct DrawModes {
    bool wireframe = false;
    bool culling = true;
    ProvokingVertex provoking = ProvokingVertex::last;
};

class PictureModel {
  public:
    explicit PictureModel(const View& view, int width = 800, int height = 600,
                          DrawModes modes = {});

    // The colour expected at pixel (px, py), or nothing when the pixel's
    // centre lies within `margin` pixels of a drawn edge, where coverage
    // and colour depend on rasterisation details.
    std::optional<Expectation> expectedAt(int px, int py, double margin = 2.0) const;

    const std::vector<ScreenTriangle>& triangles() const
    {
        return triangles_;
    }

    // Where a model point of copy 0 or 1 lands: window x, y and depth.
    Vec3 project(int copy, Vec3 model) const;

    // Triangles the frame draws with these modes.
    bool drawn(const ScreenTriangle& triangle) const;

  private:
    View view_;
    int width_, height_;
    DrawModes modes_;
    double halfWidth_, halfHeight_;
    std::vector<ScreenTriangle> triangles_;
};

// The whole colour buffer (read buffer), rows from the bottom.
std::vector<Rgba> readFrame(int width = 800, int height = 600);

// Pixels that differ from the model by more than `tolerance` on a channel,
// checking every `step`-th pixel in x and y where the model is sure; the
// first few failures are described in `report`.
int countModelMismatches(const std::vector<Rgba>& frame, const PictureModel& model, int tolerance,
                         int step, std::string* report, int* checked = nullptr);

// Colour in [0, 1] to the 8-bit value the framebuffer stores.
int toByte(double channel);
