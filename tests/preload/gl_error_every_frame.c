/* Preloaded into the program to stand for a broken driver: every frame
 * leaves an OpenGL error behind (an invalid glEnable after each buffer
 * swap), so the program prints "OpenGL ERROR: GL_INVALID_ENUM." once a
 * frame while drawing as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

typedef struct GLFWwindow GLFWwindow;
typedef void (*SwapBuffers)(GLFWwindow*);
typedef void (*Enable)(unsigned int);

void glfwSwapBuffers(GLFWwindow* window)
{
    static SwapBuffers realSwapBuffers;
    static Enable enable;
    if (!realSwapBuffers) {
        /* ISO C has no cast from an object pointer to a function pointer. */
        void* symbol = dlsym(RTLD_NEXT, "glfwSwapBuffers");
        memcpy(&realSwapBuffers, &symbol, sizeof symbol);
        symbol = dlsym(RTLD_DEFAULT, "glEnable");
        memcpy(&enable, &symbol, sizeof symbol);
    }
    realSwapBuffers(window);
    enable(0);
}
