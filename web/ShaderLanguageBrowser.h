// The first lines of every shader text in the browser: WebGL 2 takes GLSL ES
// 3.00, whose fragment shaders have no default float precision. highp
// interpolates the smooth colours as the desktop does.
#pragma once

#define SHADER_VERSION_LINE "#version 300 es\n"
#define FRAGMENT_PRECISION_LINE "precision highp float;\n"
