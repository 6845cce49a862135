// The real program under a Wayland compositor from Debian on its software
// renderer: weston, sway, or Xwayland inside weston; GNOME's mutter and
// KDE's kwin_wayland, each with GLFW's Wayland build or GLFW's X11 build
// through its Xwayland. It plugs into the program driver: captures are the
// window's rectangle in the compositor's own screenshots (weston's and
// sway's with their alpha; mutter's and kwin's are taken of the Xvfb they
// are nested in), so every probe runs on them unchanged. Each run has a
// private folder with its runtime folder (mode 0700) and socket, so that
// runs go in parallel.
//
// Nested compositors (weston's Wayland build, mutter, kwin) read the
// keyboard and pointer of a private Xvfb with a cookie: keys sent there
// reach a native Wayland window through the compositor's own keyboard.
//
// Sizes are in output pixels, the screenshot's: a window of 800x600 at
// output scale 2 covers 1600x1200 of them.
#pragma once

#include "program_driver.h"

#include <string>

enum class Compositor {
    weston,         // GLFW's Wayland build, on weston's desktop shell
    sway,           // GLFW's Wayland build, tiled; sway runs unprivileged
    xwayland,       // GLFW's X11 build through weston's Xwayland, keys by XTest
    mutter,         // GLFW's Wayland build on GNOME's compositor, nested on Xvfb
    mutterXwayland, // GLFW's X11 build through mutter's Xwayland
    kwin,           // GLFW's Wayland build on KDE's kwin_wayland, nested on Xvfb
    kwinXwayland,   // GLFW's X11 build through kwin's Xwayland
};

// Whether the program runs as an X client of the compositor's Xwayland.
bool onXwayland(Compositor kind);

struct Output {
    int width, height, scale;
    // sway's scale where it is not a whole one ("1.5"), in place of `scale`.
    const char* fractionalScale = nullptr;
};

struct CompositorRun {
    Compositor kind = Compositor::weston;
    Output output = {0, 0, 1};
    pid_t pid = -1;                   // the compositor itself
    pid_t sessionPid = -1;            // dbus-run-session around it (mutter, kwin)
    pid_t backgroundPid = -1;         // what draws kwin's desktop (swaybg)
    int desktop[3] = {0, 0, 0};       // the desktop's colour at the bottom right, at start
    pid_t xServerPid = -1;            // the Xvfb it runs nested in, if any
    std::string xDisplay;             // and its display
    std::string xAuthority;           // and the cookie file that server asks for
    _XDisplay* xConnection = nullptr; // the host's own to it, for screenshots
    std::string folder;               // private, removed at the end
    std::string runtimeDir;           // XDG_RUNTIME_DIR of the compositor and its clients
    std::string socket;               // WAYLAND_DISPLAY
    std::string swaySocket;           // sway's IPC socket
    std::string log;                  // the compositor's output
    bool dropPrivileges = false;      // sway as root: it and its clients run as nobody
};

// Starts the compositor, then the program in it with extra environment
// entries ("NAME=value"), and waits for its window. On failure `why` says
// why; `unavailable` tells that the compositor cannot run here at all (a
// program or GLFW's Wayland build missing).
bool startUnderCompositor(ProgramRun& run, CompositorRun& compositor, Compositor kind,
                          Output output, std::string& why, bool& unavailable,
                          const std::vector<std::string>& environment = {});

// A window's place in a screenshot.
struct ScreenRectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// The whole output as the compositor shows it.
Capture outputScreenshot(const CompositorRun& compositor);

// Runs `xdotool ARGUMENTS...` on the Xvfb the compositor is nested in, as a
// person at its keyboard and mouse would ("key alt+F4", "mousedown 1");
// false with its output in `why`.
bool xdotool(const CompositorRun& compositor, const std::vector<std::string>& arguments,
             std::string& why);

// Weston gives the keyboard to a new window a moment after it shows it,
// and keys sent before are lost: presses W until the picture changes, then
// W again until it is back as it was. False where no press has shown
// within `seconds`.
bool waitForKeyboard(ProgramRun& run, double seconds);

// Runs `swaymsg COMMAND`; false with its output in `why`.
bool swayCommand(const CompositorRun& compositor, const std::string& command, std::string& why);

// Waits for the compositor, once signalled (its pid is the compositor
// itself), to end, and the dbus-run-session around it with it; false if it
// is still there after `seconds`. The Xvfb it is nested in stays.
bool compositorEnded(CompositorRun& compositor, double seconds);

// Ends the compositor and the Xvfb it is nested in; safe to call twice.
void stopCompositor(CompositorRun& compositor);

// The window's rectangle in a screenshot: the largest rectangle, 64 pixels
// or more each way, whose whole border is black and whose outside next to
// its top left and bottom right corners is not (the window's background
// runs round the solids, and decorations and desktop are not black). Width
// 0 where there is none.
ScreenRectangle windowRectangle(const Capture& screenshot);

// That rectangle cut out of the screenshot; an empty capture where there is
// none.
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
