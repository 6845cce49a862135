// The real program under a Wayland compositor from Debian, headless on its
// software renderer: weston, sway, or Xwayland inside weston. It plugs into
// the program driver: captures are the window's rectangle in the
// compositor's own screenshots (with their alpha), so every probe runs on
// them unchanged. Each run has a private folder with its runtime folder
// (mode 0700) and socket, so that runs go in parallel.
//
// Sizes are in output pixels, the screenshot's: a window of 800x600 at
// output scale 2 covers 1600x1200 of them.
#pragma once

#include "program_driver.h"

#include <string>

enum class Compositor {
    weston,   // GLFW's Wayland build, on weston's desktop shell
    sway,     // GLFW's Wayland build, tiled; sway runs unprivileged
    xwayland, // GLFW's X11 build through weston's Xwayland, keys by XTest
};

struct Output {
    int width, height, scale;
};

struct CompositorRun {
    Compositor kind = Compositor::weston;
    Output output = {0, 0, 1};
    pid_t pid = -1;
    pid_t xServerPid = -1;       // the Xvfb that weston runs nested in, if any
    std::string xDisplay;        // and its display
    std::string folder;          // private, removed at the end
    std::string runtimeDir;      // XDG_RUNTIME_DIR of the compositor and its clients
    std::string socket;          // WAYLAND_DISPLAY
    std::string swaySocket;      // sway's IPC socket
    std::string log;             // the compositor's output
    bool dropPrivileges = false; // sway as root: it and its clients run as nobody
};

// Starts the compositor, then the program in it with extra environment
// entries ("NAME=value"), and waits for its window. On failure `why` says
// why; `unavailable` tells that the compositor cannot run here at all (a
// program or GLFW's Wayland build missing).
bool startUnderCompositor(ProgramRun& run, CompositorRun& compositor, Compositor kind,
                          Output output, std::string& why, bool& unavailable,
                          const std::vector<std::string>& environment = {});

// Runs `swaymsg COMMAND`; false with its output in `why`.
bool swayCommand(const CompositorRun& compositor, const std::string& command, std::string& why);

// Ends the compositor, which its Wayland clients see as a close request;
// safe to call twice.
void stopCompositor(CompositorRun& compositor);

// The window's rectangle in a screenshot: the largest rectangle, 64 pixels
// or more each way, whose whole border is black and whose outside next to
// its top left and bottom right corners is not (the window's background
// runs round the solids, and decorations and desktop are not black). An
// empty capture where there is none.
Capture windowInScreenshot(const Capture& screenshot);

// The program under a compositor for the length of one test.
struct CompositorSession {
    ProgramRun run;
    CompositorRun compositor;
    std::string why;
    bool unavailable = false;

    bool start(Compositor kind, Output output, const std::vector<std::string>& environment = {})
    {
        return startUnderCompositor(run, compositor, kind, output, why, unavailable, environment);
    }
    std::string output() const
    {
        return readFile(run.outPath);
    }
    std::string errors() const
    {
        return readFile(run.errPath);
    }
    ~CompositorSession()
    {
        stopProgram(run);
        stopCompositor(compositor);
    }
};
