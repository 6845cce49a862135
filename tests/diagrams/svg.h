// A small SVG writer for the guide's diagrams: deterministic text (numbers
// to one decimal, attributes in a fixed order), so that a diagram made
// twice from the same data is the same file, and one style for all of them.
//
// Every diagram is an opaque light panel with dark text, which reads on a
// light and on a dark page alike; only generic font families and no
// external references, since GitHub shows an SVG in <img>, where neither
// web fonts nor linked files load.
#pragma once

#include <sstream>
#include <string>

struct Colour {
    float r, g, b; // 0 to 1, as in the vertex tables
};

// "#rrggbb".
std::string hex(Colour colour);

// A number as the diagrams print it: at most `decimals` decimals, trailing
// zeros dropped, and no "-0".
std::string number(double value, int decimals = 4);

class Svg {
  public:
    // A drawing `width` wide with a title, which screen readers and a
    // hovering pointer show.
    Svg(int width, const std::string& title);

    enum Anchor { start, middle, end };
    enum Font { plain, bold, code, small, smallCode };

    void text(double x, double y, const std::string& words, Font font = plain,
              Anchor anchor = start, const std::string& fill = ink);
    // Text drawn after this has a rim of the panel's colour, so that a
    // label laid over lines stays legible.
    void haloText(bool on)
    {
        halo_ = on;
    }
    void rect(double x, double y, double width, double height, const std::string& fill,
              const std::string& stroke = ink, double radius = 0);
    void line(double x1, double y1, double x2, double y2, const std::string& stroke = ink,
              double width = 1, bool arrow = false, bool dashed = false);
    void circle(double x, double y, double radius, const std::string& fill,
                const std::string& stroke = ink);
    void polygon(const std::string& points, const std::string& fill, const std::string& stroke);
    // A path with an arrowhead at its end.
    void arrowPath(const std::string& d, const std::string& stroke = ink, double width = 1);
    // A bracket over (or, with `down`, under) x1..x2 at height y, its label
    // centred beyond it.
    void bracket(double x1, double x2, double y, const std::string& label, bool down = false);
    // A small curved arrow around (x, y) turning clockwise on the page or
    // counter-clockwise, as a triangle's corners follow one another.
    void windingArrow(double x, double y, double radius, bool clockwise);

    // "x,y " for a polygon's points.
    static std::string point(double x, double y);

    // The file: the panel, `height` high, with everything drawn on it.
    std::string finish(double height);

    static const std::string ink;   // text and lines
    static const std::string faint; // guides, secondary lines

  private:
    int width_;
    bool halo_ = false;
    std::string title_;
    std::ostringstream out_;
};
