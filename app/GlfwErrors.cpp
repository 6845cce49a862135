#include "GlfwErrors.h"

#include <cstdio>

void onGlfwError(int /*errorCode*/, const char* description)
{
    fputs(description, stderr);
}
