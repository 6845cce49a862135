// The real program on a private Xvfb, worked through the X server: keys, resizes, captures.
#include "program_driver.h"

#include "session_environment.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef TWINFACETS_PROGRAM
#error "TWINFACETS_PROGRAM must name the executable under test"
#endif
// What starts the program, when it is not run directly (wine for the
// Windows executable), and the line end its console writes.
#ifndef TWINFACETS_LAUNCHER
#define TWINFACETS_LAUNCHER ""
#endif
#ifndef TWINFACETS_CONSOLE_LINE_END
#define TWINFACETS_CONSOLE_LINE_END "\n"
#endif
// Keys sent to the window itself (as `xdotool key --window` does) rather
// than through XTest to the focused window: Wine, with no window manager,
// loses some of the latter even with the focus set by hand.
#ifndef TWINFACETS_KEYS_TO_WINDOW
#define TWINFACETS_KEYS_TO_WINDOW 0
#endif


std::string programPath()
{
    return TWINFACETS_PROGRAM;
}

// A failed request (a capture while the window is being resized, say) must
// not end the test process, as Xlib's default handler would.
static int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Xlib reads the cookie file that XAUTHORITY names when it connects.
Display* openDisplay(const std::string& display, const std::string& authority)
{
    XSetErrorHandler(ignoreXError);
    if (authority.empty())
        return XOpenDisplay(display.c_str());
    const char* present = getenv("XAUTHORITY");
    std::string before = present ? present : "";
    setenv("XAUTHORITY", authority.c_str(), 1);
    Display* connection = XOpenDisplay(display.c_str());
    if (present)
        setenv("XAUTHORITY", before.c_str(), 1);
    else
        unsetenv("XAUTHORITY");
    return connection;
}

void closeDisplay(_XDisplay* connection)
{
    if (connection)
        XCloseDisplay(connection);
}

bool movePointer(const std::string& display, const std::string& authority, int x, int y,
                 std::string& why)
{
    Display* connection = openDisplay(display, authority);
    if (!connection) {
        why = "cannot connect to " + display;
        return false;
    }
    XWarpPointer(connection, 0, DefaultRootWindow(connection), 0, 0, 0, 0, x, y);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

static bool startServer(ProgramRun& run, const char* screen, std::string& why)
{
    run.serverPid = startXvfb(screen, run.display, why);
    return run.serverPid > 0 && connectToDisplay(run, why);
}

bool connectToDisplay(ProgramRun& run, std::string& why)
{
    run.connection = openDisplay(run.display, run.xAuthority);
    if (!run.connection) {
        why = "cannot connect to " + run.display;
        return false;
    }
    return true;
}

static std::vector<std::string> programEnvironment(const ProgramRun& run,
                                                   const std::vector<std::string>& extra)
{
    std::vector<std::string> own = {"DISPLAY=" + run.display};
    if (!run.xAuthority.empty())
        own.push_back("XAUTHORITY=" + run.xAuthority);
    std::vector<std::string> environment =
        withEntries(environmentWithout({"DISPLAY", "WAYLAND_DISPLAY"}), own);
    return withEntries(environment, extra);
}

static pid_t spawn(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& outPath,
                   const std::string& errPath)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int out = open(outPath.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execWithEnvironment(arguments, environment);
}

bool runOnDisplay(const ProgramRun& run, const std::vector<std::string>& command, std::string& why)
{
    std::vector<std::string> own = {"DISPLAY=" + run.display};
    if (!run.xAuthority.empty())
        own.push_back("XAUTHORITY=" + run.xAuthority);
    std::string log = temporaryFile("twinfacets-command");
    pid_t pid = spawn(command, withEntries(environmentWithout({"XAUTHORITY"}), own), log, log);
    int status = 0;
    bool ended = false;
    for (int tries = 0; tries < 1000 && !ended; ++tries) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            sleepSeconds(0.01);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    why = command.front() + (ended ? "" : " did not end") + ": " + readFile(log);
    unlink(log.c_str());
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool setDesktopDpi(const ProgramRun& run, int dpi, std::string& why)
{
    if (std::string(TWINFACETS_LAUNCHER) == "wine")
        return runOnDisplay(run,
                            {"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                             "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                            why);
    std::string file = temporaryFile("twinfacets-resources");
    std::ofstream(file) << "Xft.dpi: " << dpi << "\n";
    bool merged = runOnDisplay(run, {"xrdb", "-merge", file}, why);
    unlink(file.c_str());
    return merged;
}

static void collectWindowsNamed(Display* connection, Window parent, const char* name,
                                std::vector<unsigned long>& found)
{
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection, parent, &root, &parentOfParent, &children, &count))
        return;
    for (unsigned int k = 0; k < count; ++k) {
        // Mutter 48's frames carry the title of the window they hold: a
        // window named so that holds one named so is a frame.
        size_t inside = found.size();
        collectWindowsNamed(connection, children[k], name, found);
        if (found.size() > inside)
            continue;
        char* title = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(connection, children[k], &title) && title && strcmp(title, name) == 0 &&
            XGetWindowAttributes(connection, children[k], &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(children[k]);
        if (title)
            XFree(title);
    }
    if (children)
        XFree(children);
}

std::vector<unsigned long> programWindows(ProgramRun& run)
{
    XSync(run.connection, False);
    std::vector<unsigned long> found;
    collectWindowsNamed(run.connection, DefaultRootWindow(run.connection), "TwinFacetsWindow",
                        found);
    return found;
}

// Every drawing on the window is reported as a DAMAGE event; the program
// draws each frame whole, so the reports count frames. Only the run-time
// library may be installed, not its headers: its two entry points are
// looked up by name.
static void watchFrames(ProgramRun& run)
{
    using QueryExtension = int (*)(Display*, int*, int*);
    using Create = XID (*)(Display*, Drawable, int);
    static void* library = dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    auto queryExtension = reinterpret_cast<QueryExtension>(dlsym(library, "XDamageQueryExtension"));
    auto create = reinterpret_cast<Create>(dlsym(library, "XDamageCreate"));
    int eventBase = 0;
    int errorBase = 0;
    if (!queryExtension || !create || !queryExtension(run.connection, &eventBase, &errorBase))
        return;
    const int reportRawRectangles = 0;
    if (create(run.connection, run.window, reportRawRectangles))
        run.damageEventBase = eventBase;
}

static void takeEvents(ProgramRun& run)
{
    while (XPending(run.connection) > 0) {
        XEvent event;
        XNextEvent(run.connection, &event);
        if (event.type == KeyPress)
            ++run.keyPressesSeen;
        else if (run.damageEventBase >= 0 && event.type == run.damageEventBase)
            ++run.framesSeen;
    }
}

// Waits until the window has drawn `frames` more frames since every request
// sent so far was handled, or the program has ended; without DAMAGE, for a
// time that many frames take.
static void waitForFrames(ProgramRun& run, int frames, double seconds = 10.0)
{
    if (run.connection) {
        XSync(run.connection, False);
        takeEvents(run);
    }
    if (run.damageEventBase < 0) {
        sleepSeconds(0.05 * frames);
        return;
    }
    unsigned long target = run.framesSeen + static_cast<unsigned long>(frames);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (run.framesSeen < target && std::chrono::steady_clock::now() < deadline &&
           !waitForExit(run, 0.0)) {
        sleepSeconds(0.002);
        takeEvents(run);
    }
}

void spawnProgram(ProgramRun& run, const std::vector<std::string>& command,
                  const std::vector<std::string>& environment)
{
    run.outPath = temporaryFile("twinfacets-out");
    run.errPath = temporaryFile("twinfacets-err");
    run.programPid = spawn(command, environment, run.outPath, run.errPath);
}

static void focusWindow(ProgramRun& run);
static void stopProcesses(ProgramRun& run);

bool startProgram(ProgramRun& run, std::string& why, const std::vector<std::string>& environment,
                  const char* screen)
{
    return startProgramAfter(
        run, why, [](ProgramRun&, std::string&) { return true; }, environment, screen);
}

bool startProgramAfter(ProgramRun& run, std::string& why,
                       const std::function<bool(ProgramRun&, std::string&)>& setUp,
                       const std::vector<std::string>& environment, const char* screen)
{
    provideRuntimeDir();
    if (startServer(run, screen, why) && setUp(run, why) &&
        startProgramOnDisplay(run, why, environment))
        return true;
    // A test that stops at the failed start leaves nothing running.
    stopProcesses(run);
    return false;
}

static void endProcess(pid_t& pid);

bool startProgramOnDisplay(ProgramRun& run, std::string& why,
                           const std::vector<std::string>& environment)
{
    std::vector<std::string> command = {run.program.empty() ? programPath() : run.program};
    if (*TWINFACETS_LAUNCHER)
        command.insert(command.begin(), TWINFACETS_LAUNCHER);
    spawnProgram(run, command, programEnvironment(run, environment));
    // Up to a minute: under memcheck the window takes many seconds, and
    // over 30 on two busy cores. Where the default context is too old, the
    // program opens a second window and closes the first: wait until one is
    // left, and for a while.
    std::vector<unsigned long> windows;
    for (int tries = 0, steady = 0; tries < 1200 && steady < 6; ++tries) {
        if (waitForExit(run, 0.0)) {
            // Both streams: a launcher (valgrind, wine) says why on standard error.
            why = "the program ended with status " + std::to_string(run.exitStatus) +
                  " before its window appeared; standard output:\n" + readFile(run.outPath) +
                  "standard error:\n" + readFile(run.errPath);
            return false;
        }
        std::vector<unsigned long> now = programWindows(run);
        steady = now.size() == 1 && now == windows ? steady + 1 : 0;
        windows = std::move(now);
        sleepSeconds(0.05);
    }
    if (windows.size() == 1)
        run.window = windows.front();
    if (!run.window) {
        why = "the program's window did not appear";
        endProcess(run.programPid);
        return false;
    }
    // Key events go to every client that asks for them on the window, so
    // the presses it receives can be counted here.
    XSelectInput(run.connection, run.window, KeyPressMask);
    watchFrames(run);
    focusWindow(run);
    captureWindow(run);
    return true;
}

// The key that gives `keysym` unshifted, where one does: XKeysymToKeycode
// may take a key that gives it only on a layer of its own (Neo's arrows on
// its letter keys), which sent alone gives its letter.
static KeyCode keyGiving(Display* connection, KeySym keysym)
{
    int first = 0;
    int last = 0;
    XDisplayKeycodes(connection, &first, &last);
    for (int code = first; code <= last; ++code) {
        if (XkbKeycodeToKeysym(connection, static_cast<KeyCode>(code), 0, 0) == keysym)
            return static_cast<KeyCode>(code);
    }
    return XKeysymToKeycode(connection, keysym);
}

// The key codes of one xdotool-style chord such as "ctrl+x" or "Left":
// modifiers first, the key last.
static std::vector<KeyCode> chordCodes(Display* connection, const std::string& chord)
{
    static const std::pair<const char*, const char*> modifierNames[] = {
        {"shift", "Shift_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"},
        {"alt", "Alt_L"},     {"super", "Super_L"},  {"meta", "Meta_L"},
    };
    std::vector<KeyCode> codes;
    std::stringstream parts(chord);
    std::string name;
    while (std::getline(parts, name, '+')) {
        for (const auto& [alias, keysymName] : modifierNames) {
            if (strcasecmp(name.c_str(), alias) == 0)
                name = keysymName;
        }
        KeySym keysym = XStringToKeysym(name.c_str());
        KeyCode code = keysym == NoSymbol ? 0 : keyGiving(connection, keysym);
        if (code == 0) {
            fprintf(stderr, "program_driver: no key code for \"%s\"\n", name.c_str());
            return {};
        }
        // A symbol on the shifted level ("A", "exclam") needs Shift held.
        if (XkbKeycodeToKeysym(connection, code, 0, 0) != keysym &&
            XkbKeycodeToKeysym(connection, code, 0, 1) == keysym)
            codes.push_back(XKeysymToKeycode(connection, XK_Shift_L));
        codes.push_back(code);
    }
    return codes;
}

// The modifier bits (ShiftMask, ControlMask, ...) that a key code sets.
static unsigned int modifierBits(Display* connection, KeyCode code)
{
    XModifierKeymap* map = XGetModifierMapping(connection);
    unsigned int bits = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == code)
                bits |= 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return bits;
}

// A key event delivered to the window alone, with the state of the
// modifiers held down so far, as a real one would carry it.
static void sendKeyToWindow(ProgramRun& run, KeyCode code, bool down)
{
    XEvent event = {};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = run.connection;
    event.xkey.window = run.window;
    event.xkey.root = DefaultRootWindow(run.connection);
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = 1;
    event.xkey.state = run.modifierState;
    event.xkey.keycode = code;
    event.xkey.same_screen = True;
    XSendEvent(run.connection, run.window, True, down ? KeyPressMask : KeyReleaseMask, &event);
    unsigned int bits = modifierBits(run.connection, code);
    run.modifierState = down ? run.modifierState | bits : run.modifierState & ~bits;
}

// One key event, handled by the server before the next. XTest stamps each
// with the server's millisecond clock when it is handled; the pause after a
// release keeps the next press out of the same millisecond.
static void sendKey(ProgramRun& run, KeyCode code, bool down)
{
    if (TWINFACETS_KEYS_TO_WINDOW)
        sendKeyToWindow(run, code, down);
    else
        XTestFakeKeyEvent(run.connection, code, down ? True : False, CurrentTime);
    XSync(run.connection, False);
    if (!down)
        sleepSeconds(0.0012);
}

static void focusWindow(ProgramRun& run)
{
    // No window manager: keyboard focus has to be given by hand, for XTest.
    if (run.host.focusGiven || TWINFACETS_KEYS_TO_WINDOW)
        return;
    XSetInputFocus(run.connection, run.window, RevertToParent, CurrentTime);
    XSync(run.connection, False);
}

void pressKeys(ProgramRun& run, const std::string& keys, int repeat)
{
    std::vector<std::vector<KeyCode>> chords;
    std::stringstream words(keys);
    std::string chord;
    while (words >> chord)
        chords.push_back(chordCodes(run.connection, chord));
    focusWindow(run);
    for (int k = 0; k < repeat; ++k) {
        for (const std::vector<KeyCode>& codes : chords) {
            for (KeyCode code : codes)
                sendKey(run, code, true);
            for (auto code = codes.rbegin(); code != codes.rend(); ++code)
                sendKey(run, *code, false);
        }
    }
    captureWindow(run);
}

int holdKeyUntil(ProgramRun& run, const std::string& key, int presses, double seconds)
{
    std::vector<KeyCode> codes = chordCodes(run.connection, key);
    if (codes.empty())
        return 0;
    focusWindow(run);
    takeEvents(run);
    unsigned long before = run.keyPressesSeen;
    unsigned long modifiers = codes.size() - 1;
    for (KeyCode code : codes)
        sendKey(run, code, true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline &&
           run.keyPressesSeen - before < modifiers + static_cast<unsigned long>(presses)) {
        sleepSeconds(0.001);
        takeEvents(run);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        sendKey(run, *code, false);
    captureWindow(run);
    // The chord's modifiers reached the window as presses too.
    return static_cast<int>(run.keyPressesSeen - before - modifiers);
}

int holdKey(ProgramRun& run, const std::string& key, double seconds)
{
    return holdKeyUntil(run, key, 1 << 30, seconds);
}

void resizeWindow(ProgramRun& run, int width, int height)
{
    XResizeWindow(run.connection, run.window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(run.connection, False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        XWindowAttributes attributes;
        if ((XGetWindowAttributes(run.connection, run.window, &attributes) &&
             attributes.width == width && attributes.height == height) ||
            std::chrono::steady_clock::now() >= deadline)
            break;
        sleepSeconds(0.01);
    }
    captureWindow(run);
}

void sendDeleteWindow(ProgramRun& run)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = run.window;
    event.xclient.message_type = XInternAtom(run.connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(run.connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(run.connection, run.window, False, NoEventMask, &event);
    XSync(run.connection, False);
}

static Capture captureDrawable(Display* connection, Window window)
{
    Capture capture;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection, window, &attributes))
        return capture;
    XImage* image = XGetImage(connection, window, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    if (!image)
        return capture;
    capture.width = attributes.width;
    capture.height = attributes.height;
    capture.rgb.resize(static_cast<size_t>(3 * capture.width * capture.height));
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* out = &capture.rgb[static_cast<size_t>(3 * (y * capture.width + x))];
            out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return capture;
}

Capture captureScreen(_XDisplay* connection)
{
    return connection ? captureDrawable(connection, DefaultRootWindow(connection)) : Capture{};
}

static Capture captureOnce(ProgramRun& run)
{
    if (run.host.screenshot)
        return run.host.screenshot();
    return captureDrawable(run.connection, run.window);
}

// The program draws at least sixty frames a second. Three frames after
// every request sent so far was handled, the window shows every event sent
// before; a second capture a few frames later must agree with the first.
Capture captureWindow(ProgramRun& run)
{
    waitForFrames(run, 3);
    Capture previous = captureOnce(run);
    for (int tries = 0; tries < 40; ++tries) {
        waitForFrames(run, 3);
        Capture current = captureOnce(run);
        if (current == previous)
            return current;
        previous = std::move(current);
    }
    return previous;
}

static void endProcess(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// An X server killed outright (as the lost-display tests do) leaves its
// lock and socket; X removes them only when the next server takes the
// number. They go once the process the lock names has gone.
static void removeStaleXServerFiles(const std::string& display)
{
    if (display.size() < 2 || display[0] != ':' ||
        display.find_first_not_of("0123456789", 1) != std::string::npos)
        return;
    std::string number = display.substr(1);
    std::string lock = "/tmp/.X" + number + "-lock";
    std::string text = readFile(lock);
    long pid = std::strtol(text.c_str(), nullptr, 10);
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return;
    unlink(lock.c_str());
    unlink(("/tmp/.X11-unix/X" + number).c_str());
}

// Its output files stay, for a test to read what a failed start printed.
static void stopProcesses(ProgramRun& run)
{
    endProcess(run.programPid);
    if (run.connection) {
        XCloseDisplay(run.connection);
        run.connection = nullptr;
    }
    if (run.host.stop) {
        run.host.stop();
        run.host = {};
    }
    endProcess(run.serverPid);
    removeStaleXServerFiles(run.display);
}

void stopProgram(ProgramRun& run)
{
    stopProcesses(run);
    if (!run.outPath.empty())
        unlink(run.outPath.c_str());
    if (!run.errPath.empty())
        unlink(run.errPath.c_str());
}

std::string programOutput(const ProgramRun& run)
{
    std::string text = readFile(run.outPath);
    const std::string lineEnd = TWINFACETS_CONSOLE_LINE_END;
    if (lineEnd == "\n")
        return text;
    std::string lines;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, lineEnd.size(), lineEnd) == 0) {
            lines += '\n';
            at += lineEnd.size();
        } else {
            lines += text[at++];
        }
    }
    return lines;
}
