// The guide's pictures, made by the real program on a private X server: each
// still is one view, pair of modes and window size, reached by key presses
// and resizes through the server as a person would, then captured. The
// "Try this" pictures come from the program built with an edit of
// docs/try/ (scripts/try-edits builds them into EDITS/NAME/twinfacets), at
// the size and with the keys that docs/try/edits.txt gives each edit. One
// still, no-glsl-330.png, is of the program as it is on a driver that
// compiles no GLSL 3.30.
//
//   twinfacets_pictures write DOCS FRAMES EDITS   writes the stills into DOCS
//                                                 and the frames of a full
//                                                 turn into FRAMES
//   twinfacets_pictures check DOCS EDITS          makes the stills and the
//                                                 turn afresh and compares
//                                                 them with those in DOCS
//   twinfacets_pictures one DOCS NAME PROGRAM OUT makes the picture of edit
//                                                 NAME from PROGRAM into OUT,
//                                                 its console beside it
//   twinfacets_pictures stills DOCS PROGRAM OUT NAME...
//                                                 makes the built-in stills
//                                                 NAME ("wireframe.png") from
//                                                 one run of PROGRAM into
//                                                 OUT, with console.txt
//   twinfacets_pictures pages DOCS SITE OUT EDIT PICTURE...
//                                                 (built with the browser
//                                                 driver) makes each EDIT's
//                                                 picture from its page,
//                                                 SITE/EDIT/, into OUT and
//                                                 compares it with
//                                                 DOCS/PICTURE, in one
//                                                 browser
//   twinfacets_pictures compare FRESH COMMITTED   compares two pictures as
//                                                 check does
//   twinfacets_pictures guide DOCS SITE [--as-it-is]
//                                                 (built with the browser
//                                                 driver) puts the guide's
//                                                 live program in each
//                                                 still's state and compares
//                                                 the canvas with the still;
//                                                 --as-it-is: only those of
//                                                 the program as it is
//
// Pictures are written and read through ImageMagick's convert.
#include "pictures_page.h"
#include "scene_picture.h"
#include "session_environment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A pixel matches when a pixel of the other picture at most one pixel away
// has every channel within `channel` of it: an edge that another rasteriser
// puts one pixel over still matches, a changed colour or a lost line does
// not. A picture is stale when more than the share `unmatched` of its
// pixels (in either direction) find no match.
struct Tolerance {
    int channel;
    double unmatched;
};
constexpr Tolerance stillTolerance = {8, 0.0002};
// The animation's frames are compared after GIF's 256 colours and their
// dithering: a pixel may be a palette step or two away from what was drawn
// (on llvmpipe at most 0.04% of a frame is further than 24), but a face or
// a line of another colour still fails.
constexpr Tolerance turnTolerance = {24, 0.002};

// Wireframe pictures are compared by where lines are, not by their colours:
// where two flat triangles share an edge, which one's colour a pixel of it
// shows depends on the rasteriser's depth rounding. The filled pictures
// check the colours.
enum class Compare { colours, lines };
const int litLevel = 48; // a channel above it: a line, not the background

enum class Marks { none, provokingVertex, workedCorner };

struct KeyPress {
    std::string key; // xdotool's name
    int count;
};

struct Still {
    std::string name;  // under docs/
    std::string edit;  // the program built with docs/try/EDIT.patch; "": as it is
    int width, height; // of the window
    int left, up;      // arrow presses from the start view
    bool wireframe, culling;
    bool cropToSolids; // just the two copies, not the whole window
    Marks marks;
    ProvokingVertex convention; // the one the edit leaves in force
    Compare compare;
    // An edit's keys, pressed in this order from the start instead of the
    // above: its program starts afresh for its one picture.
    std::vector<KeyPress> keys = {};
};

constexpr ProvokingVertex last = ProvokingVertex::last;
constexpr Compare colours = Compare::colours;
constexpr Compare lines = Compare::lines;

// Every still: one for each row of docs/pictures.txt, then an edit's for
// each row of docs/try/edits.txt.
std::vector<Still> stills;

// KEY or KEY*COUNT, joined by commas; "-": none.
bool parseKeys(const std::string& text, std::vector<KeyPress>& keys)
{
    if (text == "-")
        return true;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        size_t star = item.find('*');
        KeyPress press = {item.substr(0, star), 1};
        if (star != std::string::npos) {
            std::string count = item.substr(star + 1);
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
                return false;
            press.count = std::stoi(count);
        }
        if (press.key.empty() || press.count < 1)
            return false;
        keys.push_back(press);
    }
    return !keys.empty();
}

// A still of the program as it is, as the view and modes its keys give
// from the start, so that one run of the program reaches them all in turn.
bool reduceKeys(const std::vector<KeyPress>& keys, Still& still)
{
    for (const KeyPress& press : keys) {
        if (press.key == "Left" || press.key == "Right")
            still.left += press.key == "Left" ? press.count : -press.count;
        else if (press.key == "Up" || press.key == "Down")
            still.up += press.key == "Up" ? press.count : -press.count;
        else if (press.key == "w")
            still.wireframe ^= press.count % 2 == 1;
        else if (press.key == "c")
            still.culling ^= press.count % 2 == 1;
        else
            return false;
    }
    return true;
}

// The rows of a table of pictures: NAME SIZE KEYS PICTURE and a fifth
// column, COMPARE in docs/pictures.txt, WHAT in docs/try/edits.txt.
bool loadTable(const std::string& path, bool edits)
{
    std::ifstream table(path);
    if (!table) {
        printf("pictures: FAILED: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(table, line); ++number) {
        std::istringstream fields(line);
        std::string name, size, keys, picture, fifth;
        if (!(fields >> name) || name[0] == '#')
            continue;
        Still still = {edits ? "try/" + name + ".png" : name,
                       edits ? name : "",
                       0,
                       0,
                       0,
                       0,
                       false,
                       false,
                       true,
                       Marks::none,
                       last,
                       colours};
        std::vector<KeyPress> presses;
        char x = 0, rest = 0;
        bool good = fields >> size >> keys >> picture >> fifth &&
                    sscanf(size.c_str(), "%d%c%d%c", &still.width, &x, &still.height, &rest) == 3 &&
                    x == 'x' && still.width > 0 && still.height > 0 && parseKeys(keys, presses);
        if (picture == "window" || picture == "worked-corner")
            still.cropToSolids = false;
        if (picture == "worked-corner")
            still.marks = Marks::workedCorner;
        else if (picture == "rings-first" || picture == "rings-last")
            still.marks = Marks::provokingVertex;
        else if (picture != "solids" && picture != "window")
            good = false;
        if (picture == "rings-first")
            still.convention = ProvokingVertex::first;
        if (edits)
            still.keys = presses;
        else
            good = good && reduceKeys(presses, still) && (fifth == "colours" || fifth == "lines");
        if (fifth == "lines")
            still.compare = lines;
        if (!good) {
            printf("pictures: FAILED: %s:%d is not NAME WIDTHxHEIGHT KEYS PICTURE %s\n",
                   path.c_str(), number, edits ? "WHAT" : "COMPARE");
            return false;
        }
        stills.push_back(still);
    }
    return true;
}

// The full turn: tilted, Left pressed turnStep times between frames, W and C
// switched at set frames.
const int turnWidth = 400;
const int turnHeight = 300;
const int turnTilt = 35;
const int turnStep = 8;
const int turnFrames = 79; // 79 * 8 presses of 0.01 radian: just past 2 pi
struct Switch {
    int frame;
    const char* key;
};
const Switch turnSwitches[] = {{20, "w"}, {40, "c"}, {60, "w"}, {78, "c"}};

// Drives the program to a view and modes from wherever it is.
class Stage {
  public:
    explicit Stage(ProgramRun& run) : run_(run) {}

    void show(int left, int up, bool wireframe, bool culling)
    {
        if (left != left_ || up != up_) {
            pressKeys(run_, "r");
            press(left, "Left", "Right");
            press(up, "Up", "Down");
            left_ = left;
            up_ = up;
        }
        if (wireframe != wireframe_)
            pressKeys(run_, "w");
        if (culling != culling_)
            pressKeys(run_, "c");
        wireframe_ = wireframe;
        culling_ = culling;
    }

    // Each switch of the turn comes twice: only the view is left changed.
    void turnedLeft(int presses)
    {
        left_ += presses;
    }

  private:
    void press(int count, const char* positive, const char* negative)
    {
        if (count != 0)
            pressKeys(run_, count > 0 ? positive : negative, std::abs(count));
    }

    ProgramRun& run_;
    int left_ = 0, up_ = 0;
    bool wireframe_ = false, culling_ = false;
};

ViewState viewOf(const Still& still)
{
    ViewState view;
    if (!still.keys.empty()) {
        for (const KeyPress& press : still.keys)
            view.press(press.key, press.count);
        return view;
    }
    view.press(still.left >= 0 ? "Left" : "Right", std::abs(still.left));
    view.press(still.up >= 0 ? "Up" : "Down", std::abs(still.up));
    view.wireframe = still.wireframe;
    view.culling = still.culling;
    return view;
}

void setPixel(Capture& picture, int x, int y, Rgb colour)
{
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        return;
    unsigned char* pixel = &picture.rgb[static_cast<size_t>(3 * (y * picture.width + x))];
    pixel[0] = static_cast<unsigned char>(colour.r);
    pixel[1] = static_cast<unsigned char>(colour.g);
    pixel[2] = static_cast<unsigned char>(colour.b);
}

void drawLine(Capture& picture, Point2 a, Point2 b, Rgb colour)
{
    int steps = static_cast<int>(4 * std::hypot(b.x - a.x, b.y - a.y)) + 1;
    for (int k = 0; k <= steps; ++k) {
        double t = static_cast<double>(k) / steps;
        setPixel(picture, static_cast<int>(a.x + t * (b.x - a.x)),
                 static_cast<int>(a.y + t * (b.y - a.y)), colour);
    }
}

void drawRing(Capture& picture, Point2 centre, double radius, Rgb colour)
{
    for (int y = static_cast<int>(centre.y - radius - 2); y <= centre.y + radius + 2; ++y) {
        for (int x = static_cast<int>(centre.x - radius - 2); x <= centre.x + radius + 2; ++x) {
            double distance = std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y);
            if (std::fabs(distance - radius) <= 1.0)
                setPixel(picture, x, y, colour);
        }
    }
}

// Outlines the band's first two triangles and the pyramid's first on both
// copies, and rings, on the flat copy, the corner each takes its colour from
// under the convention in force.
void markProvokingVertices(Capture& picture, const ScenePicture& scene)
{
    struct Marked {
        const char* shape;
        int index;
    };
    const Marked marked[] = {{"upperBand", 0}, {"upperBand", 1}, {"lowerPyramid", 0}};
    const Rgb white = {255, 255, 255};
    for (const ScreenTriangle& triangle : scene.model().triangles()) {
        bool chosen = std::any_of(std::begin(marked), std::end(marked), [&](const Marked& m) {
            return triangle.index == m.index && strcmp(triangle.shape, m.shape) == 0;
        });
        if (!chosen)
            continue;
        for (int k = 0; k < 3; ++k)
            drawLine(picture, scene.corner(triangle, k), scene.corner(triangle, (k + 1) % 3),
                     white);
        if (triangle.copy == 1)
            drawRing(picture, scene.corner(triangle, triangle.provoking), 7.0, white);
    }
}

// Rings the corner that the guide follows from the vertex table to the
// window: the rim's front corner, (0, 0.5, 2), of the left copy.
void markWorkedCorner(Capture& picture, const ScenePicture& scene)
{
    const Rgb white = {255, 255, 255};
    Point2 corner = scene.windowPoint(0, {0.0, 0.5, 2.0});
    drawRing(picture, corner, 9.0, white);
    drawRing(picture, corner, 1.5, white);
}

// A capture of the window as the still shows it: marked up, cut.
Capture asPictured(Capture picture, const Still& still)
{
    ScenePicture scene(viewOf(still), still.width, still.height, still.convention);
    if (still.marks == Marks::provokingVertex)
        markProvokingVertices(picture, scene);
    if (still.marks == Marks::workedCorner)
        markWorkedCorner(picture, scene);
    return still.cropToSolids ? cropToSolids(picture, scene) : picture;
}

Capture makeStill(ProgramRun& run, Stage& stage, const Still& still)
{
    resizeWindow(run, still.width, still.height);
    if (still.keys.empty())
        stage.show(still.left, still.up, still.wireframe, still.culling);
    for (const KeyPress& press : still.keys)
        pressKeys(run, press.key.c_str(), press.count);
    return asPictured(captureWindow(run), still);
}

// Starts convert with `arguments`; the stream returned feeds its standard
// input when `writing`, else reads its standard output.
FILE* openConvert(const std::vector<std::string>& arguments, bool writing, pid_t& pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    pid = fork();
    if (pid == 0) {
        dup2(writing ? fds[0] : fds[1], writing ? STDIN_FILENO : STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv = {const_cast<char*>("convert")};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp("convert", argv.data());
        _exit(127);
    }
    close(writing ? fds[0] : fds[1]);
    return fdopen(writing ? fds[1] : fds[0], writing ? "w" : "r");
}

bool closeConvert(FILE* stream, pid_t pid)
{
    fclose(stream);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Without metadata, so that the same picture gives the same file.
bool writePng(const Capture& picture, const std::string& path)
{
    pid_t pid = -1;
    FILE* stream = openConvert({"ppm:-", "-strip", "png:" + path}, true, pid);
    if (!stream)
        return false;
    fprintf(stream, "P6\n%d %d\n255\n", picture.width, picture.height);
    fwrite(picture.rgb.data(), 1, picture.rgb.size(), stream);
    return closeConvert(stream, pid);
}

// Every frame of a picture file (a GIF's made whole, not just what changes).
bool readFrames(const std::string& path, std::vector<Capture>& frames)
{
    if (access(path.c_str(), R_OK) != 0)
        return false;
    pid_t pid = -1;
    FILE* stream = openConvert({path, "-coalesce", "-depth", "8", "ppm:-"}, false, pid);
    if (!stream)
        return false;
    bool whole = true;
    Capture frame;
    int maximum = 0;
    while (fscanf(stream, " P6 %d %d %d", &frame.width, &frame.height, &maximum) == 3) {
        whole = maximum == 255 && fgetc(stream) != EOF;
        if (whole) {
            frame.rgb.resize(static_cast<size_t>(3 * frame.width * frame.height));
            whole = fread(frame.rgb.data(), 1, frame.rgb.size(), stream) == frame.rgb.size();
        }
        if (!whole)
            break;
        frames.push_back(frame);
    }
    return closeConvert(stream, pid) && whole && !frames.empty();
}

bool lit(const unsigned char* pixel)
{
    return std::max({pixel[0], pixel[1], pixel[2]}) > litLevel;
}

bool alike(const unsigned char* a, const unsigned char* b, Compare compare, int channel)
{
    if (compare == Compare::lines)
        return lit(a) == lit(b);
    return std::abs(a[0] - b[0]) <= channel && std::abs(a[1] - b[1]) <= channel &&
           std::abs(a[2] - b[2]) <= channel;
}

bool matchesNear(const Capture& other, int x, int y, const unsigned char* pixel, Compare compare,
                 int channel)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx;
            int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= other.width || ny >= other.height)
                continue;
            const unsigned char* near =
                &other.rgb[static_cast<size_t>(3 * (ny * other.width + nx))];
            if (alike(near, pixel, compare, channel))
                return true;
        }
    }
    return false;
}

// Pixels of `a` that nothing in `b` matches; the first one in `where`.
long unmatchedPixels(const Capture& a, const Capture& b, Compare compare, int channel,
                     std::string& where)
{
    long count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned char* pixel = &a.rgb[static_cast<size_t>(3 * (y * a.width + x))];
            if (matchesNear(b, x, y, pixel, compare, channel))
                continue;
            if (count++ == 0)
                where = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is (" +
                        std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " +
                        std::to_string(pixel[2]) + ")";
        }
    }
    return count;
}

// How far the fresh picture is from the committed one; `stale` when too far.
std::string difference(const Capture& fresh, const Capture& committed, Compare compare,
                       Tolerance tolerance, bool& stale)
{
    stale = true;
    if (fresh.width != committed.width || fresh.height != committed.height)
        return "size " + std::to_string(fresh.width) + "x" + std::to_string(fresh.height) +
               ", committed " + std::to_string(committed.width) + "x" +
               std::to_string(committed.height);
    std::string freshWhere, committedWhere;
    long unmatched =
        std::max(unmatchedPixels(fresh, committed, compare, tolerance.channel, freshWhere),
                 unmatchedPixels(committed, fresh, compare, tolerance.channel, committedWhere));
    long allowed = static_cast<long>(tolerance.unmatched * fresh.width * fresh.height);
    char text[160];
    snprintf(text, sizeof text, "%ld unmatched pixels (%.3f%%), allowed %ld", unmatched,
             100.0 * unmatched / (fresh.width * fresh.height), allowed);
    std::string what = text;
    stale = unmatched > allowed;
    if (!freshWhere.empty())
        what += "; first in the fresh picture: " + freshWhere;
    if (!committedWhere.empty())
        what += "; first in the committed one: " + committedWhere;
    return what;
}

// Hands each frame of the full turn to `take`.
void makeTurn(ProgramRun& run, Stage& stage, const std::function<void(int, const Capture&)>& take)
{
    resizeWindow(run, turnWidth, turnHeight);
    stage.show(0, turnTilt, false, false);
    for (int frame = 0; frame < turnFrames; ++frame) {
        for (const Switch& change : turnSwitches) {
            if (change.frame == frame)
                pressKeys(run, change.key);
        }
        take(frame, captureWindow(run));
        pressKeys(run, "Left", turnStep);
        stage.turnedLeft(turnStep);
    }
}

// Writes the frames of the turn as FRAMES/000.png and on.
int writeTurn(ProgramRun& run, Stage& stage, const std::string& frames)
{
    int failures = 0;
    makeTurn(run, stage, [&](int frame, const Capture& picture) {
        char name[32];
        snprintf(name, sizeof name, "/%03d.png", frame);
        if (!writePng(picture, frames + name))
            ++failures;
    });
    printf("wrote %d frames of the turn into %s\n", turnFrames - failures, frames.c_str());
    return failures;
}

// Makes the turn afresh and compares it frame by frame with turn.gif.
int checkTurn(ProgramRun& run, Stage& stage, const std::string& docs)
{
    std::vector<Capture> committed;
    if (!readFrames(docs + "/turn.gif", committed)) {
        printf("turn.gif: STALE: cannot read it (missing, or no ImageMagick convert?)\n");
        return 1;
    }
    int staleFrames = 0;
    std::string first, worst;
    long worstCount = -1;
    makeTurn(run, stage, [&](int frame, const Capture& picture) {
        bool stale = true;
        std::string how = static_cast<size_t>(frame) < committed.size()
                              ? difference(picture, committed[static_cast<size_t>(frame)],
                                           Compare::colours, turnTolerance, stale)
                              : "missing";
        if (stale && staleFrames++ == 0)
            first = "; first: frame " + std::to_string(frame) + ": " + how;
        long count = atol(how.c_str());
        if (count > worstCount) {
            worstCount = count;
            worst = "; most unmatched: frame " + std::to_string(frame) + ": " + how;
        }
    });
    if (committed.size() != static_cast<size_t>(turnFrames)) {
        printf("turn.gif: STALE: %zu frames, the turn has %d\n", committed.size(), turnFrames);
        return 1;
    }
    printf("turn.gif: %s: %d of %d frames stale%s%s\n", staleFrames ? "STALE" : "current",
           staleFrames, turnFrames, first.c_str(), worst.c_str());
    return staleFrames ? 1 : 0;
}

// 1 where `picture` is too far from the file at `path`; one line says how
// far, as `far` or `near`.
int compareWithFile(const Capture& picture, const Still& still, const std::string& path,
                    const char* far, const char* near)
{
    std::vector<Capture> committed;
    bool stale = true;
    std::string how =
        readFrames(path, committed)
            ? difference(picture, committed.front(), still.compare, stillTolerance, stale)
            : "cannot read it (missing, or no ImageMagick convert?)";
    printf("%s: %s: %s\n", still.name.c_str(), stale ? far : near, how.c_str());
    return stale ? 1 : 0;
}

// Writes or checks one still.
int makePicture(ProgramRun& run, Stage& stage, const Still& still, const std::string& docs,
                bool write)
{
    Capture picture = makeStill(run, stage, still);
    std::string path = docs + "/" + still.name;
    if (write) {
        bool written = writePng(picture, path);
        printf("%s %s (%dx%d)\n", written ? "wrote" : "FAILED to write", path.c_str(),
               picture.width, picture.height);
        return written ? 0 : 1;
    }
    return compareWithFile(picture, still, path, "STALE", "current");
}

// Stills from one run of `program`, the k-th into outs[k]; what the
// program printed into `console`.
int makeStillsOf(const std::vector<Still>& wanted, const std::string& program,
                 const std::vector<std::string>& outs, const std::string& console)
{
    ProgramSession session;
    session.run.program = program;
    if (!session.start()) {
        printf("pictures: FAILED to start %s: %s\n", program.c_str(), session.why.c_str());
        return 1;
    }
    Stage stage(session.run);
    int failures = 0;
    for (size_t k = 0; k < wanted.size(); ++k) {
        Capture picture = makeStill(session.run, stage, wanted[k]);
        bool written = writePng(picture, outs[k]);
        printf("%s %s (%dx%d)\n", written ? "wrote" : "FAILED to write", outs[k].c_str(),
               picture.width, picture.height);
        failures += written ? 0 : 1;
    }
    pressKeys(session.run, "Escape");
    bool ended = waitForExit(session.run, 10.0);
    std::ofstream(console) << readFile(session.run.outPath) << readFile(session.run.errPath);
    if (!ended)
        printf("pictures: FAILED: %s did not end on Escape\n", program.c_str());
    return failures == 0 && ended ? 0 : 1;
}

// Compares two picture files as `check` compares a still with its file.
int comparePictures(const std::string& fresh, const std::string& committed)
{
    std::vector<Capture> a, b;
    if (!readFrames(fresh, a) || !readFrames(committed, b)) {
        printf("compare: cannot read %s or %s\n", fresh.c_str(), committed.c_str());
        return 1;
    }
    bool stale = true;
    std::string how = difference(a.front(), b.front(), Compare::colours, stillTolerance, stale);
    printf("%s against %s: %s: %s\n", fresh.c_str(), committed.c_str(),
           stale ? "DIFFERENT" : "alike", how.c_str());
    return stale ? 1 : 0;
}

// Each edit's page (the browser build of this tool), one after the other in
// the browser the driver keeps: its picture made as `one` makes it, then
// compared with the desktop's as `compare` does. `pairs` holds EDIT PICTURE
// pairs.
int checkEditPages(const std::string& docs, const std::string& site, const std::string& out,
                   const std::vector<std::string>& pairs)
{
    int failures = 0;
    for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
        const std::string& edit = pairs[k];
        auto still = std::find_if(stills.begin(), stills.end(),
                                  [&](const Still& one) { return one.edit == edit; });
        if (still == stills.end()) {
            printf("%s: FAILED: no such edit in %s/try/edits.txt\n", edit.c_str(), docs.c_str());
            ++failures;
            continue;
        }
        const std::string picture = out + "/" + edit + ".png";
        if (makeStillsOf({*still}, site + "/" + edit, {picture}, picture + ".txt") != 0 ||
            comparePictures(picture, docs + "/" + pairs[k + 1]) != 0) {
            printf("%s: FAILED: its page does not draw %s\n", edit.c_str(), pairs[k + 1].c_str());
            ++failures;
        }
    }
    return failures;
}

// The canvas once it has settled: two captures that agree, with frames
// between them (Shift, which the program ignores, brings a few), since a busy
// machine may show the first frames at a new size late.
Capture settledCanvas(ProgramRun& run)
{
    Capture canvas = captureWindow(run);
    for (int tries = 0; tries < 5; ++tries) {
        pressKeys(run, "shift");
        Capture again = captureWindow(run);
        bool same = again.rgb == canvas.rgb;
        canvas = again;
        if (same)
            break;
    }
    return canvas;
}

// Each still as the guide's page shows it (the browser build of this tool),
// after the control beside the picture, which puts the live program in the
// picture's state: then the canvas marked and cut as the still is, against
// the still. The first still of a build opens the page at its control's
// address; the build's others are clicked in that page, as a reader does,
// which spares a page load each. The edits' pictures too, or only those of
// the program as it is.
int checkGuide(const std::string& docs, const std::string& site, bool editsToo)
{
    std::vector<std::string> builds;
    for (const Still& still : stills) {
        if ((still.edit.empty() || editsToo) &&
            std::find(builds.begin(), builds.end(), still.edit) == builds.end())
            builds.push_back(still.edit);
    }
    int failures = 0;
    for (const std::string& build : builds) {
        ProgramSession session;
        bool open = false;
        for (const Still& still : stills) {
            if (still.edit != build)
                continue;
            std::string why;
            bool shown;
            if (!open) {
                session.run.program = site + "/guide.html?" +
                                      (build.empty() ? "" : "edit=" + build + "&") +
                                      "show=" + still.name;
                shown = open = session.start();
                why = session.why;
            } else {
                shown = showStillInPage(session.run, still.name, why);
            }
            if (!shown) {
                printf("%s: FAILED to show it in the guide: %s\n", still.name.c_str(),
                       why.c_str());
                ++failures;
                continue;
            }
            Capture canvas = settledCanvas(session.run);
            if (canvas.width != still.width || canvas.height != still.height) {
                printf("%s: DIFFERENT: the canvas is %dx%d, the picture's window %dx%d\n",
                       still.name.c_str(), canvas.width, canvas.height, still.width,
                       still.height);
                ++failures;
                continue;
            }
            failures += compareWithFile(asPictured(canvas, still), still,
                                        docs + "/" + still.name, "DIFFERENT", "alike");
        }
    }
    return failures;
}

// Every still of one program: as it is (edit ""), where the turn is made
// too, or built with one edit.
int makePictures(const std::string& edit, const std::string& edits, const std::string& docs,
                 const char* frames)
{
    ProgramSession session;
    if (!edit.empty())
        session.run.program = edits + "/" + edit + "/twinfacets";
    if (!session.start()) {
        printf("pictures: FAILED to start %s: %s\n",
               edit.empty() ? "the program" : ("the program with " + edit).c_str(),
               session.why.c_str());
        return 1;
    }
    Stage stage(session.run);
    int failures = 0;
    if (edit.empty())
        failures +=
            frames ? writeTurn(session.run, stage, frames) : checkTurn(session.run, stage, docs);
    for (const Still& still : stills) {
        if (edit == still.edit)
            failures += makePicture(session.run, stage, still, docs, frames != nullptr);
    }
    pressKeys(session.run, "Escape");
    if (!waitForExit(session.run, 10.0) || session.run.exitStatus != 0) {
        printf("pictures: FAILED: the program%s did not end with status 0 on Escape\n",
               edit.empty() ? "" : (" with " + edit).c_str());
        ++failures;
    }
    return failures;
}

// The program where no GLSL 3.30 compiles and no core context is to be
// had, as Mesa's overrides make an old driver: no program links, and the
// compatibility context draws with its fixed pipeline. The shader cache is
// off, since a cached program would hide the failed compile.
const std::vector<std::string> oldDriverEnvironment = {
    "MESA_SHADER_CACHE_DISABLE=true", "MESA_GL_VERSION_OVERRIDE=3.0",
    "MESA_GLSL_VERSION_OVERRIDE=130"};
const Still oldDriverStill = {
    "no-glsl-330.png", "", 400, 300, 0, 0, false, false, false, Marks::none, last, colours};

// Writes or checks the old driver's still.
int makeOldDriverPicture(const std::string& docs, bool write)
{
    ProgramSession session;
    if (!session.start(oldDriverEnvironment)) {
        printf("pictures: FAILED to start the program as on an old driver: %s\n",
               session.why.c_str());
        return 1;
    }
    Stage stage(session.run);
    int failures = makePicture(session.run, stage, oldDriverStill, docs, write);
    pressKeys(session.run, "Escape");
    if (!waitForExit(session.run, 10.0) || session.run.exitStatus != 0) {
        printf("pictures: FAILED: the program on an old driver did not end with status 0 on "
               "Escape\n");
        ++failures;
    }
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    bool write = argc == 5 && strcmp(argv[1], "write") == 0;
    bool check = argc == 4 && strcmp(argv[1], "check") == 0;
    bool one = argc == 7 && strcmp(argv[1], "one") == 0;
    bool guide = (argc == 4 || argc == 5) && strcmp(argv[1], "guide") == 0 &&
                 (argc == 4 || strcmp(argv[4], "--as-it-is") == 0);
    bool some = argc >= 6 && strcmp(argv[1], "stills") == 0;
    bool pages = argc >= 7 && argc % 2 == 1 && strcmp(argv[1], "pages") == 0;
    if (argc == 4 && strcmp(argv[1], "compare") == 0)
        return comparePictures(argv[2], argv[3]);
    if (!write && !check && !one && !guide && !some && !pages) {
        fprintf(stderr,
                "usage: %s write DOCS FRAMES EDITS | check DOCS EDITS | "
                "one DOCS NAME PROGRAM OUT CONSOLE | stills DOCS PROGRAM OUT NAME... | "
                "compare FRESH COMMITTED | guide DOCS SITE [--as-it-is] | "
                "pages DOCS SITE OUT EDIT PICTURE...\n",
                argv[0]);
        return 2;
    }
    const std::string docs = argv[2];
    if (!loadTable(docs + "/pictures.txt", false) || !loadTable(docs + "/try/edits.txt", true))
        return 1;
    if (guide)
        return checkGuide(docs, argv[3], argc == 4) ? 1 : 0;
    if (pages)
        return checkEditPages(docs, argv[3], argv[4], {argv + 5, argv + argc}) ? 1 : 0;
    if (one) {
        for (const Still& still : stills)
            if (still.edit == argv[3])
                return makeStillsOf({still}, argv[4], {argv[5]}, argv[6]);
        printf("pictures: FAILED: no edit %s in %s/try/edits.txt\n", argv[3], docs.c_str());
        return 1;
    }
    if (some) {
        std::vector<Still> wanted;
        std::vector<std::string> outs;
        for (int k = 5; k < argc; ++k) {
            auto named = std::find_if(stills.begin(), stills.end(), [&](const Still& still) {
                return still.edit.empty() && still.name == argv[k];
            });
            if (named == stills.end()) {
                printf("pictures: FAILED: no still %s\n", argv[k]);
                return 1;
            }
            wanted.push_back(*named);
            outs.push_back(std::string(argv[4]) + "/" + argv[k]);
        }
        return makeStillsOf(wanted, argv[3], outs, std::string(argv[4]) + "/console.txt");
    }
    const std::string edits = argv[write ? 4 : 3];
    const char* frames = write ? argv[3] : nullptr;

    std::vector<std::string> programs;
    for (const Still& still : stills) {
        if (std::find(programs.begin(), programs.end(), still.edit) == programs.end())
            programs.push_back(still.edit);
    }
    // Each program in a process of its own, as many at once as there are
    // cores: most of the time goes in waiting for frames. Their reports come
    // out in the table's order.
    // One runtime folder for all the children: they end with _exit, which
    // would leave a folder of each one's own behind.
    provideRuntimeDir();
    cpu_set_t cores;
    int limit = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    int running = 0;
    int failures = 0;
    auto reap = [&] {
        int status = 0;
        if (wait(&status) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
        --running;
    };
    std::vector<std::string> reports;
    auto inChild = [&](const std::function<int()>& job) {
        if (running >= limit)
            reap();
        reports.push_back(temporaryFile("twinfacets-pictures"));
        fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            bool done = freopen(reports.back().c_str(), "w", stdout) && job() == 0;
            fflush(stdout);
            _exit(done ? 0 : 1);
        }
        if (child > 0)
            ++running;
        else
            ++failures;
    };
    for (const std::string& edit : programs)
        inChild([&] { return makePictures(edit, edits, docs, frames); });
    inChild([&] { return makeOldDriverPicture(docs, write); });
    while (running > 0)
        reap();
    for (const std::string& report : reports) {
        fputs(readFile(report).c_str(), stdout);
        unlink(report.c_str());
    }
    if (check && failures > 0)
        printf("The program draws something else now: make the pictures again with "
               "scripts/pictures, look at them, and commit them.\n");
    return failures == 0 ? 0 : 1;
}
