// buildShaderProgram on the real driver: what it prints, what it returns,
// and that each program's uniforms reach it through its own locations.
#include "scene_test.h"
#include "solid_model.h"

#include "input/Viewport.h"
#include "render/FrameRendering.h"
#include "render/ShaderPrograms.h"

#include <cstring>
#include <regex>

namespace {

GLint programParameter(GLuint program, GLenum what)
{
    GLint value = -1;
    glGetProgramiv(program, what, &value);
    return value;
}

std::string programLog(GLuint program)
{
    GLint length = programParameter(program, GL_INFO_LOG_LENGTH);
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
    return log.c_str();
}

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
    return log.c_str();
}

// The shaders still attached to a program, with their types.
std::vector<GLuint> attachedShaders(GLuint program)
{
    GLuint shaders[4] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 4, &count, shaders);
    return std::vector<GLuint>(shaders, shaders + count);
}

GLint shaderParameter(GLuint shader, GLenum what)
{
    GLint value = -1;
    glGetShaderiv(shader, what, &value);
    return value;
}

// The flat program's vertex text with one more uniform declared first and
// used (a colour transform the test sets to the identity), so that the
// driver gives projectionMatrix and modelviewMatrix other locations than
// in the smooth program.
const char tintedFlatVertexSource[] =
    "#version 330 core\n"
    "layout (location = 0) in vec3 vertPos;\n"
    "layout (location = 1) in vec3 vertColor;\n"
    "flat out vec3 theColor;\n"
    "uniform mat4 aTint;\n"
    "uniform mat4 projectionMatrix;\n"
    "uniform mat4 modelviewMatrix;\n"
    "void main()\n"
    "{\n"
    "   gl_Position = projectionMatrix * modelviewMatrix * vec4(vertPos, 1.0);\n"
    "   theColor = (aTint * vec4(vertColor, 1.0)).rgb;\n"
    "}";

// A driver that lays out the flat program's uniforms unlike the smooth
// one's: while it is installed, the flat vertex text reaches the real
// driver as the tinted text above, so projectionMatrix and modelviewMatrix
// get other locations there than in the smooth program.
PFNGLSHADERSOURCEPROC realShaderSource = nullptr;

void GLAPIENTRY shaderSourceTintingFlat(GLuint shader, GLsizei count, const GLchar* const* texts,
                                        const GLint* lengths)
{
    const GLchar* tinted = tintedFlatVertexSource;
    if (count == 1 && texts[0] == flatVertexSource)
        texts = &tinted;
    realShaderSource(shader, count, texts, lengths);
}

const char brokenFragmentSource[] = "#version 330 core\n"
                                    "out vec4 FragColor;\n"
                                    "void main()\n"
                                    "{\n"
                                    "   FragColor = vec4(undeclaredColour, 1.0);\n"
                                    "}\n";

// The texts exactly as the program must hand them to the driver, written
// out here rather than taken from the program: a changed character fails
// below, while an edit to the program's texts still builds and runs.
const char expectedSmoothVertex[] =
    "#version 330 core\nlayout (location = 0) in vec3 vertPos;\t   // Position in attribute "
    "location 0\nlayout (location = 1) in vec3 vertColor;  // Color in attribute location "
    "1\nout vec3 theColor;\t\t\t\t\t       // output a color to the fragment shader\nuniform "
    "mat4 projectionMatrix;\t\t// The projection matrix\nuniform mat4 modelviewMatrix;\t\t// "
    "The model-view matrix\nvoid main()\n{\n   gl_Position = projectionMatrix * "
    "modelviewMatrix * vec4(vertPos.x, vertPos.y, vertPos.z, 1.0);\n   theColor = "
    "vertColor;\n}";
const char expectedSmoothFragment[] =
    "#version 330 core\nin vec3 theColor;\t\t// Color value came from the vertex shader "
    "(smoothed) \nout vec4 FragColor;\t// Color that will be used for the fragment\nvoid "
    "main()\n{\n   FragColor = vec4(theColor, 1.0f);   // Add alpha value of 1.0.\n}\n";
const char expectedFlatVertex[] =
    "#version 330 core\nlayout (location = 0) in vec3 vertPos;\t   // Position in attribute "
    "location 0\nlayout (location = 1) in vec3 vertColor;  // Color in attribute location "
    "1\nflat out vec3 theColor;\t\t\t\t   // output a color to the fragment shader\nuniform "
    "mat4 projectionMatrix;\t\t// The projection matrix\nuniform mat4 modelviewMatrix;\t\t// "
    "The model-view matrix\nvoid main()\n{\n   gl_Position = projectionMatrix * "
    "modelviewMatrix * vec4(vertPos.x, vertPos.y, vertPos.z, 1.0);\n   theColor = "
    "vertColor;\n}";
const char expectedFlatFragment[] =
    "#version 330 core\nflat in vec3 theColor;\t\t// Color value came from the vertex shader "
    "(smoothed) \nout vec4 FragColor;\t// Color that will be used for the fragment\nvoid "
    "main()\n{\n   FragColor = vec4(theColor, 1.0f);   // Add alpha value of 1.0.\n}\n";

} // namespace

TEST(ShaderTexts, AreExactlyTheProgramsTexts)
{
    struct Text {
        const char* name;
        const char* actual;
        const char* expected;
        size_t length;
    };
    const Text texts[] = {
        {"smoothVertexSource", smoothVertexSource, expectedSmoothVertex, 493},
        {"smoothFragmentSource", smoothFragmentSource, expectedSmoothFragment, 238},
        {"flatVertexSource", flatVertexSource, expectedFlatVertex, 493},
        {"flatFragmentSource", flatFragmentSource, expectedFlatFragment, 243},
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(text.name);
        // The known lengths guard the expected texts against a slip here too.
        EXPECT_EQ(strlen(text.expected), text.length);
        EXPECT_EQ(std::string(text.actual), std::string(text.expected));
    }
}

class ShaderTest : public SceneTest {};

TEST_F(ShaderTest, BothProgramsLinkWithNothingPrinted)
{
    struct Texts {
        const char* name;
        const char* vertex;
        const char* fragment;
    };
    const Texts programs[] = {
        {"smooth", smoothVertexSource, smoothFragmentSource},
        {"flat", flatVertexSource, flatFragmentSource},
    };
    for (const Texts& texts : programs) {
        SCOPED_TRACE(texts.name);
        StdoutCapture capture;
        GLuint program = buildShaderProgram(texts.vertex, texts.fragment);
        std::string printed = capture.finish();

        EXPECT_EQ(printed, "");
        ASSERT_TRUE(glIsProgram(program));
        EXPECT_EQ(programParameter(program, GL_LINK_STATUS), GL_TRUE);
        EXPECT_NE(glGetUniformLocation(program, "projectionMatrix"), -1);
        EXPECT_NE(glGetUniformLocation(program, "modelviewMatrix"), -1);
        EXPECT_EQ(glGetAttribLocation(program, "vertPos"), 0);
        EXPECT_EQ(glGetAttribLocation(program, "vertColor"), 1);
        // Both shaders were deleted and live on only as attachments.
        std::vector<GLuint> shaders = attachedShaders(program);
        EXPECT_EQ(shaders.size(), 2u);
        for (GLuint shader : shaders)
            EXPECT_EQ(shaderParameter(shader, GL_DELETE_STATUS), GL_TRUE);
        glDeleteProgram(program);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ShaderTest, FailedFragmentCompilePrintsBothLogsInOrder)
{
    StdoutCapture capture;
    GLuint program = buildShaderProgram(flatVertexSource, brokenFragmentSource);
    std::string printed = capture.finish();

    // Still a program object, unlinked; its name is handed back regardless.
    ASSERT_NE(program, 0u);
    ASSERT_TRUE(glIsProgram(program));
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), GL_FALSE);

    // The driver's own logs, fetched here from the program and from its
    // fragment shader (deleted, but kept while attached).
    std::string compileLog;
    for (GLuint shader : attachedShaders(program))
        if (shaderParameter(shader, GL_SHADER_TYPE) == GL_FRAGMENT_SHADER) {
            EXPECT_EQ(shaderParameter(shader, GL_COMPILE_STATUS), GL_FALSE);
            EXPECT_EQ(shaderParameter(shader, GL_DELETE_STATUS), GL_TRUE);
            compileLog = shaderLog(shader);
        }
    ASSERT_NE(compileLog, "") << "the driver gave no compile log";
    std::string linkLog = programLog(program);

    EXPECT_EQ(printed, "ERROR::Shader compilation failed!\n" + compileLog + "\n" +
                           "ERROR::Shader program link failed!\n" + linkLog + "\n");
    glDeleteProgram(program);
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(ShaderTest, CompileCheckReturnsTheNameOnlyForACompiledShader)
{
    GLuint good = glCreateShader(GL_FRAGMENT_SHADER);
    const char* goodText = flatFragmentSource;
    glShaderSource(good, 1, &goodText, nullptr);
    glCompileShader(good);
    GLuint bad = glCreateShader(GL_FRAGMENT_SHADER);
    const char* badText = brokenFragmentSource;
    glShaderSource(bad, 1, &badText, nullptr);
    glCompileShader(bad);

    StdoutCapture capture;
    GLuint goodResult = verifyShaderCompiled(good);
    std::string goodPrinted = capture.finish();
    StdoutCapture badCapture;
    GLuint badResult = verifyShaderCompiled(bad);
    std::string badPrinted = badCapture.finish();
    StdoutCapture noShaderCapture;
    GLuint noShaderResult = verifyShaderCompiled(424242);
    std::string noShaderPrinted = noShaderCapture.finish();

    EXPECT_EQ(goodResult, good);
    EXPECT_EQ(goodPrinted, "");
    EXPECT_EQ(badResult, 0u);
    EXPECT_EQ(badPrinted, "ERROR::Shader compilation failed!\n" + shaderLog(bad) + "\n");
    EXPECT_EQ(noShaderResult, 0u);
    EXPECT_EQ(noShaderPrinted, "ERROR: Not a shader! Possibly an allocation error.\n");
    glDeleteShader(good);
    glDeleteShader(bad);
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(ShaderTest, EachProgramGetsItsMatricesThroughItsOwnLocations)
{
    // The picture with the programs as built at start-up, from a view
    // that turns and tilts the copies.
    const View view = View::fromAngles(0.5, 0.3);
    setViewMatrix(view);
    drawScene();
    const std::vector<Rgba> reference = readFrame();

    const ShaderProgram original = flatProgram;
    StdoutCapture capture;
    GLuint tinted = buildShaderProgram(tintedFlatVertexSource, flatFragmentSource);
    std::string printed = capture.finish();
    ASSERT_EQ(printed, "");
    ASSERT_EQ(programParameter(tinted, GL_LINK_STATUS), GL_TRUE);
    flatProgram.programId = tinted;
    flatProgram.projMatrixLocation = glGetUniformLocation(tinted, "projectionMatrix");
    flatProgram.modelviewMatrixLocation = glGetUniformLocation(tinted, "modelviewMatrix");
    GLint tint = glGetUniformLocation(tinted, "aTint");

    // The point of the exercise: each location of the smooth program is
    // either unused or a different uniform in this one.
    ASSERT_NE(tint, -1);
    ASSERT_NE(flatProgram.projMatrixLocation, smoothProgram.projMatrixLocation);
    ASSERT_NE(flatProgram.modelviewMatrixLocation, smoothProgram.modelviewMatrixLocation);

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUseProgram(tinted);
    glUniformMatrix4fv(tint, 1, GL_FALSE, identity);

    onFramebufferSize(glFixtureWindow(), 800, 600);
    drawScene();
    std::vector<Rgba> frame = readFrame();

    // The tint was left alone: an upload through a smooth location would
    // have landed in it (or in the wrong matrix).
    std::array<float, 16> tintNow = readUniform(tinted, tint);
    EXPECT_TRUE(std::equal(tintNow.begin(), tintNow.end(), identity));

    flatProgram = original;
    glDeleteProgram(tinted);

    // The same picture, and the right copy is the flat solid where the
    // worked-out picture expects it.
    int differing = 0;
    for (size_t k = 0; k < frame.size(); ++k)
        if (frame[k].r != reference[k].r || frame[k].g != reference[k].g ||
            frame[k].b != reference[k].b || frame[k].a != reference[k].a)
            ++differing;
    EXPECT_EQ(differing, 0);

    PictureModel model(view);
    std::string report;
    int checked = 0;
    EXPECT_EQ(countModelMismatches(frame, model, 2, 3, &report, &checked), 0) << report;
    EXPECT_GT(checked, 10000);
}

TEST_F(ShaderTest, StartUpLooksUpEachLocationInItsOwnProgram)
{
    // The programs built here go, and start-up's come back, however the
    // test ends.
    struct ProgramsPutBack {
        ShaderProgram smooth = smoothProgram;
        ShaderProgram flat = flatProgram;
        ~ProgramsPutBack()
        {
            __glewShaderSource = realShaderSource;
            for (GLuint program : {smoothProgram.programId, flatProgram.programId})
                if (program != smooth.programId && program != flat.programId)
                    glDeleteProgram(program);
            smoothProgram = smooth;
            flatProgram = flat;
        }
    } putBack;
    realShaderSource = __glewShaderSource;
    __glewShaderSource = shaderSourceTintingFlat;
    StdoutCapture capture;
    initShaderPrograms();
    std::string printed = capture.finish();
    __glewShaderSource = realShaderSource;
    ASSERT_EQ(printed, "");

    GLint tint = glGetUniformLocation(flatProgram.programId, "aTint");
    ASSERT_NE(tint, -1) << "the flat program was not built from the tinted text";
    GLint flatProjection = glGetUniformLocation(flatProgram.programId, "projectionMatrix");
    GLint flatModelview = glGetUniformLocation(flatProgram.programId, "modelviewMatrix");
    GLint smoothProjection = glGetUniformLocation(smoothProgram.programId, "projectionMatrix");
    GLint smoothModelview = glGetUniformLocation(smoothProgram.programId, "modelviewMatrix");
    // The point of the exercise: a location taken from the wrong program
    // would show.
    ASSERT_NE(flatProjection, smoothProjection);
    ASSERT_NE(flatModelview, smoothModelview);
    EXPECT_EQ(smoothProgram.projMatrixLocation, smoothProjection);
    EXPECT_EQ(smoothProgram.modelviewMatrixLocation, smoothModelview);
    EXPECT_EQ(flatProgram.projMatrixLocation, flatProjection);
    EXPECT_EQ(flatProgram.modelviewMatrixLocation, flatModelview);

    // And the frame drawn with them is the worked-out picture.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUseProgram(flatProgram.programId);
    glUniformMatrix4fv(tint, 1, GL_FALSE, identity);
    onFramebufferSize(glFixtureWindow(), 800, 600);
    const View view = View::fromAngles(0.5, 0.3);
    setViewMatrix(view);
    drawScene();
    std::string report;
    int checked = 0;
    EXPECT_EQ(countModelMismatches(readFrame(), PictureModel(view), 2, 3, &report, &checked), 0)
        << report;
    EXPECT_GT(checked, 10000);
}
