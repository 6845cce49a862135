// The diagrams' SVG writer.
#include "svg.h"

#include <cmath>
#include <cstdio>

// Builds an SVG document as text. Each drawing method appends its element to one stream, so call
// order is stacking order, and finish wraps the stream in the header, the arrowhead definition and
// the background panel. Coordinates go through one rounding helper, which keeps the output the
// same for the same input. The halo switch is the one drawing state that lasts between calls;
// colours and widths come with each call.
const std::string Svg::ink = "#1b1f24";
const std::string Svg::faint = "#8a939c";

std::string hex(Colour colour)
{
    // Clamps before scaling, so that each channel fits two hex digits and the text its 8 bytes.
    // 0.5 gives 127.5, rounded to 128, "80".
    auto channel = [](float value) {
        return static_cast<int>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f));
    };
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", channel(colour.r), channel(colour.g),
             channel(colour.b));
    return text;
}

std::string number(double value, int decimals)
{
    char text[48];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // Without a decimal point the zeros are significant: 100 at 0 decimals must not become 1. With
    // one, "0.50" becomes "0.5" and "3.0" first "3.", then "3".
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.')
            result.pop_back();
    }
    // A small negative rounds to this: -0.04 at one decimal is "-0.0", trimmed to "-0".
    if (result == "-0")
        result = "0";
    return result;
}

// Covers text between tags only. Quotes are left alone, so it does not suit attribute values.
static std::string escaped(const std::string& words)
{
    std::string result;
    for (char c : words) {
        if (c == '&')
            result += "&amp;";
        else if (c == '<')
            result += "&lt;";
        else if (c == '>')
            result += "&gt;";
        else
            result += c;
    }
    return result;
}

// Coordinates to one decimal: a tenth of a CSS pixel is finer than any
// screen shows, and the text stays short.
static std::string at(double value)
{
    return number(value, 1);
}

Svg::Svg(int width, const std::string& title) : width_(width), title_(title) {}

void Svg::text(double x, double y, const std::string& words, Font font, Anchor anchor,
               const std::string& fill)
{
    // Indexed by Anchor, so the order must follow that enum's.
    static const char* const anchors[] = {"start", "middle", "end"};
    const char* family = font == code || font == smallCode ? "monospace" : "sans-serif";
    const char* size = font == small || font == smallCode ? "10.5" : "12";
    out_ << "<text x=\"" << at(x) << "\" y=\"" << at(y) << "\" font-family=\"" << family
         << "\" font-size=\"" << size << "\"";
    if (font == bold)
        out_ << " font-weight=\"bold\"";
    // paint-order puts the rim beneath the letters; painted last, a stroke this wide would eat
    // into them. Its colour must match the panel's fill in finish.
    if (halo_)
        out_ << " stroke=\"#fbfbf8\" stroke-width=\"3\" paint-order=\"stroke\"";
    if (anchor != start)
        out_ << " text-anchor=\"" << anchors[anchor] << "\"";
    out_ << " fill=\"" << fill << "\">" << escaped(words) << "</text>\n";
}

void Svg::rect(double x, double y, double width, double height, const std::string& fill,
               const std::string& stroke, double radius)
{
    out_ << "<rect x=\"" << at(x) << "\" y=\"" << at(y) << "\" width=\"" << at(width)
         << "\" height=\"" << at(height) << "\"";
    if (radius > 0)
        out_ << " rx=\"" << at(radius) << "\"";
    out_ << " fill=\"" << fill << "\" stroke=\"" << stroke << "\"/>\n";
}

void Svg::line(double x1, double y1, double x2, double y2, const std::string& stroke, double width,
               bool arrow, bool dashed)
{
    out_ << "<line x1=\"" << at(x1) << "\" y1=\"" << at(y1) << "\" x2=\"" << at(x2) << "\" y2=\""
         << at(y2) << "\" stroke=\"" << stroke << "\" stroke-width=\"" << number(width, 2) << "\"";
    if (dashed)
        out_ << " stroke-dasharray=\"4 3\"";
    // Refers to the marker that finish defines under the id "head"; arrowPath uses it too.
    if (arrow)
        out_ << " marker-end=\"url(#head)\"";
    out_ << "/>\n";
}

void Svg::circle(double x, double y, double radius, const std::string& fill,
                 const std::string& stroke)
{
    out_ << "<circle cx=\"" << at(x) << "\" cy=\"" << at(y) << "\" r=\"" << at(radius)
         << "\" fill=\"" << fill << "\" stroke=\"" << stroke << "\"/>\n";
}

void Svg::polygon(const std::string& points, const std::string& fill, const std::string& stroke)
{
    // Trims the space that point leaves after the last pair. For an empty string npos + 1 wraps to
    // 0, which gives an empty list.
    out_ << "<polygon points=\"" << points.substr(0, points.find_last_not_of(' ') + 1)
         << "\" fill=\"" << fill << "\" stroke=\"" << stroke << "\" stroke-linejoin=\"round\"/>\n";
}

void Svg::arrowPath(const std::string& d, const std::string& stroke, double width)
{
    out_ << "<path d=\"" << d << "\" fill=\"none\" stroke=\"" << stroke << "\" stroke-width=\""
         << number(width, 2) << "\" marker-end=\"url(#head)\"/>\n";
}

void Svg::bracket(double x1, double x2, double y, const std::string& label, bool down)
{
    // The path goes out by tip, across, and back by -tip, so both ends point at the measured
    // range.
    double tip = down ? 5 : -5;
    out_ << "<path d=\"M" << at(x1) << "," << at(y) << " v" << at(tip) << " H" << at(x2) << " v"
         << at(-tip) << "\" fill=\"none\" stroke=\"" << ink << "\"/>\n";
    // y is the text's baseline, so a label below needs more room than one above.
    text((x1 + x2) / 2, down ? y + 17 : y - 9, label, small, middle);
}

void Svg::windingArrow(double x, double y, double radius, bool clockwise)
{
    // Three quarters of a circle from the top, round the way the corners go.
    const double pi = 3.14159265358979;
    // Page y runs down, so -pi/2 is the top and growing angles turn clockwise. The arc ends at the
    // left when clockwise, at the right otherwise.
    double from = -pi / 2;
    double to = from + (clockwise ? 1.5 * pi : -1.5 * pi);
    std::ostringstream d;
    // The flags "0 1" ask for the larger arc, as 270 degrees is over half a circle; the next one
    // gives the direction and must agree with the sign used for `to`.
    d << "M" << at(x + radius * std::cos(from)) << "," << at(y + radius * std::sin(from)) << " A"
      << at(radius) << "," << at(radius) << " 0 1 " << (clockwise ? 1 : 0) << " "
      << at(x + radius * std::cos(to)) << "," << at(y + radius * std::sin(to));
    arrowPath(d.str(), ink, 1.1);
}

std::string Svg::point(double x, double y)
{
    return at(x) + "," + at(y) + " ";
}

std::string Svg::finish(double height)
{
    // Rounded up, so a fractional height never cuts off the last row: 300.2 gives 301.
    int h = static_cast<int>(std::ceil(height));
    std::ostringstream svg;
    // The panel comes before the drawn elements so that it lies behind them. Its half-pixel inset
    // puts the one-pixel border on whole pixels.
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width_ << "\" height=\"" << h
        << "\" viewBox=\"0 0 " << width_ << " " << h << "\" role=\"img\">\n"
        << "<title>" << escaped(title_) << "</title>\n"
        << "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" "
           "markerWidth=\"6\" markerHeight=\"6\" orient=\"auto-start-reverse\">"
           "<path d=\"M0,0 L10,5 L0,10 z\" fill=\""
        << ink << "\"/></marker></defs>\n"
        << "<rect x=\"0.5\" y=\"0.5\" width=\"" << width_ - 1 << "\" height=\"" << h - 1
        << "\" rx=\"8\" fill=\"#fbfbf8\" stroke=\"#b8bec4\"/>\n"
        << out_.str() << "</svg>\n";
    return svg.str();
}
