// GLFW's error callback.
#pragma once

// Writes GLFW's description to standard error exactly as given: no prefix,
// no code, no line end.
void onGlfwError(int errorCode, const char* description);
