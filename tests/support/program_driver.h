// Works the real twinfacets executable from outside, as a person would: on a
// private Xvfb server, with real key events through the X server (xdotool),
// window resizes, and captures of what the window shows.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // top row first, 3 bytes a pixel

    // Channel values at (x, y), counted from the top left as X does.
    int red(int x, int y) const
    {
        return rgb[3 * (y * width + x)];
    }
    int green(int x, int y) const
    {
        return rgb[3 * (y * width + x) + 1];
    }
    int blue(int x, int y) const
    {
        return rgb[3 * (y * width + x) + 2];
    }
    bool operator==(const Capture& other) const
    {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
};

// Xlib stays out of this header: its macros (None, Bool, Status) clash with
// GoogleTest's names.
struct _XDisplay;

struct ProgramRun {
    std::string display; // ":N" of the private server
    pid_t serverPid = -1;
    pid_t programPid = -1;
    _XDisplay* connection = nullptr;
    unsigned long window = 0;         // the X window id
    std::string outPath;              // the program's standard output
    std::string errPath;              // and its standard error
    int exitStatus = -1;              // as the shell sees it, once ended
    int damageEventBase = -1;         // -1: no DAMAGE extension, frames are waited for by time
    unsigned long framesSeen = 0;     // drawing reports on the window so far
    unsigned long keyPressesSeen = 0; // key presses the window has received so far
};

// Starts a private Xvfb of the given screen size (large enough by default
// for every window size the tests ask for: X captures only what is on screen), then the program on
// it in a desktop session's environment (session_environment.h) with extra environment entries
// ("NAME=value"); waits for its window. Returns false (with a
// reason in `why`) when either does not come up.
bool startProgram(ProgramRun& run, std::string& why,
                  const std::vector<std::string>& environment = {},
                  const char* screen = "3200x2400x24");

// The viewable windows titled "TwinFacetsWindow" on the run's server.
std::vector<unsigned long> programWindows(ProgramRun& run);

// Presses and releases keys, xdotool names ("Left", "shift+w", "Escape";
// several separated by blanks), `repeat` times each, then waits until the
// window has drawn them. Successive presses get distinct server times: GLFW
// drops a second press of a key stamped with the same millisecond.
void pressKeys(ProgramRun& run, const std::string& keys, int repeat = 1);

// Holds a key down for `seconds` so that the X server sends repeat events.
// Returns how many presses (the first and its repeats) the window received.
int holdKey(ProgramRun& run, const std::string& key, double seconds);

// Holds a key down until the window has received `presses` presses of it
// (or `seconds` have passed). Returns the number it received, which may be
// one more when a repeat came in just before the release.
int holdKeyUntil(ProgramRun& run, const std::string& key, int presses, double seconds);

// Resizes the window and waits until it has drawn at that size.
void resizeWindow(ProgramRun& run, int width, int height);

// Asks the window to close through the window-manager protocol.
void sendDeleteWindow(ProgramRun& run);

// What the window shows, once two captures a little apart agree.
Capture captureWindow(ProgramRun& run);

// Waits for the program to end; false when it has not within the time.
bool waitForExit(ProgramRun& run, double seconds);

// Ends the program (if still running) and the server; safe to call twice.
void stopProgram(ProgramRun& run);

// A new empty file under /tmp, named after `stem`.
std::string temporaryFile(const char* stem);

// "LD_PRELOAD=..." with `library` after whatever the test's own environment
// already preloads (a sanitizer's runtime must stay first).
std::string preloadEntry(const char* library);

// The whole text of a file: the program's captured output.
std::string readFile(const std::string& path);

// Path of the executable under test.
std::string programPath();
