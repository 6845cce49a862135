/* Preloaded into the program to stand for a driver whose default context
 * accepts no GLSL 3.30: in a context that is not a core profile,
 * glGetString(GL_SHADING_LANGUAGE_VERSION) answers "1.30". Mesa's own
 * overrides lower the GLSL version of every context alike, the core one
 * too, so they cannot show the fallback to a core context succeeding. The
 * driver still compiles and draws as it always does.
 * Built again with GLSL_ANSWER set, it answers that instead: NULL, or a
 * text without a version number, for a driver whose GLSL version cannot be
 * read. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

typedef unsigned int GLenum;
typedef unsigned char GLubyte;
typedef const GLubyte* (*GetString)(GLenum);

#ifndef GLSL_ANSWER
#define GLSL_ANSWER "1.30"
#endif

#define GL_VERSION 0x1F02
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C

const GLubyte* glGetString(GLenum name)
{
    static GetString realGetString;
    if (!realGetString) {
        /* ISO C has no cast from an object pointer to a function pointer. */
        void* symbol = dlsym(RTLD_NEXT, "glGetString");
        memcpy(&realGetString, &symbol, sizeof symbol);
    }
    const GLubyte* answer = realGetString(name);
    if (name != GL_SHADING_LANGUAGE_VERSION || !answer)
        return answer;
    const char* version = (const char*)realGetString(GL_VERSION);
    if (version && strstr(version, "Core Profile"))
        return answer;
    return (const GLubyte*)GLSL_ANSWER;
}
