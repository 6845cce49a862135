// Preloaded into the real program to make glewInit fail the way a broken
// driver would: glGetString(GL_VERSION) answers NULL, both through the symbol
// and through the pointer that glXGetProcAddressARB hands GLEW. Everything
// else goes to the real libraries. Each withheld answer, and glewInit's own
// result, is noted on standard error so that a test can see which calls took
// the route.
#include <GL/glew.h>
#include <GL/glx.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

using GetString = const GLubyte* (*)(GLenum);
using GetProcAddress = __GLXextFuncPtr (*)(const GLubyte*);
using GlewInit = GLenum (*)();

template <typename Function> static Function nextDefinition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

static const GLubyte* withholdVersion(GetString real, GLenum name, const char* route)
{
    if (name == GL_VERSION) {
        std::fprintf(stderr, "hide_gl_version: GL_VERSION withheld from %s\n", route);
        return nullptr;
    }
    return real ? real(name) : nullptr;
}

extern "C" const GLubyte* glGetString(GLenum name)
{
    static GetString real = nextDefinition<GetString>("glGetString");
    return withholdVersion(real, name, "glGetString");
}

static GetString loadedGetString;

static const GLubyte* loadedGlGetString(GLenum name)
{
    return withholdVersion(loadedGetString, name, "a loaded glGetString");
}

static __GLXextFuncPtr lookUp(GetProcAddress real, const GLubyte* procName)
{
    __GLXextFuncPtr function = real ? real(procName) : nullptr;
    if (function && std::strcmp(reinterpret_cast<const char*>(procName), "glGetString") == 0) {
        loadedGetString = reinterpret_cast<GetString>(function);
        return reinterpret_cast<__GLXextFuncPtr>(loadedGlGetString);
    }
    return function;
}

extern "C" __GLXextFuncPtr glXGetProcAddressARB(const GLubyte* procName)
{
    static GetProcAddress real = nextDefinition<GetProcAddress>("glXGetProcAddressARB");
    return lookUp(real, procName);
}

extern "C" __GLXextFuncPtr glXGetProcAddress(const GLubyte* procName)
{
    static GetProcAddress real = nextDefinition<GetProcAddress>("glXGetProcAddress");
    return lookUp(real, procName);
}

extern "C" GLenum glewInit()
{
    static GlewInit real = nextDefinition<GlewInit>("glewInit");
    GLenum result = real ? real() : GLEW_ERROR_NO_GL_VERSION + 100;
    std::fprintf(stderr, "hide_gl_version: glewInit returned %u\n", result);
    return result;
}
