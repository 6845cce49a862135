// The browser's wireframe, drawn here on the desktop's own driver: the edge
// lists and their vertex shaders (web/gl/WireframeEdgesBrowser.h), drawn
// as the page draws them (upside down into a buffer such as the canvas's,
// with the clip origin at the top left), must give the very pixels that
// glPolygonMode(GL_LINE) gives in the window, culled or not.
#include "scene_test.h"
#include "solid_model.h"

#include "input/KeyControls.h"
#include "input/Viewport.h"
#include "render/FrameRendering.h"
#include "render/ShaderPrograms.h"
#include "web/gl/WireframeEdgesBrowser.h"

#include <cstring>
#include <vector>

namespace {

// The window's frame and the framebuffer are both read at this size and compared index by index,
// so both must have exactly these dimensions.
const int width = 800;
const int height = 600;
// In bytes, as glVertexAttribPointer wants its stride; the edge offsets are counted in floats and
// scaled where they are used.
const GLsizei edgeVertexBytes = edgeVertexFloats * sizeof(float);

// Holds the GL objects that stand in for the page's canvas and line programs. drawEdges makes them
// on its first call and keeps them for the later views of the same test.
class WireframeEdgesTest : public SceneTest {
  protected:
    void TearDown() override
    {
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // GL ignores the name 0 in these deletes, so members that were not filled do no harm.
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteRenderbuffers(2, renderbuffers_);
        glDeleteVertexArrays(1, &array_);
        glDeleteBuffers(1, &buffer_);
        for (GLuint program : programs_)
            glDeleteProgram(program);
        SceneTest::TearDown();
    }

    // The frame as the page draws it in line mode, the right way up again.
    std::vector<Rgba> drawEdges(bool culling)
    {
        if (framebuffer_ == 0)
            makeFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        // With the origin at the top left, the top of the picture lands in row 0 of the buffer;
        // depth keeps its range of -1 to 1.
        glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        const GLfloat black[4] = {0, 0, 0, 1};
        const GLfloat far = 1.0f;
        // These clears take their values as arguments and leave the context's own clear colour and
        // depth alone, which drawScene may rely on.
        glClearBufferfv(GL_COLOR, 0, black);
        glClearBufferfv(GL_DEPTH, 0, &far);
        // Copy 0 is the smooth solid on the left, copy 1 the flat one on the right. Position and
        // scale must match what drawScene uses, or the pixels cannot agree.
        for (int copy = 0; copy < 2; ++copy) {
            GLuint program = programs_[copy];
            glUseProgram(program);
            float matrix[16];
            projMatrix.toFloatColumns(matrix);
            glUniformMatrix4fv(glGetUniformLocation(program, "projectionMatrix"), 1, GL_FALSE,
                               matrix);
            Matrix4 modelview = viewMatrix;
            modelview.multiplyTranslation(copy == 0 ? -1.5 : 1.5, 0.0, 0.0);
            modelview.multiplyScale(0.5);
            modelview.toFloatColumns(matrix);
            glUniformMatrix4fv(glGetUniformLocation(program, "modelviewMatrix"), 1, GL_FALSE,
                               matrix);
            // The clip origin already turns the picture over, so the shader must not do it again;
            // -1 is for browsers without the extension.
            glUniform1f(glGetUniformLocation(program, "windowYSign"), 1.0f);
            // The pyramid's front faces wind clockwise; back faces go.
            const struct {
                ShapeIndex shape;
                GLenum mode;
                float frontWinding;
            } draws[] = {{lowerPyramid, GL_TRIANGLE_FAN, -1.0f},
                         {upperBand, GL_TRIANGLE_STRIP, 1.0f},
                         {topCap, GL_TRIANGLE_FAN, 1.0f}};
            for (const auto& draw : draws) {
                // The order is that of setTwinCulling: drop front faces, drop back faces, winding
                // of the front. Front faces are kept in both modes.
                glUniform3f(glGetUniformLocation(program, "culling"), 0.0f, culling ? 1.0f : 0.0f,
                            draw.frontWinding);
                drawShapeEdges(draw.shape, draw.mode, copy == 1);
            }
        }
        // Read while the framebuffer is still bound; after that, the origin and binding go back
        // for the next drawScene into the window.
        std::vector<Rgba> upsideDown = readFrame(width, height);
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        std::vector<Rgba> frame(upsideDown.size());
        // Row 0 takes the buffer's row 599, which starts at index 599 * 800 = 479200, and row 599
        // takes row 0.
        for (int y = 0; y < height; ++y)
            std::memcpy(&frame[static_cast<size_t>(y * width)],
                        &upsideDown[static_cast<size_t>((height - 1 - y) * width)],
                        width * sizeof(Rgba));
        return frame;
    }

  private:
    void makeFramebuffer()
    {
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(2, renderbuffers_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        const GLenum formats[2] = {GL_RGBA8, GL_DEPTH24_STENCIL8};
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
        for (int k = 0; k < 2; ++k) {
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[k]);
            glRenderbufferStorage(GL_RENDERBUFFER, formats[k], width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[k], GL_RENDERBUFFER,
                                      renderbuffers_[k]);
        }
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // Only the vertex shaders are the browser's; the fragment shaders are those of the filled
        // solid. The index is drawEdges's copy number.
        programs_[0] = buildShaderProgram(smoothEdgeVertexSource, smoothFragmentSource);
        programs_[1] = buildShaderProgram(flatEdgeVertexSource, flatFragmentSource);
        glGenVertexArrays(1, &array_);
        glGenBuffers(1, &buffer_);
    }

    // The shape's edges from the solid's tables as the tests know them.
    void drawShapeEdges(ShapeIndex shape, GLenum mode, bool flat)
    {
        std::vector<float> data = expectedVertexData(shape);
        // The cap's table holds positions only, three floats a vertex; the other shapes have a
        // colour after each position.
        bool coloured = shape != topCap;
        int stride = coloured ? 6 : 3;
        int count = static_cast<int>(data.size()) / stride;
        std::vector<float> edges(static_cast<size_t>(edgeVertexCount(mode, count)) *
                                 edgeVertexFloats);
        // Strides and offsets here are in floats, and a colour offset of -1 means that the shape
        // has none.
        VertexLayout layout{data.data(), static_cast<int>(data.size()), stride, 0,
                            coloured ? 3 : -1};
        int vertices =
            buildEdgeVertices(mode, 0, count, layout, edges.data(), static_cast<int>(edges.size()));
        ASSERT_GT(vertices, 0);
        glBindVertexArray(array_);
        // Must be bound before the attributes are set, since each pointer call records the buffer
        // bound at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(edges.size() * sizeof(float)),
                     edges.data(), GL_STREAM_DRAW);
        auto attribute = [](GLuint index, int offset) {
            glVertexAttribPointer(index, 3, GL_FLOAT, GL_FALSE, edgeVertexBytes,
                                  reinterpret_cast<void*>(offset * sizeof(float)));
            glEnableVertexAttribArray(index);
        };
        attribute(0, 0);
        // The vertex array is shared by all shapes, so the cap has to switch off the colour array
        // that an earlier shape left on.
        if (coloured)
            attribute(1, flat ? edgeFlatColourOffset : edgeOwnColourOffset);
        else
            glDisableVertexAttribArray(1);
        // Attributes 2 to 4 carry all three corners of the edge's triangle, from which the shader
        // can tell whether to cull it.
        for (GLuint corner = 0; corner < 3; ++corner)
            attribute(2 + corner, edgeCornersOffset + 3 * static_cast<int>(corner));
        // Read only while array 1 is off, which makes it the cap's grey.
        glVertexAttrib3f(1, 0.8f, 0.8f, 0.8f);
        glDrawArrays(GL_LINES, 0, vertices);
    }

    GLuint framebuffer_ = 0;
    GLuint renderbuffers_[2] = {0, 0};
    // Smooth first, then flat.
    GLuint programs_[2] = {0, 0};
    GLuint array_ = 0;
    GLuint buffer_ = 0;
};

struct LineCase {
    const char* name;
    double elevation, azimuth;
    bool culling;
};

// The first frame's view, where the cap and two side faces have no area,
// and turned ones, with back faces culled and not.
const LineCase lineCases[] = {
    {"start", 0.0, 0.0, false},          {"startCulled", 0.0, 0.0, true},
    {"turned", 0.45, 0.4, false},        {"turnedCulled", 0.45, 0.4, true},
    {"fromBelow", -1.2, 2.3, false},     {"fromBelowCulled", -1.2, 2.3, true},
    {"steepFromAbove", 1.5, -3.0, true},
};

TEST_F(WireframeEdgesTest, GiveTheDesktopsLinesPixelForPixel)
{
    if (!GLEW_ARB_clip_control && !GLEW_VERSION_4_5)
        GTEST_SKIP() << "the driver has no glClipControl";
    for (const LineCase& line : lineCases) {
        SCOPED_TRACE(line.name);
        setViewMatrix(View::fromAngles(line.elevation, line.azimuth));
        // The key toggles culling, so it is pressed only when the state differs: steepFromAbove
        // follows another culled case and needs no press.
        if (line.culling != cullBackFaces)
            onKey(glFixtureWindow(), GLFW_KEY_C, 0, GLFW_PRESS, 0);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawScene();
        std::vector<Rgba> desktop = readFrame(width, height);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        std::vector<Rgba> page = drawEdges(line.culling);

        int lit = 0;
        int differing = 0;
        for (size_t k = 0; k < desktop.size(); ++k) {
            const Rgba& a = desktop[k];
            const Rgba& b = page[k];
            // The comparison adds 1 for a pixel with any colour and 0 for a black one.
            lit += a.r + a.g + a.b > 0;
            if (a.r != b.r || a.g != b.g || a.b != b.b) {
                // Every differing pixel is counted, but only the first five are printed; index
                // 1605, for example, is column 5 of row 2.
                if (++differing <= 5)
                    ADD_FAILURE() << "pixel (" << k % width << ", " << k / width << "): desktop ("
                                  << a.r << ", " << a.g << ", " << a.b << ") page (" << b.r << ", "
                                  << b.g << ", " << b.b << ")";
            }
        }
        // Two black frames would agree perfectly, so the desktop's frame must first be shown to
        // hold lines.
        EXPECT_GT(lit, 1000) << "the desktop drew no wireframe";
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
