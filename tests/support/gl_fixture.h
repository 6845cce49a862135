// A real OpenGL context for tests: one hidden 800x600 GLFW window per test
// binary, opened on first use, and probes that read state back from it.
// Needs a display (Xvfb will do).
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

struct Rgba {
    int r, g, b, a;
};

// The hidden window; its context is current and GLEW is loaded. It is the
// context the program would draw in: where the default one offers no GLSL
// 3.30, the program's own fallback has put a 3.3 core one in its place.
// Fails the calling test (and returns null) where no context can be made.
GLFWwindow* glFixtureWindow();

// Sets up what main does before its first frame: the fixed state, the
// geometry, both programs and an 800x600 viewport and projection.
void startScene();

// The pixel at (x, y), counted from the bottom left, of the read buffer.
Rgba readPixel(int x, int y);

// Whether the pixel at (x, y) is within tolerance of expected on every
// channel; prints "probe (x, y): expected (...) observed (...), tolerance t".
::testing::AssertionResult probePixel(int x, int y, Rgba expected, int tolerance);

// The first `bytes` bytes of a buffer object, read back with glGetBufferSubData.
std::vector<unsigned char> readBuffer(GLuint buffer, GLsizeiptr bytes);

// A mat4 uniform of a program, read back with glGetUniformfv.
std::array<float, 16> readUniform(GLuint program, GLint location);
