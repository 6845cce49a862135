// buffer-layout.svg: the floats of an interleaved buffer over their bytes,
// the plain one of the cap, and what each vertex array records of them.
#include "drawings.h"

#include "render/SceneGeometry.h"

#include <algorithm>

namespace {

// Draws how the vertex buffers are laid out and what the vertex arrays record about them, all from
// the values in SceneData, without asking OpenGL itself. bufferLayoutDiagram works down the page
// with y as its cursor: drawBytes and drawVertexArray take a top edge and return the height they
// used, which is added to y. The y left at the end goes to svg.finish, so a helper whose returned
// height is wrong shifts whatever follows it.
const char* const positionNames[] = {"x", "y", "z"};
const char* const colourNames[] = {"r", "g", "b"};
const std::string positionFill = "#dce8f5";
const std::string colourFill = "#f6e2cc";

// Two vertices of `shape` as a row of float cells over a byte axis, with
// the stride and each enabled attribute's offset as brackets above.
// Returns the height used.
double drawBytes(Svg& svg, const ShapeData& shape, double top, double cell)
{
    // The cells below read floatsShown floats from the start of shape.floats, so the shape must
    // hold at least two vertices.
    const double left = 16;
    const int stride = shape.strideBytes();
    const int floatsShown = 2 * stride / 4;
    // Four bytes make one cell: with 24-wide cells, byte 12 lies at 16 + 3 * 24 = 88.
    auto byteX = [&](double byte) { return left + byte / 4 * cell; };

    svg.bracket(byteX(0), byteX(stride), top + 16, "stride " + std::to_string(stride));
    for (int index = 0; index < 2; ++index) {
        const AttributeSlot& slot = shape.slots[index];
        // A disabled attribute, such as the cap's colour, takes no bytes from the buffer and so
        // has no bracket over them.
        if (!slot.enabled)
            continue;
        double x1 = byteX(static_cast<double>(slot.offset));
        // Four bytes a component holds because unpackVertices accepts only GL_FLOAT. A slot at
        // offset 12 with three components spans bytes 12 to 24.
        double x2 = byteX(static_cast<double>(slot.offset + 4 * slot.size));
        svg.text((x1 + x2) / 2, top + 38, "attribute " + std::to_string(index), Svg::small,
                 Svg::middle);
        svg.bracket(x1, x2, top + 60, "offset " + std::to_string(slot.offset));
    }

    const double rowTop = top + 66, rowHeight = 34;
    for (int k = 0; k < floatsShown; ++k) {
        // Folds the second vertex onto the first, since offsets count from a vertex's start. At
        // stride 24, cell 9 is byte 36, which gives 12: the colour's first component, "r". Cell 7
        // is byte 28, which gives 4: the position's second, "y".
        int inVertex = (4 * k) % stride;
        const AttributeSlot& colour = shape.slots[1];
        bool isColour = colour.enabled && inVertex >= colour.offset &&
                        inVertex < colour.offset + 4 * colour.size;
        // Whatever lies outside the colour's bytes counts as position. This relies on the two
        // attributes filling the stride without padding, as the name arrays hold three entries
        // each.
        int component = (inVertex - (isColour ? static_cast<int>(colour.offset)
                                              : static_cast<int>(shape.slots[0].offset))) /
                        4;
        double x = left + k * cell;
        svg.rect(x, rowTop, cell, rowHeight, isColour ? colourFill : positionFill);
        svg.text(x + cell / 2, rowTop + 13,
                 isColour ? colourNames[component] : positionNames[component], Svg::bold,
                 Svg::middle);
        svg.text(x + cell / 2, rowTop + 28, number(shape.floats[static_cast<size_t>(k)], 3),
                 Svg::small, Svg::middle);
    }
    // The end is included, so that the last cell's right edge gets its label too: at stride 24 the
    // ticks run from 0 to 48, one more than there are cells.
    for (int byte = 0; byte <= 2 * stride; byte += 4) {
        double x = byteX(byte);
        svg.line(x, rowTop + rowHeight, x, rowTop + rowHeight + 4);
        svg.text(x, rowTop + rowHeight + 15, std::to_string(byte), Svg::smallCode, Svg::middle);
    }
    svg.bracket(byteX(0), byteX(stride), rowTop + rowHeight + 20, "vertex 0", true);
    svg.bracket(byteX(stride), byteX(2 * stride), rowTop + rowHeight + 20, "vertex 1", true);
    // Comes to 66 + 34 + 46 = 146 whatever the shape, as a longer stride widens the row but does
    // not heighten it.
    return rowTop + rowHeight + 46 - top;
}

// Words for one slot. A disabled one is described by its current value, because OpenGL then hands
// that same value to every vertex instead of reading a buffer.
std::string slotText(const AttributeSlot& slot)
{
    if (!slot.enabled)
        return "disabled: current value (" + number(slot.current[0], 3) + ", " +
               number(slot.current[1], 3) + ", " + number(slot.current[2], 3) + ")";
    return std::to_string(slot.size) + " × " + glName(slot.type) +
           (slot.normalized ? ", normalised" : "") + ", stride " + std::to_string(slot.stride) +
           ", offset " + std::to_string(slot.offset);
}

// One vertex array as its attribute slots, each enabled one with an arrow
// into the buffer it reads. Returns the height used.
double drawVertexArray(Svg& svg, const ShapeData& shape, double top)
{
    const double left = 16, slotRight = 236, bufferLeft = 252, bufferRight = 306;
    svg.text(left, top + 12,
             "vertex array " + std::to_string(shape.vertexArray) + ": " + shape.name, Svg::bold);
    const double rowHeight = 22;
    double rowsTop = top + 20;
    for (int index = 0; index < 2; ++index) {
        const AttributeSlot& slot = shape.slots[index];
        // Rows are 22 high with 4 between them, so slot 1 starts 26 below slot 0 and the element
        // buffer's row 26 below that.
        double y = rowsTop + index * (rowHeight + 4);
        svg.rect(left, y, slotRight - left, rowHeight, slot.enabled ? "#ffffff" : "#eef0f2",
                 slot.enabled ? Svg::ink : Svg::faint, 3);
        svg.text(left + 6, y + 15, std::to_string(index), Svg::bold);
        svg.text(left + 20, y + 15, slotText(slot), Svg::small, Svg::start,
                 slot.enabled ? Svg::ink : "#4a5058");
        if (slot.enabled)
            svg.line(slotRight, y + rowHeight / 2, bufferLeft, y + rowHeight / 2, Svg::ink, 1,
                     true);
    }
    // The element array buffer is the vertex array's too (GL 3.3 §2.10).
    double y = rowsTop + 2 * (rowHeight + 4);
    svg.rect(left, y, slotRight - left, rowHeight, "#eef0f2", Svg::faint, 3);
    std::string elements = "GL_ELEMENT_ARRAY_BUFFER: " + std::to_string(shape.elementBuffer) +
                           (shape.elementBuffer == 0 ? " (none)" : "");
    svg.text(left + 6, y + 15, elements, Svg::smallCode, Svg::start, "#4a5058");
    // Ends the buffer's box level with slot 1 (22 + 4 + 22 = 48 below rowsTop), so that the
    // element buffer's row does not seem to point into it.
    double rowsBottom = rowsTop + 2 * rowHeight + 4;
    // The buffer the slots read: the one each enabled slot names.
    GLuint buffer = shape.slots[0].buffer;
    svg.rect(bufferLeft, rowsTop, bufferRight - bufferLeft, rowsBottom - rowsTop, positionFill,
             Svg::ink, 3);
    svg.text((bufferLeft + bufferRight) / 2, rowsTop + 20, "buffer " + std::to_string(buffer),
             Svg::small, Svg::middle);
    // The name above comes from slot 0, the size here from the buffer readShape measured. They
    // belong together as long as each vertex array reads its own entry of vertexBuffers.
    svg.text((bufferLeft + bufferRight) / 2, rowsTop + 35, std::to_string(shape.bytes) + " bytes",
             Svg::small, Svg::middle);
    return y + rowHeight + 12 - top;
}

} // namespace

// The band stands for both interleaved buffers, and the pyramid is only named. The headings and
// "laid out alike" are fixed words, not derived from the slots: a changed vertex layout needs them
// changed by hand.
std::string bufferLayoutDiagram(const SceneData& data)
{
    const ShapeData& band = data.shapes[upperBand];
    const ShapeData& cap = data.shapes[topCap];
    Svg svg(320, "The vertex buffers' layouts and the vertex arrays that point into them");
    double y = 24;
    svg.text(16, y, "Interleaved: x y z r g b, floats of 4 bytes", Svg::bold);
    svg.text(16, y + 16,
             "buffer " + std::to_string(band.buffer) + " (" + band.name +
                 "), its first two vertices;",
             Svg::small);
    svg.text(16, y + 30,
             "buffer " + std::to_string(data.shapes[lowerPyramid].buffer) + " (" +
                 data.shapes[lowerPyramid].name + ") is laid out alike",
             Svg::small);
    // Twelve cells of 24 take 288, which from x = 16 ends at 304 and keeps the same margin on the
    // right of the 320-wide picture.
    y += 46 + drawBytes(svg, band, y + 46, 24);

    svg.text(16, y + 14, "Plain: x y z only", Svg::bold);
    svg.text(16, y + 30, "buffer " + std::to_string(cap.buffer) + " (" + cap.name + ")",
             Svg::small);
    // The cap's two vertices have only six floats, so wider cells fit: 6 * 40 = 240.
    y += 44 + drawBytes(svg, cap, y + 44, 40);

    svg.text(16, y + 14, "What each vertex array records", Svg::bold);
    y += 22;
    for (const ShapeData& shape : data.shapes)
        y += drawVertexArray(svg, shape, y);
    return svg.finish(y);
}
