// What the program's window should show after a sequence of keys: the
// solid's picture model, for the view and modes that the key rules give,
// seen in an X capture.
//
// Window coordinates here are those of an X capture: x to the right and y
// downwards from the window's top left corner; pixel (px, py) has its
// centre at (px + 0.5, py + 0.5).
#pragma once

#include "program_driver.h"
#include "solid_model.h"

#include <optional>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

struct Point2 {
    double x, y;
};

// The view and the two modes after a sequence of key events, by the rules
// of the key table (steps of 0.01 radian, azimuth wrapped into
// (-pi_f, pi_f], elevation clamped to [-1.5, 1.5]).
struct ViewState {
    double azimuth = 0.0;
    double elevation = 0.0;
    bool wireframe = false;
    bool culling = false;

    // Applies one press of an xdotool key name; modifiers in it are ignored.
    void press(const std::string& key, int times = 1);
};

class ScenePicture {
  public:
    ScenePicture(const ViewState& view, int width, int height,
                 ProvokingVertex provoking = ProvokingVertex::last);

    int width() const
    {
        return width_;
    }
    int height() const
    {
        return height_;
    }
    const ViewState& view() const
    {
        return view_;
    }
    const PictureModel& model() const
    {
        return model_;
    }

    // Where a model point of copy 0 or 1 lands in the window.
    Point2 windowPoint(int copy, Vec3 model) const;

    // Corner k of one of the model's triangles in the window.
    Point2 corner(const ScreenTriangle& triangle, int k) const;

    // The colour at pixel (px, py); nothing when its centre lies within
    // `margin` pixels of a drawn edge, where coverage and colour depend on
    // rasterisation details.
    std::optional<Rgb> expectedAt(int px, int py, double margin = 2.0) const;

    // The outline of one copy in the window: the convex hull of its
    // projected corners.
    std::vector<Point2> outline(int copy) const;

  private:
    ViewState view_;
    int width_;
    int height_;
    PictureModel model_;
};

// One probe of the picture: a pixel and the colour it should have.
struct Probe {
    std::string what;
    int x, y;
    Rgb expected;
};

// Per-channel difference allowed between expected and observed colours:
// 8-bit rounding and interpolation in single precision.
constexpr int colourTolerance = 3;

// "probe (x, y): expected (r, g, b) observed (r, g, b), tolerance t" for
// each probe that fails.
std::vector<std::string> failedProbes(const Capture& capture, const std::vector<Probe>& probes,
                                      int tolerance = colourTolerance);

// A probe at the pixel under the centroid of every triangle that faces
// the viewer, where the model can tell its colour.
std::vector<Probe> faceProbes(const ScenePicture& picture);

// Probes at every `step` pixels across the whole window, wherever the
// model can tell the colour: faces and black background alike.
std::vector<Probe> gridProbes(const ScenePicture& picture, int step = 6);

// Probes a few pixels inside (drawn: not black) and outside (black) each
// copy's outline next to its leftmost, rightmost, top and bottom corners.
std::vector<std::string> failedOutlineProbes(const Capture& capture, const ScenePicture& picture);

// A point on one edge of the solid, a few pixels clear of every other
// edge, and whether the wireframe picture shows that edge: it does when a
// drawn triangle has it, so edges that only back faces have go when back
// faces are culled.
//
// A shown edge has the colour of the last drawn triangle that has it: two
// triangles' lines along an edge lie at the same depth, and GL_LEQUAL
// keeps the later. Where the two run the opposite way round, the depth
// rounding of each pixel decides, and the earlier triangle's colour may
// show too. A flat triangle's edges take its provoking corner's colour, a
// smooth one's blend their two corners' colours along the edge.
struct LineColouring {
    Point2 from, to;           // the edge in the window, as its triangle has it
    Vec3 fromColour, toColour; // that triangle's colours at the two ends
};
struct LineProbe {
    std::string what;
    int x, y;
    bool shown;
    std::vector<LineColouring> colourings; // where shown: the colours it may have
};
std::vector<LineProbe> lineProbes(const ScenePicture& picture);

// Messages for the line probes that fail: a shown line must light a pixel
// within one pixel of the probe, and one of those pixels must have the
// edge's colour there; a hidden one lights none within two.
std::vector<std::string> failedLineProbes(const Capture& capture,
                                          const std::vector<LineProbe>& probes);

// Joins up to `limit` messages, with the count of the rest.
std::string summary(const std::vector<std::string>& messages, size_t limit = 12);

// The part of a capture WIDTH x HEIGHT from (left, top), which must lie in it.
Capture crop(const Capture& picture, int left, int top, int width, int height);

// The two copies' outlines with a margin of 16 pixels around them, as the
// guide's pictures of the solids are cut.
Capture cropToSolids(const Capture& picture, const ScenePicture& scene);

// Number of pixels in which two captures of the same size differ.
long differingPixels(const Capture& a, const Capture& b);

// Captures until the picture matches the model (a frame may still be on its
// way) or a few tries have passed; returns the messages of the last try.
std::vector<std::string> checkPicture(ProgramRun& run, const ScenePicture& picture,
                                      Capture* shown = nullptr);

// The program on an X server of its own for the length of one test.
struct ProgramSession {
    ProgramRun run;
    std::string why; // why it did not start

    bool start(const std::vector<std::string>& environment = {})
    {
        return startProgram(run, why, environment);
    }
    std::string output() const
    {
        return programOutput(run);
    }
    std::string errors() const
    {
        return readFile(run.errPath);
    }
    ~ProgramSession()
    {
        stopProgram(run);
    }
};

// A probe at the pixel under the centroid of some model points of a copy.
Probe probeAt(const ScenePicture& picture, const std::string& what, int copy,
              const std::vector<Vec3>& points, Rgb expected);

// What is wrong with the program's whole console text: the four lines of
// what the implementation reports (matched by pattern), then the six lines
// of the key guide exactly, and nothing else.
std::vector<std::string> consoleProblems(const std::string& output);
