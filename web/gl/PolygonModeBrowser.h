// What the page tells the browser's line mode (PolygonModeBrowser.cpp) when
// it has rebuilt one of the two programs from edited texts.
#pragma once

// `program` 0 is smoothProgram, 1 flatProgram, just rebuilt from these two
// texts: its line-drawing twin is built again from them, so that W draws
// the edited program's lines. Call it after the program's record holds the
// new program.
void followEditedProgram(int program, const char* vertexSource, const char* fragmentSource);
