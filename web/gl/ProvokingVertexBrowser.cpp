// glProvokingVertex for the browser, through the WEBGL_provoking_vertex extension.

// WebGL 2 has no glProvokingVertex: flat triangles always take their last
// corner's colour, as the program's default does. The guide's first-vertex
// edit calls it, so the WEBGL_provoking_vertex extension stands in where a
// browser has it; where it lacks it, the page is told once
// (Module.onProvokingVertexMissing) instead of the edit silently showing
// nothing.
#include <GL/glew.h>

#include <emscripten.h>

// clang-format off
EM_JS(void, setProvokingVertexWebgl, (GLenum mode), {
    if (Module.provokingVertexExtension === undefined)
        Module.provokingVertexExtension = GLctx.getExtension("WEBGL_provoking_vertex");
    var extension = Module.provokingVertexExtension;
    if (extension) {
        extension.provokingVertexWEBGL(mode);
    } else if (mode !== 0x8E4E && !Module.provokingVertexMissingTold) {
        Module.provokingVertexMissingTold = true;
        if (Module.onProvokingVertexMissing)
            Module.onProvokingVertexMissing();
    }
});
// clang-format on

extern "C" void glProvokingVertex(GLenum mode)
{
    setProvokingVertexWebgl(mode);
}
