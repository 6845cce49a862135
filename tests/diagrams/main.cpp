// The guide's diagrams, drawn from the program's own data: its start-up and
// one frame run on a hidden window, the buffers, vertex arrays and matrices
// read back from OpenGL, and five SVG files written from them.
//
//   twinfacets_diagrams write DOCS   writes DOCS/diagrams/*.svg
//   twinfacets_diagrams check DOCS   draws them afresh and fails, naming the
//                                    diagram and its first differing line,
//                                    where a committed file differs
#include "drawings.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

struct Diagram {
    const char* file;
    std::string text;
};

std::string readFile(const std::string& path, bool& found)
{
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "line N: committed ... / fresh ..." for the first line where they differ.
// The svg element and the panel hold only the size, which follows from the
// rest: a line of the drawing itself says more, where one differs too.
std::string firstDifference(const std::string& committed, const std::string& fresh)
{
    std::istringstream a(committed), b(fresh);
    std::string lineA, lineB, first;
    for (int number = 1;; ++number) {
        bool moreA = static_cast<bool>(std::getline(a, lineA));
        bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB)
            return first.empty() ? "they differ only in their line ends" : first;
        if (moreA && moreB && lineA == lineB)
            continue;
        std::string here = "line " + std::to_string(number) + ": committed \"" +
                           (moreA ? lineA : "(end of file)") + "\", fresh \"" +
                           (moreB ? lineB : "(end of file)") + "\"";
        bool sizeOnly =
            moreA && moreB &&
            (lineA.rfind("<svg ", 0) == 0 || lineA.rfind("<rect x=\"0.5\" y=\"0.5\"", 0) == 0);
        if (!sizeOnly)
            return first.empty() ? here : here + " (and the size differs)";
        if (first.empty())
            first = here;
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool write = argc == 3 && strcmp(argv[1], "write") == 0;
    bool check = argc == 3 && strcmp(argv[1], "check") == 0;
    if (!write && !check) {
        fprintf(stderr, "usage: %s write DOCS | check DOCS\n", argv[0]);
        return 2;
    }
    SceneData data = {};
    if (!readSceneData(data)) {
        printf("diagrams: FAILED: cannot read the scene back from OpenGL\n");
        return 1;
    }
    const Diagram diagrams[] = {
        {"pipeline.svg", pipelineDiagram(data)},
        {"buffer-layout.svg", bufferLayoutDiagram(data)},
        {"strip-and-fans.svg", stripAndFansDiagram(data)},
        {"spaces-box.svg", spacesBoxDiagram(data)},
        {"loop-timeline.svg", loopTimelineDiagram()},
    };
    const std::string folder = std::string(argv[2]) + "/diagrams";
    int failures = 0;
    if (write)
        mkdir(folder.c_str(), 0777);
    for (const Diagram& diagram : diagrams) {
        const std::string path = folder + "/" + diagram.file;
        if (write) {
            std::ofstream out(path, std::ios::binary);
            out << diagram.text;
            bool written = static_cast<bool>(out.flush());
            printf("%s %s\n", written ? "wrote" : "FAILED to write", path.c_str());
            failures += written ? 0 : 1;
            continue;
        }
        bool found = false;
        std::string committed = readFile(path, found);
        bool current = found && committed == diagram.text;
        printf("%s: %s%s\n", diagram.file, current ? "current" : "STALE: ",
               current ? ""
               : found ? firstDifference(committed, diagram.text).c_str()
                       : "cannot read it");
        failures += current ? 0 : 1;
    }
    if (check && failures > 0)
        printf("The program's data differ from the diagrams now: draw them again with "
               "scripts/pictures, look at them, and commit them.\n");
    return failures == 0 ? 0 : 1;
}
