// The line mode's own upside-down frame, and glfwSwapBuffers, which copies it onto the canvas.
#include "LineFrameBrowser.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <emscripten.h>
#include <emscripten/html5_webgl.h>

extern "C" {
// C linkage keeps these names unmangled, so that they link to Emscripten's own C functions.
void emscripten_glGenFramebuffers(GLsizei n, GLuint* framebuffers);
void emscripten_glBindFramebuffer(GLenum target, GLuint framebuffer);
void emscripten_glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
void emscripten_glBindRenderbuffer(GLenum target, GLuint renderbuffer);
void emscripten_glRenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height);
void emscripten_glFramebufferRenderbuffer(GLenum target, GLenum attachment,
                                          GLenum renderbufferTarget, GLuint renderbuffer);
GLenum emscripten_glCheckFramebufferStatus(GLenum target);
void emscripten_glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                  GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                                  GLenum filter);
}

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
// clang-format on

static GLuint lineFramebuffer = 0;
// Both arrays in beginLineFrame, formats and attachments, follow this order: index 0 is colour,
// index 1 depth and stencil together.
static GLuint lineRenderbuffers[2] = {0, 0}; // colour, depth and stencil as the desktop's
// The size the storage was last made for, and the rectangle that showLineFrame copies.
static int lineWidth = 0;
static int lineHeight = 0;
static bool lineFrameBegun = false;
// Kept between frames because completeness is checked only when the size changes.
static bool lineFramebufferComplete = false;

// The result depends only on whether the extension exists, not on upsideDown: with it both calls
// return 1, without it both return -1 and the clip origin stays as it was.
float setLineOrigin(bool upsideDown)
{
    return setClipOriginUpperLeft(upsideDown) ? 1.0f : -1.0f;
}

// A second call before showLineFrame returns true at once, without binding again or looking at the
// canvas's size. The buffer is not cleared here, so it still holds the previous line frame's
// pixels.
bool beginLineFrame()
{
    if (lineFrameBegun)
        return true;
    int width = 0;
    int height = 0;
    emscripten_webgl_get_drawing_buffer_size(emscripten_webgl_get_current_context(), &width,
                                             &height);
    if (lineFramebuffer == 0) {
        emscripten_glGenFramebuffers(1, &lineFramebuffer);
        emscripten_glGenRenderbuffers(2, lineRenderbuffers);
    }
    // Binds the draw and the read target together. The attachment calls below act on this binding,
    // and showLineFrame relies on the read half of it still being in place.
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, lineFramebuffer);
    if (width != lineWidth || height != lineHeight) {
        const GLenum formats[2] = {GL_RGBA8, GL_DEPTH24_STENCIL8};
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
        for (int k = 0; k < 2; ++k) {
            emscripten_glBindRenderbuffer(GL_RENDERBUFFER, lineRenderbuffers[k]);
            emscripten_glRenderbufferStorage(GL_RENDERBUFFER, formats[k], width, height);
            emscripten_glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[k], GL_RENDERBUFFER,
                                                 lineRenderbuffers[k]);
        }
        emscripten_glBindRenderbuffer(GL_RENDERBUFFER, 0);
        lineFramebufferComplete =
            emscripten_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Recorded even when the buffer is incomplete, so a size that failed is not tried again
        // each frame, only after the canvas changes size.
        lineWidth = width;
        lineHeight = height;
    }
    // Binding the canvas again lets a caller that gets false go on drawing there.
    if (!lineFramebufferComplete) {
        emscripten_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    lineFrameBegun = true;
    return true;
}

void showLineFrame()
{
    // Frames drawn without lines end here and leave the canvas as it is.
    if (!lineFrameBegun)
        return;
    lineFrameBegun = false;
    // Only the draw target moves to the canvas; the line buffer remains the source of the copy.
    emscripten_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The destination's y runs from lineHeight down to 0, which turns the picture over: at a
    // height of 600, source row 0 lands on canvas row 599. Both rectangles have the same size, so
    // nothing is scaled.
    emscripten_glBlitFramebuffer(0, 0, lineWidth, lineHeight, 0, lineHeight, lineWidth, 0,
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Emscripten's own does nothing: the browser shows the canvas after each
// frame callback. The line frame is put there first.
extern "C" void glfwSwapBuffers(GLFWwindow* /*window*/)
{
    showLineFrame();
}
