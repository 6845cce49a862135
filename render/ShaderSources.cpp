// The four GLSL texts: the smooth program's pair and the flat program's.
#include "ShaderPrograms.h"
#include "ShaderLanguage.h"

// One source line per C++ line, so the texts read as GLSL.
// clang-format off
const char smoothVertexSource[] =
    SHADER_VERSION_LINE
    "layout (location = 0) in vec3 vertPos;\t   // Position in attribute location 0\n"
    "layout (location = 1) in vec3 vertColor;  // Color in attribute location 1\n"
    "out vec3 theColor;\t\t\t\t\t       // output a color to the fragment shader\n"
    "uniform mat4 projectionMatrix;\t\t// The projection matrix\n"
    "uniform mat4 modelviewMatrix;\t\t// The model-view matrix\n"
    "void main()\n"
    "{\n"
    "   gl_Position = projectionMatrix * modelviewMatrix * vec4(vertPos.x, vertPos.y, vertPos.z, 1.0);\n"
    "   theColor = vertColor;\n"
    "}";

// The precision line has to follow #version, which must come first, and precede the first float
// declaration. With no qualifier on theColor, each fragment gets a blend of its triangle's three
// corner colours.
const char smoothFragmentSource[] =
    SHADER_VERSION_LINE FRAGMENT_PRECISION_LINE
    "in vec3 theColor;\t\t// Color value came from the vertex shader (smoothed) \n"
    "out vec4 FragColor;\t// Color that will be used for the fragment\n"
    "void main()\n"
    "{\n"
    "   FragColor = vec4(theColor, 1.0f);   // Add alpha value of 1.0.\n"
    "}\n";

// initShaderPrograms finds both uniforms by these exact names. With flat, a triangle takes the
// colour of its provoking vertex, by default the last: the band's first triangle has two red
// corners and a yellow third, and comes out yellow.
const char flatVertexSource[] =
    SHADER_VERSION_LINE
    "layout (location = 0) in vec3 vertPos;\t   // Position in attribute location 0\n"
    "layout (location = 1) in vec3 vertColor;  // Color in attribute location 1\n"
    "flat out vec3 theColor;\t\t\t\t   // output a color to the fragment shader\n"
    "uniform mat4 projectionMatrix;\t\t// The projection matrix\n"
    "uniform mat4 modelviewMatrix;\t\t// The model-view matrix\n"
    "void main()\n"
    "{\n"
    "   gl_Position = projectionMatrix * modelviewMatrix * vec4(vertPos.x, vertPos.y, vertPos.z, 1.0);\n"
    "   theColor = vertColor;\n"
    "}";

// The name, type and flat qualifier of theColor must match the vertex shader's output for the
// program to link. That holds for flatEdgeVertexSource as well, which is paired with this text
// when edges are drawn.
const char flatFragmentSource[] =
    SHADER_VERSION_LINE FRAGMENT_PRECISION_LINE
    "flat in vec3 theColor;\t\t// Color value came from the vertex shader (smoothed) \n"
    "out vec4 FragColor;\t// Color that will be used for the fragment\n"
    "void main()\n"
    "{\n"
    "   FragColor = vec4(theColor, 1.0f);   // Add alpha value of 1.0.\n"
    "}\n";

// clang-format on
