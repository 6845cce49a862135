/* Preloaded into the program by the soak and memcheck runs: counts the
 * frames it shows (its calls of glfwSwapBuffers) and keeps the count, as
 * decimal text, at the start of the file named by TWINFACETS_FRAME_COUNT. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct GLFWwindow GLFWwindow;
typedef void (*SwapBuffers)(GLFWwindow*);

static SwapBuffers realSwapBuffers;
static unsigned long frames;
static int countFd = -2;

void glfwSwapBuffers(GLFWwindow* window)
{
    if (!realSwapBuffers) {
        /* ISO C has no cast from an object pointer to a function pointer. */
        void* symbol = dlsym(RTLD_NEXT, "glfwSwapBuffers");
        memcpy(&realSwapBuffers, &symbol, sizeof symbol);
    }
    realSwapBuffers(window);
    ++frames;
    if (countFd == -2) {
        const char* path = getenv("TWINFACETS_FRAME_COUNT");
        countFd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    }
    if (countFd >= 0) {
        /* Fixed width, so that a reader never sees a shorter count's tail. */
        char text[24];
        int length = snprintf(text, sizeof text, "%20lu\n", frames);
        if (pwrite(countFd, text, (size_t)length, 0) != length)
            countFd = -1;
    }
}
