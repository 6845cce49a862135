// glPolygonMode for the browser, through the WEBGL_polygon_mode extension.

// WebGL 2 has no glPolygonMode; the WEBGL_polygon_mode extension takes the
// same GL_FILL and GL_LINE values. Where a browser lacks it, the page is told
// once (Module.onPolygonModeMissing) instead of W silently doing nothing.
#include <GL/glew.h>

#include <emscripten.h>

// clang-format off
EM_JS(void, setPolygonModeWebgl, (GLenum face, GLenum mode), {
    // WebGL fills by itself: the extension is asked for only once lines are,
    // as Chromium warns about it on every page that asks.
    if (Module.polygonModeExtension === undefined && mode === 0x1B02)
        return;
    if (Module.polygonModeExtension === undefined)
        Module.polygonModeExtension = GLctx.getExtension("WEBGL_polygon_mode");
    var extension = Module.polygonModeExtension;
    if (extension) {
        extension.polygonModeWEBGL(face, mode);
    } else if (mode !== 0x1B02 && !Module.polygonModeMissingTold) {
        Module.polygonModeMissingTold = true;
        if (Module.onPolygonModeMissing)
            Module.onPolygonModeMissing();
    }
});
// clang-format on

extern "C" void glPolygonMode(GLenum face, GLenum mode)
{
    setPolygonModeWebgl(face, mode);
}
