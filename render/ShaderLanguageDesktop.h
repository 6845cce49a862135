// The first lines of every shader text on the desktop: GLSL 3.30 core, whose
// fragment shaders need no default precision.
#pragma once

#define SHADER_VERSION_LINE "#version 330 core\n"
#define FRAGMENT_PRECISION_LINE ""
