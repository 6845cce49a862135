// Preloaded into the real program to make glewInit answer as a GLEW built
// for GLX does in a Wayland session: GLEW_ERROR_NO_GLX_DISPLAY, although
// the real glewInit has loaded everything. Built a second time with
// WITHHOLD_VERSION, it then also answers NULL for glGetString(GL_VERSION):
// a context that cannot say what it is. Notes on standard error show that
// the preload took effect.
#include <GL/glew.h>

#include <dlfcn.h>

#include <cstdio>

using GlewInit = GLenum (*)();
using GetString = const GLubyte* (*)(GLenum);

static bool glewInitDone = false;

extern "C" GLenum glewInit()
{
    static GlewInit real = reinterpret_cast<GlewInit>(dlsym(RTLD_NEXT, "glewInit"));
    GLenum result = real ? real() : GLEW_ERROR_NO_GL_VERSION;
    glewInitDone = true;
    std::fprintf(stderr, "glew_no_glx_display: glewInit returned %u, reported %u\n", result,
                 static_cast<unsigned>(GLEW_ERROR_NO_GLX_DISPLAY));
    return GLEW_ERROR_NO_GLX_DISPLAY;
}

#ifdef WITHHOLD_VERSION
extern "C" const GLubyte* glGetString(GLenum name)
{
    static GetString real = reinterpret_cast<GetString>(dlsym(RTLD_NEXT, "glGetString"));
    if (glewInitDone && name == GL_VERSION) {
        std::fprintf(stderr, "glew_no_glx_display: GL_VERSION withheld\n");
        return nullptr;
    }
    return real ? real(name) : nullptr;
}
#endif
