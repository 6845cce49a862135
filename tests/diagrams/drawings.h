// The guide's five diagrams, each the text of an SVG file. Those that show
// the program's data draw it from what OpenGL holds (scene_data.h).
#pragma once

#include "scene_data.h"

#include <string>

std::string pipelineDiagram(const SceneData& data);
std::string bufferLayoutDiagram(const SceneData& data);
std::string stripAndFansDiagram(const SceneData& data);
std::string spacesBoxDiagram(const SceneData& data);
std::string loopTimelineDiagram();
