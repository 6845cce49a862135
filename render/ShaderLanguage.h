// The first lines of every shader text, which differ by platform: GLSL 3.30
// core on the desktop, GLSL ES 3.00 in the browser. Each platform's header,
// ShaderLanguageDesktop.h beside this one or web/ShaderLanguageBrowser.h, defines
//   SHADER_VERSION_LINE      the #version line, first in every text
//   FRAGMENT_PRECISION_LINE  what a fragment text needs after it
// and CMakeLists.txt names the one this build takes in
// SHADER_LANGUAGE_PLATFORM.
#pragma once

#include SHADER_LANGUAGE_PLATFORM
