// The least program that shows the same frames as twinfacets: the same
// window, shaders, vertex data, six draws and uniforms, and the same loop,
// with no structure around them. What twinfacets costs beyond this is the
// price of its own code. Escape quits.

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>

// Draws a solid twice, side by side, with one shader program for each copy, until the window is
// closed. Everything runs in main: the context comes first, then three vertex arrays, then the two
// programs, and the loop only selects among these and draws. The vertex arrays remember their
// buffers and layouts, and the programs their projection, so a frame sets little more than the
// model-view matrix and the cap's colour. The four shader sources are defined elsewhere and must
// be linked in.
extern const char smoothVertexSource[];
extern const char smoothFragmentSource[];
extern const char flatVertexSource[];
extern const char flatFragmentSource[];

int main()
{
    glfwInit();
    GLFWwindow* window = glfwCreateWindow(800, 600, "TwinFacetsWindow", nullptr, nullptr);
    if (!window)
        return -1;
    glfwMakeContextCurrent(window);
    // Under Wayland a GLX-built GLEW reports no GLX display, yet has loaded all.
    if (glewInit() != GLEW_OK && !glGetString(GL_VERSION))
        return -1;
    // A lambda without captures converts to the plain function pointer GLFW asks for. Key repeats
    // count as well as the first press.
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
        if (key == GLFW_KEY_ESCAPE && action != GLFW_RELEASE)
            glfwSetWindowShouldClose(w, 1);
    });

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    // h is about 0.866. The wide rim has radius 2, with corners such as (1.732, 1) in x and z, and
    // the narrow one radius 1.5, with (1.299, 0.75). The negative values come from the same h, so
    // left and right mirror each other exactly.
    const float h = static_cast<float>(std::sqrt(3.0)) * 0.5f;
    const float r3 = h + h;
    const float minusR3 = h * -2.0f;
    const float r34 = h * 1.5f;
    const float minusR34 = h * -1.5f;
    // clang-format off
    const float pyramid[] = {
        0.0f,    -1.5f, 0.0f,  0.25f, 0.25f, 0.25f,
        0.0f,    0.5f,  2.0f,  0.6f,  0.0f,  0.0f,
        r3,      0.5f,  1.0f,  0.6f,  0.6f,  0.0f,
        r3,      0.5f,  -1.0f, 0.0f,  0.6f,  0.0f,
        0.0f,    0.5f,  -2.0f, 0.0f,  0.6f,  0.6f,
        minusR3, 0.5f,  -1.0f, 0.0f,  0.0f,  0.6f,
        minusR3, 0.5f,  1.0f,  0.6f,  0.0f,  0.6f,
        0.0f,    0.5f,  2.0f,  0.6f,  0.0f,  0.0f,
    };
    // Seven pairs of one upper and one lower point. The last pair repeats the first to close the
    // ring, so 14 vertices give 12 triangles, two for each of the six sides.
    const float band[] = {
        0.0f,     1.5f, 1.5f,   1.0f, 0.0f, 0.0f,
        0.0f,     0.5f, 2.0f,   1.0f, 0.0f, 0.0f,
        r34,      1.5f, 0.75f,  1.0f, 1.0f, 0.0f,
        r3,       0.5f, 1.0f,   1.0f, 1.0f, 0.0f,
        r34,      1.5f, -0.75f, 0.0f, 1.0f, 0.0f,
        r3,       0.5f, -1.0f,  0.0f, 1.0f, 0.0f,
        0.0f,     1.5f, -1.5f,  0.0f, 1.0f, 1.0f,
        0.0f,     0.5f, -2.0f,  0.0f, 1.0f, 1.0f,
        minusR34, 1.5f, -0.75f, 0.0f, 0.0f, 1.0f,
        minusR3,  0.5f, -1.0f,  0.0f, 0.0f, 1.0f,
        minusR34, 1.5f, 0.75f,  1.0f, 0.0f, 1.0f,
        minusR3,  0.5f, 1.0f,   1.0f, 0.0f, 1.0f,
        0.0f,     1.5f, 1.5f,   1.0f, 0.0f, 0.0f,
        0.0f,     0.5f, 2.0f,   1.0f, 0.0f, 0.0f,
    };
    // Positions only. The fan turns about its first rim point, not a centre: four triangles fill
    // the hexagon, and the fifth, made by the repeated point, has no area.
    const float cap[] = {
        0.0f,     1.5f, 1.5f,
        r34,      1.5f, 0.75f,
        r34,      1.5f, -0.75f,
        0.0f,     1.5f, -1.5f,
        minusR34, 1.5f, -0.75f,
        minusR34, 1.5f, 0.75f,
        0.0f,     1.5f, 1.5f,
    };
    // clang-format on
    GLuint arrays[3];
    GLuint buffers[3];
    glGenVertexArrays(3, arrays);
    glGenBuffers(3, buffers);
    glBindVertexArray(arrays[0]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof pyramid, pyramid, GL_STATIC_DRAW);
    // A vertex is six floats, 24 bytes: the position at byte 0, the colour at byte 12. The call
    // records the buffer bound at this moment in the bound vertex array, so both must be bound
    // before it.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(1);
    glBindVertexArray(arrays[1]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof band, band, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(1);
    glBindVertexArray(arrays[2]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, sizeof cap, cap, GL_STATIC_DRAW);
    // Three floats a vertex make a stride of 12. Attribute 1 stays disabled in this array, so its
    // colour comes from glVertexAttrib3f instead.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(0);

    const char* sources[2][2] = {{smoothVertexSource, smoothFragmentSource},
                                 {flatVertexSource, flatFragmentSource}};
    GLuint programs[2];
    GLint modelviewLocations[2];
    // The 800x600 projection, x in -3.6..3.6, y in -2.7..2.7, z in -3..3.
    const float projection[16] = {static_cast<float>(-2.0 * (1.0 / (-3.6 - 3.6))),
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<float>(-2.0 * (1.0 / (-2.7 - 2.7))),
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<float>(2.0 * (1.0 / (-3.0 - 3.0))),
                                  0,
                                  0,
                                  0,
                                  0,
                                  1};
    for (int p = 0; p < 2; ++p) {
        GLuint vertexShader = glCreateShader(GL_VERTEX_SHADER);
        glShaderSource(vertexShader, 1, &sources[p][0], nullptr);
        glCompileShader(vertexShader);
        GLuint fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(fragmentShader, 1, &sources[p][1], nullptr);
        glCompileShader(fragmentShader);
        programs[p] = glCreateProgram();
        glAttachShader(programs[p], vertexShader);
        glAttachShader(programs[p], fragmentShader);
        glLinkProgram(programs[p]);
        modelviewLocations[p] = glGetUniformLocation(programs[p], "modelviewMatrix");
        // glUniformMatrix4fv writes to the program in use, so this has to come before the
        // projection is set.
        glUseProgram(programs[p]);
        // The projection stays with the program and is sent only once. It scales x by 2 / 7.2 =
        // 0.278 and y by 2 / 5.4 = 0.370; z is scaled by -1/3, so z = 3 lands at -1, the near end.
        glUniformMatrix4fv(glGetUniformLocation(programs[p], "projectionMatrix"), 1, GL_FALSE,
                           projection);
    }

    // Half size, moved 1.5 to the left for the smooth copy, to the right
    // for the flat one; the view is the identity.
    const float modelviews[2][16] = {{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -1.5f, 0, 0, 1},
                                     {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 1.5f, 0, 0, 1}};
    const GLfloat black[4] = {0, 0, 0, 1};
    const GLfloat farDepth = 1.0f;
    while (!glfwWindowShouldClose(window)) {
        glClearBufferfv(GL_COLOR, 0, black);
        // Depth 1 is the far end, so whatever is drawn first at a pixel passes the GL_LEQUAL test.
        glClearBufferfv(GL_DEPTH, 0, &farDepth);
        for (int p = 0; p < 2; ++p) {
            glUseProgram(programs[p]);
            // The matrix halves the solid, then moves it. The corner at x = 1.732 lands at 0.866 -
            // 1.5 = -0.634 in the left copy, and the one at -1.732 at 0.634 in the right, so the
            // two stay apart.
            glUniformMatrix4fv(modelviewLocations[p], 1, GL_FALSE, modelviews[p]);
            glBindVertexArray(arrays[0]);
            // Seen from outside, the pyramid's fan runs clockwise: from the tip up to (0, 0.5, 2),
            // then right to (1.732, 0.5, 1). The band and the cap run counter-clockwise, hence the
            // switch back after this draw.
            glFrontFace(GL_CW);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 8);
            glFrontFace(GL_CCW);
            glBindVertexArray(arrays[1]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 14);
            // The current attribute value belongs to the context, not to a vertex array, so it can
            // be set before the cap's array is bound.
            glVertexAttrib3f(1, 0.8f, 0.8f, 0.8f);
            glBindVertexArray(arrays[2]);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 7);
        }
        glfwSwapBuffers(window);
        // Returns as soon as an event arrives, or after a sixtieth of a second without one.
        glfwWaitEventsTimeout(1.0 / 60.0);
    }
    glfwTerminate();
    return 0;
}
