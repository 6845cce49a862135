// Works the real twinfacets executable from outside, as a person would: on a
// private Xvfb server, with real key events through the X server (xdotool),
// window resizes, and captures of what the window shows. A host plugs in
// other ways to show it (wayland_host.h: under a Wayland compositor).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // top row first, 3 bytes a pixel
    // A byte a pixel, as the rgb, where the capture has it (a compositor's
    // screenshot); empty in an X capture.
    std::vector<unsigned char> alpha;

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
    int opacity(int x, int y) const
    {
        return alpha[y * width + x];
    }
    bool operator==(const Capture& other) const
    {
        return width == other.width && height == other.height && rgb == other.rgb &&
               alpha == other.alpha;
    }
};

// Xlib stays out of this header: its macros (None, Bool, Status) clash with
// GoogleTest's names.
struct _XDisplay;

// What shows the program where it is not the driver's own Xvfb: a Wayland
// compositor, which captures the window from its own screenshots and is
// ended after the program.
struct ProgramHost {
    std::function<Capture()> screenshot; // the window's rectangle, or nothing found
    std::function<void()> stop;
    // Xwayland gives the X focus as the compositor gives the keyboard's:
    // setting it by hand takes the keys away from the window.
    bool focusGiven = false;
};

struct ProgramRun {
    std::string program;    // the executable (on the browser's driver, the page's folder)
                            // to start; empty: the one under test
    std::string display;    // ":N" of the private server
    std::string xAuthority; // the cookie file that server asks for, if any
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
    unsigned int modifierState = 0;   // of keys sent to the window itself: those held
    ProgramHost host;                 // unset: captured through X
};

// Starts a private Xvfb of the given screen size (large enough by default
// for every window size the tests ask for: X captures only what is on screen), then the program on
// it in a desktop session's environment (session_environment.h) with extra environment entries
// ("NAME=value"); waits for its window. Returns false (with a
// reason in `why`) when either does not come up, and leaves neither running.
bool startProgram(ProgramRun& run, std::string& why,
                  const std::vector<std::string>& environment = {},
                  const char* screen = "3200x2400x24");

// As startProgram, with `setUp` run between the server's start and the
// program's (setxkbmap, xrdb: run as other clients, they must have ended
// before the program connects). The driver's connection is open by then,
// so the server does not reset and undo what they set when they leave.
bool startProgramAfter(ProgramRun& run, std::string& why,
                       const std::function<bool(ProgramRun&, std::string&)>& setUp,
                       const std::vector<std::string>& environment = {},
                       const char* screen = "3200x2400x24");

// Scales the desktop for programs started from now on, as its settings do
// for a screen of `dpi` dots per inch (96 is 100 %, 192 is 200 %): Xft.dpi
// in the resources of the X server that `run.display` names (xrdb), or
// under Wine LogPixels in its prefix's registry, which stays so for every
// later Wine program until it is set back.
bool setDesktopDpi(const ProgramRun& run, int dpi, std::string& why);

// Starts a private Xvfb with one screen ("WxHx24") on the first free
// display, which it names in `display` (":N"); its pid, or -1 with the
// reason in `why`. Given a file for `authority`, the server admits only
// clients that show the fresh cookie written there: on a shared machine
// another job's clients could otherwise type into it.
pid_t startXvfb(const char* screen, std::string& display, std::string& why,
                const std::string& authority = "");

// A connection to the X server `display` names, with the cookie in the file
// `authority` if that is not empty; null where it cannot be made. Errors
// of its requests are ignored rather than ending the process.
_XDisplay* openDisplay(const std::string& display, const std::string& authority);
void closeDisplay(_XDisplay* connection);

// What the whole screen of that server shows; empty where it cannot be read.
Capture captureScreen(_XDisplay* connection);

// Moves the pointer of the X server `display` names to (x, y) on its screen.
bool movePointer(const std::string& display, const std::string& authority, int x, int y,
                 std::string& why);

// Runs `command` (setxkbmap, xdotool) as another client of the X server
// that `run.display` names, as a person's own tools would; false, with what
// it printed in `why`, where it fails or has not ended within 10 s.
bool runOnDisplay(const ProgramRun& run, const std::vector<std::string>& command, std::string& why);

// Connects to the X server that `run.display` names (Xwayland, say), with
// the cookie in `run.xAuthority` if that is set.
bool connectToDisplay(ProgramRun& run, std::string& why);

// Starts the program on the X server that `run.display` names and
// `run.connection` is connected to, and waits for its window; where none
// appears, ends the program.
bool startProgramOnDisplay(ProgramRun& run, std::string& why,
                           const std::vector<std::string>& environment = {});

// Starts `command` (the program, or a command that ends in exec'ing it)
// with exactly `environment`, its output going to new files in `run`.
void spawnProgram(ProgramRun& run, const std::vector<std::string>& command,
                  const std::vector<std::string>& environment);

// In a child after fork: runs `arguments` (PATH searched) with exactly
// `environment`; ends the child with 127 where it cannot be run.
[[noreturn]] void execWithEnvironment(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment);

// The test's environment less the entries named in `removed` ("NAME").
std::vector<std::string> environmentWithout(const std::vector<std::string>& removed);

// `environment` with the `extra` entries ("NAME=value") in place of any of
// the same name.
std::vector<std::string> withEntries(std::vector<std::string> environment,
                                     const std::vector<std::string>& extra);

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

// Where temporary files go: TMPDIR where it is an absolute path, else /tmp.
std::string temporaryFolder();

// A new empty file in temporaryFolder(), named after `stem`.
std::string temporaryFile(const char* stem);

// "LD_PRELOAD=..." with `library` after whatever the test's own environment
// already preloads (a sanitizer's runtime must stay first).
std::string preloadEntry(const char* library);

// The program's standard output so far, its console's line ends (CR LF
// under Wine) turned into "\n"; a bare "\n" there stays as it is.
std::string programOutput(const ProgramRun& run);

void sleepSeconds(double seconds);

// The whole text of a file: the program's captured output.
std::string readFile(const std::string& path);

// Path of the executable under test.
std::string programPath();
