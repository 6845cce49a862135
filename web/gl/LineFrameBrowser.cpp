// The line mode's upside-down drawing: the clip origin, and the canvas turned over on the page.
#include "LineFrameBrowser.h"

#include <emscripten.h>

// clang-format off
EM_JS(int, setClipOriginUpperLeft, (int upperLeft), {
    if (Module.clipControlExtension === undefined)
        Module.clipControlExtension = GLctx.getExtension("EXT_clip_control");
    var extension = Module.clipControlExtension;
    if (!extension)
        return 0;
    extension.clipControlEXT(upperLeft ? extension.UPPER_LEFT_EXT : extension.LOWER_LEFT_EXT,
                             extension.NEGATIVE_ONE_TO_ONE_EXT);
    return 1;
});

// About the canvas's middle: the turned canvas covers the same pixels.
EM_JS(void, setCanvasTurned, (int turned), {
    Module.canvas.style.transform = turned ? "scaleY(-1)" : "";
});
// clang-format on

static bool canvasTurned = false;

float setLineOrigin(bool upsideDown)
{
    return setClipOriginUpperLeft(upsideDown) ? 1.0f : -1.0f;
}

void turnCanvas(bool upsideDown)
{
    if (upsideDown != canvasTurned)
        setCanvasTurned(upsideDown);
    canvasTurned = upsideDown;
}
