// Console report of OpenGL errors, polled at fixed points of the program.
#pragma once

// One name per row; row 0 stands for any code the table does not know.
extern const char glErrorNames[8][36];

// Drains every pending OpenGL error flag, printing "OpenGL ERROR: <name>.\n"
// for each in the order glGetError returns them. Returns whether any was found.
// Needs a current context.
bool reportGlErrors();
