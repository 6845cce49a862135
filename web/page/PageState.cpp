// The program's two switches, for the page to name the picture in words
// (the canvas's accessible name): read from the program, never kept twice.
#include "../../input/KeyControls.h"

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE int showsWireframe()
{
    return fillMode ? 0 : 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE int cullsBackFaces()
{
    return cullBackFaces ? 1 : 0;
}
