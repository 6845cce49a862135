// glPolygonMode for the browser: the desktop's line mode drawn as GL_LINES.

// WebGL 2 has no glPolygonMode, and Chromium's WEBGL_polygon_mode colours an
// edge that two triangles share by the wrong one. So the browser build draws
// the desktop's line mode itself, in every browser: in line mode each
// triangle draw becomes a GL_LINES draw of its edges (WireframeEdgesBrowser.h),
// with a twin of the draw's program that culls each triangle as the desktop
// does before its edges are drawn.
//
// The rest of the program is not told: the GL calls that this depends on
// are defined here and passed on to Emscripten's own (emscripten_gl*),
// remembering the buffers' data, the vertex arrays' layouts, the two
// programs' matrices and the culling state. In line mode the program and
// vertex array really in use are the twins of those the program chose.
// Where the twins cannot be built, the page is told once
// (Module.onWireframeFailed) and the solid stays filled. A program that
// did not link has no twin: in line mode its draws are left out (its use
// fails as it does on the desktop).
#include "PolygonModeBrowser.h"

#include "../../render/ShaderPrograms.h"
#include "LineFrameBrowser.h"
#include "WireframeEdgesBrowser.h"

#include <GL/glew.h>

#include <cstring>
#include <emscripten.h>
#include <string>

extern "C" {
void emscripten_glDeleteProgram(GLuint program);
void emscripten_glBindBuffer(GLenum target, GLuint buffer);
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void emscripten_glGenBuffers(GLsizei n, GLuint* buffers);
void emscripten_glBindVertexArray(GLuint array);
void emscripten_glGenVertexArrays(GLsizei n, GLuint* arrays);
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                      GLsizei stride, const void* pointer);
void emscripten_glEnableVertexAttribArray(GLuint index);
void emscripten_glDisableVertexAttribArray(GLuint index);
void emscripten_glUseProgram(GLuint program);
void emscripten_glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                   const GLfloat* value);
void emscripten_glUniform1f(GLint location, GLfloat x);
void emscripten_glUniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void emscripten_glEnable(GLenum cap);
void emscripten_glDisable(GLenum cap);
void emscripten_glFrontFace(GLenum mode);
void emscripten_glCullFace(GLenum mode);
}

// clang-format off
EM_JS(void, tellWireframeFailed, (const char* why), {
    if (Module.onWireframeFailed)
        Module.onWireframeFailed(UTF8ToString(why));
});
// clang-format on

namespace {

// Enough for this program's three shapes, whose buffers hold at most 84
// floats; a larger one is not kept, and its draws stay filled.
constexpr int maxBuffers = 8;
constexpr int maxArrays = 8;
constexpr int maxBufferFloats = 256;
constexpr int maxEdgeFloats = 64 * edgeVerticesPerTriangle * edgeVertexFloats;

struct BufferCopy {
    GLuint name = 0;
    int floats = -1; // -1: not kept
    float data[maxBufferFloats];
};

struct AttributeLayout {
    GLuint buffer = 0;
    bool usable = false; // three floats, not normalised
    int stride = 0;      // in floats
    int offset = 0;
    bool enabled = false;
};

struct ArrayRecord {
    GLuint name = 0;
    AttributeLayout attributes[2]; // position, colour
    // The edges of the last triangle draw, with one vertex array for the
    // smooth twin (own colours) and one for the flat twin (provoking ones).
    GLenum mode = 0;
    int first = -1;
    int count = -1;
    int edgeVertices = -1;
    GLuint edgeBuffer = 0;
    GLuint edgeArrays[2] = {0, 0};
};

// A line-drawing twin of smoothProgram (0) or flatProgram (1), with the
// matrices last given to either, so that the two can swap at any time.
struct ProgramTwin {
    GLuint line = 0;
    GLint lineLocations[2] = {-1, -1}; // projection, model-view
    GLint cullingLocation = -1;
    GLint windowYSignLocation = -1;
    float culling[3] = {-1.0f, -1.0f, -1.0f}; // as last set in the twin
    float matrices[2][16];
    bool hasMatrix[2] = {false, false};
    // The texts its program was last built from in the page; empty: the
    // program's own.
    std::string vertexSource;
    std::string fragmentSource;
};

BufferCopy buffers[maxBuffers];
ArrayRecord arrays[maxArrays];
ProgramTwin twins[2];
float edgeScratch[maxEdgeFloats];

bool lineMode = false;
bool twinsBuilt = false;
bool twinsFailed = false; // the browser's own line shaders did not build
bool failureTold = false;
GLuint boundArrayBuffer = 0;
GLuint appArray = 0; // what the program bound and uses
GLuint appProgram = 0;
GLuint realArray = 0; // what WebGL has bound and uses
GLuint realProgram = 0;
bool cullFaceEnabled = false;
GLenum cullFaceMode = GL_BACK;
GLenum frontFaceMode = GL_CCW;

const ShaderProgram* appProgramRecord(int twin)
{
    return twin == 0 ? &smoothProgram : &flatProgram;
}

int twinOf(GLuint program)
{
    for (int k = 0; k < 2; ++k) {
        if (program != 0 && program == appProgramRecord(k)->programId)
            return k;
    }
    return -1;
}

void useRealProgram(GLuint program)
{
    if (program != realProgram)
        emscripten_glUseProgram(program);
    realProgram = program;
}

void bindRealArray(GLuint array)
{
    if (array != realArray)
        emscripten_glBindVertexArray(array);
    realArray = array;
}

// The program and vertex array that the program's own calls act on.
void useAppState()
{
    useRealProgram(appProgram);
    bindRealArray(appArray);
}

// A program that did not link has no twin: WebGL refuses it as OpenGL
// does, with the same error.
GLuint programInUse(GLuint program)
{
    int twin = twinOf(program);
    return lineMode && twin >= 0 && twins[twin].line != 0 ? twins[twin].line : program;
}

// The entry for a GL name in one of the small tables above, added where
// asked and room is left.
template <typename Entry, int size> Entry* entryFor(Entry (&table)[size], GLuint name, bool add)
{
    for (Entry& entry : table) {
        if (entry.name == name && name != 0)
            return &entry;
    }
    for (Entry& entry : table) {
        if (add && entry.name == 0) {
            entry.name = name;
            return &entry;
        }
    }
    return nullptr;
}

void tellFailure(const char* why)
{
    if (!failureTold)
        tellWireframeFailed(why);
    failureTold = true;
}

bool linked(GLuint program)
{
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status == GL_TRUE;
}

// False where the browser could not build it; a program that did not link
// gets none (line 0), as there is nothing of it to draw.
bool buildTwin(int k)
{
    const char* ownVertexSources[2] = {smoothVertexSource, flatVertexSource};
    const char* edgeVertexSources[2] = {smoothEdgeVertexSource, flatEdgeVertexSource};
    const char* ownFragmentSources[2] = {smoothFragmentSource, flatFragmentSource};
    ProgramTwin& twin = twins[k];
    if (twin.line != 0)
        emscripten_glDeleteProgram(twin.line);
    twin.line = 0;
    for (float& value : twin.culling)
        value = -1.0f;
    if (!linked(appProgramRecord(k)->programId))
        return true;
    const std::string& vertex = twin.vertexSource;
    std::string edgeVertex = vertex.empty() || vertex == ownVertexSources[k]
                                 ? edgeVertexSources[k]
                                 : edgeVertexSourceFor(vertex.c_str());
    const char* fragment =
        twin.fragmentSource.empty() ? ownFragmentSources[k] : twin.fragmentSource.c_str();
    twin.line = buildShaderProgram(edgeVertex.c_str(), fragment);
    if (!linked(twin.line))
        return false;
    twin.lineLocations[0] = glGetUniformLocation(twin.line, "projectionMatrix");
    twin.lineLocations[1] = glGetUniformLocation(twin.line, "modelviewMatrix");
    twin.cullingLocation = glGetUniformLocation(twin.line, "culling");
    twin.windowYSignLocation = glGetUniformLocation(twin.line, "windowYSign");
    return true;
}

bool buildTwins()
{
    bool built = true;
    for (int k = 0; k < 2; ++k)
        built = buildTwin(k) && built;
    return built;
}

// The matrices last given into the programs now in use, the twins or the
// program's own, and the twins' way up.
void loadMatrices(float windowYSign)
{
    for (int k = 0; k < 2; ++k) {
        ProgramTwin& twin = twins[k];
        // Neither a program that did not link nor its missing twin holds any.
        if (!twinsFailed && twin.line == 0)
            continue;
        const ShaderProgram* own = appProgramRecord(k);
        GLuint program = lineMode ? twin.line : own->programId;
        GLint locations[2] = {own->projMatrixLocation, own->modelviewMatrixLocation};
        if (lineMode && program != 0) {
            useRealProgram(program);
            emscripten_glUniform1f(twin.windowYSignLocation, windowYSign);
        }
        for (int m = 0; m < 2 && program != 0; ++m) {
            if (!twin.hasMatrix[m])
                continue;
            useRealProgram(program);
            emscripten_glUniformMatrix4fv(lineMode ? twin.lineLocations[m] : locations[m], 1,
                                          GL_FALSE, twin.matrices[m]);
        }
    }
    useRealProgram(programInUse(appProgram));
}

// Which faces the twin's vertex shader drops, as the desktop's culling would.
void setTwinCulling(ProgramTwin& twin)
{
    bool front = cullFaceEnabled && (cullFaceMode == GL_FRONT || cullFaceMode == GL_FRONT_AND_BACK);
    bool back = cullFaceEnabled && (cullFaceMode == GL_BACK || cullFaceMode == GL_FRONT_AND_BACK);
    float culling[3] = {front ? 1.0f : 0.0f, back ? 1.0f : 0.0f,
                        frontFaceMode == GL_CW ? -1.0f : 1.0f};
    if (std::memcmp(culling, twin.culling, sizeof culling) == 0)
        return;
    emscripten_glUniform3f(twin.cullingLocation, culling[0], culling[1], culling[2]);
    std::memcpy(twin.culling, culling, sizeof culling);
}

void setEdgeAttributes(bool flat, bool coloured)
{
    const GLsizei stride = edgeVertexFloats * sizeof(float);
    auto pointer = [](int floats) { return reinterpret_cast<void*>(floats * sizeof(float)); };
    emscripten_glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, pointer(0));
    emscripten_glEnableVertexAttribArray(0);
    if (coloured) {
        int colour = flat ? edgeFlatColourOffset : edgeOwnColourOffset;
        emscripten_glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, pointer(colour));
        emscripten_glEnableVertexAttribArray(1);
    }
    for (int corner = 0; corner < 3; ++corner) {
        emscripten_glVertexAttribPointer(2 + corner, 3, GL_FLOAT, GL_FALSE, stride,
                                         pointer(edgeCornersOffset + 3 * corner));
        emscripten_glEnableVertexAttribArray(2 + corner);
    }
}

// Derives and uploads the edges of this draw of the array, once for each
// new draw; false when its data are not known.
bool prepareEdges(ArrayRecord& record, GLenum mode, GLint first, GLsizei count)
{
    if (record.mode == mode && record.first == first && record.count == count)
        return record.edgeVertices >= 0;
    record.mode = mode;
    record.first = first;
    record.count = count;
    record.edgeVertices = -1;
    const AttributeLayout& position = record.attributes[0];
    const AttributeLayout& colour = record.attributes[1];
    BufferCopy* data = entryFor(buffers, position.buffer, false);
    bool coloured = colour.enabled;
    if (!position.enabled || !position.usable || !data || data->floats < 0 ||
        (coloured &&
         (!colour.usable || colour.buffer != position.buffer || colour.stride != position.stride)))
        return false;
    VertexLayout layout{data->data, data->floats, position.stride, position.offset,
                        coloured ? colour.offset : -1};
    int vertices = buildEdgeVertices(mode, first, count, layout, edgeScratch, maxEdgeFloats);
    if (vertices < 0)
        return false;

    if (record.edgeBuffer == 0) {
        emscripten_glGenBuffers(1, &record.edgeBuffer);
        emscripten_glGenVertexArrays(2, record.edgeArrays);
    }
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, record.edgeBuffer);
    emscripten_glBufferData(GL_ARRAY_BUFFER, vertices * edgeVertexFloats * sizeof(float),
                            edgeScratch, GL_STATIC_DRAW);
    for (int flat = 0; flat < 2; ++flat) {
        bindRealArray(record.edgeArrays[flat]);
        setEdgeAttributes(flat == 1, coloured);
    }
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, boundArrayBuffer);
    record.edgeVertices = vertices;
    return true;
}

// One triangle draw in line mode; false where it cannot be drawn so.
bool drawEdges(GLenum mode, GLint first, GLsizei count)
{
    int twin = twinOf(appProgram);
    // With a program that did not link OpenGL keeps the one in use: here
    // the other copy's, at its matrices, over the lines it drew already.
    if (twin >= 0 && twins[twin].line == 0)
        return true;
    ArrayRecord* record = entryFor(arrays, appArray, false);
    if (twin < 0 || !record || !prepareEdges(*record, mode, first, count))
        return false;
    useRealProgram(twins[twin].line);
    setTwinCulling(twins[twin]);
    bindRealArray(record->edgeArrays[twin]);
    emscripten_glDrawArrays(GL_LINES, 0, record->edgeVertices);
    return true;
}

void recordAttributeEnabled(GLuint index, bool enabled)
{
    ArrayRecord* record = entryFor(arrays, appArray, true);
    if (record && index <= 1) {
        record->attributes[index].enabled = enabled;
        record->mode = 0; // its edges are derived again
    }
}

void setLineMode(bool on)
{
    if (on == lineMode)
        return;
    if (on && !twinsBuilt) {
        twinsBuilt = true;
        twinsFailed = !buildTwins();
        if (twinsFailed)
            tellFailure("its line shaders did not build");
    }
    if (on && twinsFailed)
        return;
    lineMode = on;
    loadMatrices(setLineOrigin(on));
    if (!lineMode)
        useAppState();
}

} // namespace

void followEditedProgram(int program, const char* vertexSource, const char* fragmentSource)
{
    twins[program].vertexSource = vertexSource;
    twins[program].fragmentSource = fragmentSource;
    if (!twinsBuilt)
        return;
    const int other = 1 - program;
    twinsFailed = !buildTwin(program) ||
                  (twins[other].line == 0 && linked(appProgramRecord(other)->programId));
    if (twinsFailed) {
        tellFailure("its line shaders did not build");
        setLineMode(false);
    } else if (lineMode) {
        loadMatrices(setLineOrigin(true));
    }
}

extern "C" {

void glPolygonMode(GLenum /*face*/, GLenum mode)
{
    if (mode == GL_LINE || mode == GL_FILL)
        setLineMode(mode == GL_LINE);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    // Turned with the draws themselves, whatever else the frame does.
    turnCanvas(lineMode);
    if (lineMode && edgeVertexCount(mode, count) > 0) {
        if (drawEdges(mode, first, count))
            return;
        tellFailure("a shape's vertex data were not to be had");
        setLineMode(false);
        turnCanvas(false);
    }
    useAppState();
    emscripten_glDrawArrays(mode, first, count);
}

void glUseProgram(GLuint program)
{
    appProgram = program;
    useRealProgram(programInUse(program));
}

void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    int twin = twinOf(appProgram);
    int matrix = -1;
    if (twin >= 0 && count == 1 && !transpose) {
        const ShaderProgram* own = appProgramRecord(twin);
        matrix = location == own->projMatrixLocation        ? 0
                 : location == own->modelviewMatrixLocation ? 1
                                                            : -1;
    }
    if (matrix >= 0) {
        std::memcpy(twins[twin].matrices[matrix], value, sizeof twins[twin].matrices[matrix]);
        twins[twin].hasMatrix[matrix] = true;
        if (lineMode && twins[twin].line != 0)
            location = twins[twin].lineLocations[matrix];
    }
    emscripten_glUniformMatrix4fv(location, count, transpose, value);
}

void glBindVertexArray(GLuint array)
{
    appArray = array;
    // In line mode the draw binds the array's edges instead.
    if (!lineMode)
        bindRealArray(array);
}

void glBindBuffer(GLenum target, GLuint buffer)
{
    if (target == GL_ARRAY_BUFFER)
        boundArrayBuffer = buffer;
    emscripten_glBindBuffer(target, buffer);
}

void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    emscripten_glBufferData(target, size, data, usage);
    if (target != GL_ARRAY_BUFFER)
        return;
    if (BufferCopy* copy = entryFor(buffers, boundArrayBuffer, true)) {
        bool fits = data && size >= 0 && size <= GLsizeiptr(sizeof copy->data);
        copy->floats = fits ? int(size / sizeof(float)) : -1;
        if (fits)
            std::memcpy(copy->data, data, size_t(size));
    }
    for (ArrayRecord& record : arrays) {
        if (record.attributes[0].buffer == boundArrayBuffer)
            record.mode = 0; // its edges are derived again
    }
}

void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                           GLsizei stride, const void* pointer)
{
    bindRealArray(appArray);
    emscripten_glVertexAttribPointer(index, size, type, normalized, stride, pointer);
    ArrayRecord* record = entryFor(arrays, appArray, true);
    if (!record || index > 1)
        return;
    AttributeLayout& layout = record->attributes[index];
    size_t offset = reinterpret_cast<size_t>(pointer);
    int bytes = stride == 0 ? size * int(sizeof(float)) : stride;
    layout.buffer = boundArrayBuffer;
    layout.usable = size == 3 && type == GL_FLOAT && !normalized && bytes % sizeof(float) == 0 &&
                    offset % sizeof(float) == 0;
    layout.stride = bytes / int(sizeof(float));
    layout.offset = int(offset / sizeof(float));
    record->edgeVertices = -1;
    record->mode = 0;
}

void glEnableVertexAttribArray(GLuint index)
{
    bindRealArray(appArray);
    emscripten_glEnableVertexAttribArray(index);
    recordAttributeEnabled(index, true);
}

void glDisableVertexAttribArray(GLuint index)
{
    bindRealArray(appArray);
    emscripten_glDisableVertexAttribArray(index);
    recordAttributeEnabled(index, false);
}

void glEnable(GLenum cap)
{
    if (cap == GL_CULL_FACE)
        cullFaceEnabled = true;
    emscripten_glEnable(cap);
}

void glDisable(GLenum cap)
{
    if (cap == GL_CULL_FACE)
        cullFaceEnabled = false;
    emscripten_glDisable(cap);
}

void glFrontFace(GLenum mode)
{
    frontFaceMode = mode;
    emscripten_glFrontFace(mode);
}

void glCullFace(GLenum mode)
{
    cullFaceMode = mode;
    emscripten_glCullFace(mode);
}

} // extern "C"
