// onGlfwError: GLFW's error descriptions, passed on to standard error.
#include "GlfwErrors.h"

#include <cstdio>

void onGlfwError(int /*errorCode*/, const char* description)
{
    fputs(description, stderr);
}
