/*
 * Runs the real program on a private Xvfb server and drives it as a user would: keys and sizes go
 * through xdotool, the close request and the pictures through Xlib. startProgram fills a
 * ProgramRun whose process ids, connection, window and file paths the other functions share. Key
 * presses and resizes end in captureWindow, so they return once the picture has settled or the
 * wait for that has run out. stopProgram is needed after a failed start too, since startProgram
 * returns early without clearing up.
 */
#include "program_driver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef TWINFACETS_PROGRAM
#error "TWINFACETS_PROGRAM must name the executable under test"
#endif

extern char** environ;

std::string programPath()
{
    return TWINFACETS_PROGRAM;
}

static void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// mkstemp creates the file and writes the final name over the X's in place. Only the name is kept;
// spawn opens the file again by path, and stopProgram unlinks it.
static std::string temporaryFile(const char* stem)
{
    std::string path = std::string("/tmp/") + stem + "-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

// A failed request (a capture while the window is being resized, say) must
// not end the test process, as Xlib's default handler would.
static int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Starts Xvfb on the first free display; it writes the number it took.
static bool startServer(ProgramRun& run, const char* screen, std::string& why)
{
    int fds[2];
    if (pipe(fds) != 0) {
        why = "pipe failed";
        return false;
    }
    run.serverPid = fork();
    if (run.serverPid == 0) {
        close(fds[0]);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // The write end stays open across exec, so its number can be handed to the server as an
        // argument.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // _exit, not exit: the child must not run the parent's exit handlers or flush its copied
        // stdio buffers.
        _exit(127);
    }
    // With this copy left open, the read below would never see end of file if the server failed to
    // start, and would hang.
    close(fds[1]);
    char number[32] = {};
    ssize_t length = 0;
    // The number may come in pieces, such as "10" and then "3\n", so reading goes on until a
    // newline, end of file or an error. One byte is held back so that the text stays terminated.
    for (;;) {
        ssize_t got = read(fds[0], number + length, sizeof number - 1 - length);
        if (got > 0 && memchr(number + length, '\n', static_cast<size_t>(got)) == nullptr) {
            length += got;
            continue;
        }
        if (got > 0)
            length += got;
        break;
    }
    close(fds[0]);
    if (length <= 0) {
        why = "Xvfb did not start (is it installed?)";
        return false;
    }
    number[strcspn(number, "\n")] = '\0';
    run.display = std::string(":") + number;
    // The handler holds for the whole process, not just this connection.
    XSetErrorHandler(ignoreXError);
    run.connection = XOpenDisplay(run.display.c_str());
    if (!run.connection) {
        why = "cannot connect to " + run.display;
        return false;
    }
    return true;
}

static std::vector<std::string> programEnvironment(const ProgramRun& run,
                                                   const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The compared lengths take in the "=", so a variable that merely starts with DISPLAY is
        // kept. WAYLAND_DISPLAY goes so that the program cannot open its window on the desktop
        // running the test.
        if (strncmp(*entry, "DISPLAY=", 8) != 0 && strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back("DISPLAY=" + run.display);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// Returns the child's id to the parent at once; the child itself never returns from here. The
// caller has to wait for it.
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
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // Searches PATH for a bare name such as "xdotool"; a name with a slash is taken as a path.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Searches depth first and gives 0 if nothing matches. The window must also be viewable, because X
// refuses the input focus to one that is not.
static Window findWindowNamed(Display* connection, Window parent, const char* name)
{
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection, parent, &root, &parentOfParent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int k = 0; k < count && !found; ++k) {
        char* title = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(connection, children[k], &title) && title && strcmp(title, name) == 0 &&
            XGetWindowAttributes(connection, children[k], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[k];
        if (title)
            XFree(title);
        if (!found)
            found = findWindowNamed(connection, children[k], name);
    }
    if (children)
        XFree(children);
    return found;
}

bool startProgram(ProgramRun& run, std::string& why, const std::vector<std::string>& environment,
                  const char* screen)
{
    if (!startServer(run, screen, why))
        return false;
    run.outPath = temporaryFile("twinfacets-out");
    run.errPath = temporaryFile("twinfacets-err");
    run.programPid =
        spawn({programPath()}, programEnvironment(run, environment), run.outPath, run.errPath);
    // Up to 200 looks 0.05 s apart, about ten seconds. The zero wait only checks whether the
    // program has already ended, and reaps it if so.
    for (int tries = 0; tries < 200 && !run.window; ++tries) {
        if (waitForExit(run, 0.0)) {
            why = "the program ended before its window appeared: " + readFile(run.outPath);
            return false;
        }
        run.window =
            findWindowNamed(run.connection, DefaultRootWindow(run.connection), "TwinFacetsWindow");
        if (!run.window)
            sleepSeconds(0.05);
    }
    if (!run.window) {
        why = "the program's window did not appear";
        return false;
    }
    // No window manager: keyboard focus has to be given by hand.
    XSetInputFocus(run.connection, run.window, RevertToParent, CurrentTime);
    XSync(run.connection, False);
    // The picture is dropped; the call is made for its wait, so that the caller starts from a
    // settled window.
    captureWindow(run);
    return true;
}

static void xdotool(ProgramRun& run, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string devNull = "/dev/null";
    pid_t pid = spawn(command, programEnvironment(run, {}), devNull, devNull);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void pressKeys(ProgramRun& run, const std::string& keys, int repeat)
{
    XSetInputFocus(run.connection, run.window, RevertToParent, CurrentTime);
    // xdotool is another client, so the server must have handled the focus change before its keys
    // arrive.
    XSync(run.connection, False);
    xdotool(run, {"key", "--delay", "2", "--repeat", std::to_string(repeat), keys});
    captureWindow(run);
}

void holdKey(ProgramRun& run, const std::string& key, double seconds)
{
    XSetInputFocus(run.connection, run.window, RevertToParent, CurrentTime);
    XSync(run.connection, False);
    xdotool(run, {"keydown", key});
    sleepSeconds(seconds);
    xdotool(run, {"keyup", key});
    captureWindow(run);
}

void resizeWindow(ProgramRun& run, int width, int height)
{
    xdotool(run, {"windowsize", std::to_string(run.window), std::to_string(width),
                  std::to_string(height)});
    captureWindow(run);
}

// Sends the message a window manager sends for a click on the close button. It does not wait for
// the program to end; waitForExit does that.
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

// One picture as RGB bytes, row by row from the top, or a default Capture if the window cannot be
// read.
static Capture captureOnce(ProgramRun& run)
{
    Capture capture;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(run.connection, run.window, &attributes))
        return capture;
    XImage* image = XGetImage(run.connection, run.window, 0, 0, attributes.width, attributes.height,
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
            // With eight bits a colour and red highest, pixel 0x336699 gives 0x33, 0x66 and 0x99.
            out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return capture;
}

// The program draws at least sixty frames a second; a picture that stays
// the same over several frames has taken in every event sent before.
Capture captureWindow(ProgramRun& run)
{
    XSync(run.connection, False);
    sleepSeconds(0.15);
    Capture previous = captureOnce(run);
    // At most 40 further pictures 0.08 s apart, a little over three seconds; a picture that never
    // settles is returned as last seen.
    for (int tries = 0; tries < 40; ++tries) {
        sleepSeconds(0.08);
        Capture current = captureOnce(run);
        if (current == previous)
            return current;
        previous = std::move(current);
    }
    return previous;
}

bool waitForExit(ProgramRun& run, double seconds)
{
    // Already reaped: exitStatus keeps what was stored then.
    if (run.programPid <= 0)
        return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(run.programPid, &status, WNOHANG);
        if (done == run.programPid) {
            // Death by a signal is told as a shell does: signal 11 gives 139.
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Keeps endProcess from signalling an id that the system may have given to another
            // process.
            run.programPid = -1;
            return true;
        }
        // Tested after waitpid, so that a wait of zero seconds still looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleepSeconds(0.02);
    }
}

static void endProcess(pid_t& pid)
{
    // kill would take 0 as the test's own process group and -1 as every process it may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// The connection is closed before the server ends, since Xlib exits the calling process when it
// finds its server gone. The output files go too, so they must be read before this.
void stopProgram(ProgramRun& run)
{
    endProcess(run.programPid);
    if (run.connection) {
        XCloseDisplay(run.connection);
        run.connection = nullptr;
    }
    endProcess(run.serverPid);
    if (!run.outPath.empty())
        unlink(run.outPath.c_str());
    if (!run.errPath.empty())
        unlink(run.errPath.c_str());
}

// A file that cannot be opened reads as empty text.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
