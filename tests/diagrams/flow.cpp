// pipeline.svg and loop-timeline.svg: the road of one frame through
// OpenGL's stages, and one pass of the main loop in time.
#include "drawings.h"

#include <vector>

namespace {

// Draws two pictures from the top down: the pipeline's stages as a column of boxes, and one pass
// of the main loop along a time axis. pipelineDiagram first gathers its stages into a list, with
// modes, viewport and depth settings taken from SceneData, and then draws them in one loop.
// loopTimelineDiagram takes no data, so its wording and heights must be kept in step with the
// program by hand. Both move y down as they draw and pass the final value to svg.finish as the
// picture's height.
const std::string programmableFill = "#fde7b3";
const std::string fixedFill = "#e3eaf2";

// One box of the column, in the order drawn. The flag chooses only the fill colour, and each piece
// becomes a line of its own under the name.
struct Stage {
    const char* name;
    bool programmable;
    std::vector<std::string> pieces; // this program's part in it
};

} // namespace

std::string pipelineDiagram(const SceneData& data)
{
    // The four numbers stand in the order GL_VIEWPORT returns them, x, y, width and height, which
    // is also the order of glViewport's arguments.
    const std::string viewport =
        "glViewport(" + std::to_string(data.viewport[0]) + ", " + std::to_string(data.viewport[1]) +
        ", " + std::to_string(data.viewport[2]) + ", " + std::to_string(data.viewport[3]) + ")";
    // w stays 1 where the projection's last row is (0, 0, 0, 1).
    const float* p = data.projection;
    // The matrix is stored by columns, so its last row is elements 3, 7, 11 and 15. With (0, 0, 0,
    // 1) there, a point's w passes through unchanged. The comparison is exact: the slightest other
    // value drops the remark about w from the drawing.
    const bool orthographic = p[3] == 0 && p[7] == 0 && p[11] == 0 && p[15] == 1;
    // A piece that starts with ` is code, the rest words.
    const std::vector<Stage> stages = {
        {"Vertex data", false, {"buffers and vertex arrays, filled by", "`initGeometry"}},
        {"Vertex shader",
         true,
         {"the GLSL texts of render/ShaderSources.cpp:", "`gl_Position, theColor"}},
        {"Primitive assembly",
         false,
         {"`glDrawArrays: " + glName(data.shapes[0].mode) + ",",
          "`" + glName(data.shapes[1].mode)}},
        {"Clipping", false, {"keeps -w ≤ x, y, z ≤ w, cuts off the rest"}},
        {"Division by w",
         false,
         {"x/w, y/w, z/w: normalised device",
          orthographic ? "coordinates (w is 1 here)" : "coordinates"}},
        {"Viewport transform",
         false,
         {"`" + viewport + ", depth " + number(data.depthRange[0]) + " to " +
              number(data.depthRange[1]),
          "in onFramebufferSize"}},
        {"Rasterisation",
         false,
         {"fragments, theColor interpolated or flat;", "culling (C), lines (W)"}},
        {"Fragment shader", true, {"`FragColor = vec4(theColor, 1.0f)"}},
        {"Depth test", false, {"`glDepthFunc(" + glName(data.depthFunc) + ")"}},
        {"Framebuffer", false, {"colour and depth buffers:", "`glClearBufferfv, glfwSwapBuffers"}},
    };
    Svg svg(320, "OpenGL's pipeline as this program uses it");
    svg.text(16, 22, "One frame's road through OpenGL", Svg::bold);
    svg.rect(16, 32, 12, 12, programmableFill, Svg::ink, 2);
    svg.text(32, 42, "programmable", Svg::small);
    svg.rect(118, 32, 12, 12, fixedFill, Svg::ink, 2);
    svg.text(134, 42, "fixed: set by calls", Svg::small);
    double y = 56;
    // Each stage moves y by 46 + 12 = 58, so the ten stages run from 56 to a final y of 636.
    const double boxHeight = 46, gap = 12;
    for (size_t k = 0; k < stages.size(); ++k) {
        const Stage& stage = stages[k];
        svg.rect(16, y, 288, boxHeight, stage.programmable ? programmableFill : fixedFill, Svg::ink,
                 4);
        svg.text(24, y + 16, stage.name, Svg::bold);
        for (size_t line = 0; line < stage.pieces.size(); ++line) {
            const std::string& piece = stage.pieces[line];
            bool code = !piece.empty() && piece[0] == '`';
            // Lines sit at 30 and 42 below the box's top. A third would land at 54, outside the
            // 46-high box, so a stage can have two pieces at most. The marker itself is cut off
            // before drawing.
            svg.text(24, y + 30 + 12 * static_cast<double>(line), code ? piece.substr(1) : piece,
                     code ? Svg::smallCode : Svg::small);
        }
        y += boxHeight;
        // The arrow leads to the next box, so the last has none. The gap is added all the same and
        // becomes the bottom margin.
        if (k + 1 < stages.size())
            svg.line(160, y, 160, y + gap, Svg::ink, 1.2, true);
        y += gap;
    }
    return svg.finish(y);
}

// The blocks follow the order of the loop: draw, swap, wait, then the start of the next pass,
// which shows when a key press reaches the screen.
std::string loopTimelineDiagram()
{
    Svg svg(320, "One pass of the main loop in time, with the callbacks inside the wait");
    svg.text(16, 22, "One pass of the main loop", Svg::bold);
    svg.text(16, 37, "time runs down the page", Svg::small);
    const double axis = 30, left = 44, right = 304;
    double y = 52;
    // The axis is drawn first, before the height is known, so its end is a fixed number. The steps
    // below bring y to 598, and 560 falls inside the last block; changed heights need a new end
    // here.
    svg.line(axis, y, axis, 560, Svg::faint, 1.2, true);

    // Draws one step with its tick on the axis but leaves y alone: the caller moves on. The height
    // must suit the lines, which start 31 below the top and are 13 apart, so three of them reach
    // 57.
    auto block = [&](double top, double height, const std::string& fill, const std::string& name,
                     const std::vector<std::string>& lines) {
        svg.rect(left, top, right - left, height, fill, Svg::ink, 4);
        svg.text(left + 8, top + 16, name, Svg::code);
        for (size_t k = 0; k < lines.size(); ++k)
            svg.text(left + 8, top + 31 + 13 * static_cast<double>(k), lines[k], Svg::small);
        svg.line(axis - 4, top, axis + 4, top, Svg::faint, 1.2);
    };
    // Two boxes of 118 with 16 between them, set 8 in from the block's edges on both sides: 8 +
    // 118 + 8 + 118 + 8 = 260, the block's width.
    auto buffers = [&](double top, const std::string& front, const std::string& back) {
        svg.rect(left + 8, top, 118, 30, "#2b2f36", Svg::ink, 3);
        svg.text(left + 67, top + 13, "front: on screen", Svg::small, Svg::middle, "#ffffff");
        svg.text(left + 67, top + 25, front, Svg::small, Svg::middle, "#ffffff");
        svg.rect(left + 134, top, 118, 30, "#ffffff", Svg::ink, 3);
        svg.text(left + 193, top + 13, "back: drawn into", Svg::small, Svg::middle);
        svg.text(left + 193, top + 25, back, Svg::small, Svg::middle);
    };

    svg.text(axis - 4, y + 14, "n", Svg::bold, Svg::end);
    block(y, 72, fixedFill, "drawScene()",
          {"clear colour and depth (glClearBufferfv)", "6 draws: 3 shapes for each copy",
           "reportGlErrors: one line an error"});
    // Starts 6 below the 72-high block. The boxes are 30 high and 12 is left free after them,
    // which makes the 120 added next.
    buffers(y + 78, "frame n-1", "frame n");
    y += 120;
    block(y, 66, fixedFill, "glfwSwapBuffers(window)",
          {"the two buffers trade places:", "frame n is shown, the other is drawn into next"});
    // The frame names have moved one place since the pair above: what was in the back buffer is
    // now in front.
    buffers(y + 72, "frame n", "(free for n+1)");
    y += 114;

    // The wait, with a key press inside it.
    const double waitHeight = 176;
    // Drawn without the block helper because the callbacks' boxes lie inside it, showing that they
    // run during the wait and not beside it. They cover 54 to 100 and 126 to 166 of its 176.
    svg.rect(left, y, right - left, waitHeight, "#f1ecf8", Svg::ink, 4);
    svg.line(axis - 4, y, axis + 4, y, Svg::faint, 1.2);
    svg.text(left + 8, y + 16, "glfwWaitEventsTimeout(1/60 s)", Svg::code);
    svg.text(left + 8, y + 31, "sleeps until an event comes, or 1/60 s", Svg::small);
    svg.text(left + 8, y + 46, "a key press arrives: GLFW calls", Svg::small);
    svg.rect(left + 16, y + 54, right - left - 32, 46, "#ffffff", Svg::ink, 3);
    svg.text(left + 24, y + 70, "onKey(window, key, ...)", Svg::code);
    svg.text(left + 24, y + 85, "Left: viewAzimuth += 0.01,", Svg::small);
    svg.text(left + 24, y + 97, "viewMatrix rebuilt", Svg::small);
    svg.text(left + 8, y + 118, "a resize: GLFW calls", Svg::small);
    svg.rect(left + 16, y + 126, right - left - 32, 40, "#ffffff", Svg::ink, 3);
    svg.text(left + 24, y + 142, "onFramebufferSize(window, w, h)", Svg::smallCode);
    svg.text(left + 24, y + 157, "glViewport, a new projection for both", Svg::small);
    y += waitHeight + 6;
    svg.text(left + 8, y + 12, "the wait returns; the close flag is checked", Svg::small);
    y += 24;

    // The second pass is needed to close the story: onKey only rebuilds viewMatrix, and the change
    // becomes visible after the next drawScene has read it and the buffers have been swapped.
    svg.text(axis - 4, y + 14, "n+1", Svg::bold, Svg::end);
    block(y, 44, fixedFill, "drawScene()", {"starts from the new viewMatrix"});
    y += 50;
    block(y, 44, fixedFill, "glfwSwapBuffers(window)", {"the key's effect is on screen now"});
    y += 56;
    return svg.finish(y);
}
