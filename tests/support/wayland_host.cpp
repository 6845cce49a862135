// The real program under a Wayland compositor, captured from the compositor's screenshots.
#include "wayland_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TWINFACETS_WAYLAND_GLFW
#error "TWINFACETS_WAYLAND_GLFW must name GLFW's Wayland library, or be empty"
#endif

namespace fs = std::filesystem;

namespace {

// sway will not run as root; its clients must be able to reach it.
const uid_t unprivileged = 65534;

// Where PATH finds the program `name`; empty where it does not.
std::string pathOf(const std::string& name)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

bool onPath(const std::string& name)
{
    return !pathOf(name).empty();
}

// The arguments a running process was started with.
std::vector<std::string> commandLine(pid_t pid)
{
    std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

// A child of `parent` whose command name is `name`, or -1.
pid_t childNamed(pid_t parent, const std::string& name)
{
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", failed)) {
        std::string number = entry.path().filename().string();
        if (number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (name) state ppid ...", where the name may hold blanks.
        std::string stat = readFile(entry.path().string() + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = -1;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name)
            return std::stoi(number);
    }
    return -1;
}

// With `ownGroup`, the process and all it starts form a process group of
// their own, which can be ended as one.
pid_t startProcess(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& folder,
                   const std::string& outputPath, bool ownGroup = false)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (ownGroup)
        setpgid(0, 0);
    int out = open(outputPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        _exit(126);
    execWithEnvironment(arguments, environment);
}

// Exit status, or -1 when it did not end within `seconds` (it is killed).
int runCommand(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& folder,
               const std::string& outputPath, double seconds = 10.0)
{
    pid_t pid = startProcess(arguments, environment, folder, outputPath);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        sleepSeconds(0.005);
    }
}

// sway and its clients run as nobody when the tests run as root.
std::vector<std::string> asCompositorUser(const CompositorRun& compositor,
                                          std::vector<std::string> command)
{
    if (!compositor.dropPrivileges)
        return command;
    std::string id = std::to_string(unprivileged);
    command.insert(command.begin(),
                   {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return command;
}

// Whether the machine has a GPU that Mesa's EGL could open.
bool hasRenderNode()
{
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/dri", missing)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0)
            return true;
    }
    return false;
}

// Where the compositor's user keeps its files: the run's folder is root's
// when the compositor runs as nobody, so that nobody can plant a link in a
// place where root writes.
std::string homeOf(const CompositorRun& compositor)
{
    return compositor.dropPrivileges ? compositor.folder + "/home" : compositor.folder;
}

// The test's environment made private to this run: no display of the
// test's own, the run's runtime folder, and a home inside the run's folder,
// so that caches and configuration stay inside it.
std::vector<std::string> clientEnvironment(const CompositorRun& compositor)
{
    std::vector<std::string> environment =
        environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                            "SWAYSOCK", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"});
    environment.push_back("XDG_RUNTIME_DIR=" + compositor.runtimeDir);
    environment.push_back("HOME=" + homeOf(compositor));
    if (!compositor.socket.empty())
        environment.push_back("WAYLAND_DISPLAY=" + compositor.socket);
    if (!hasRenderNode() && !getenv("LIBGL_ALWAYS_SOFTWARE"))
        environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    return environment;
}

// Makes `path` a folder of mode 0700 owned by the compositor's user.
bool makePrivateFolder(const CompositorRun& compositor, const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return !compositor.dropPrivileges || chown(path.c_str(), unprivileged, unprivileged) == 0;
}

// Reads a PNG through ImageMagick's PAM output: a short text header, then
// the pixels, four bytes each.
Capture readPng(const CompositorRun& compositor, const std::string& png)
{
    Capture capture;
    std::string pam = compositor.folder + "/screenshot.pam";
    // Read as PNG whatever it holds: under root the file is nobody's, and
    // ImageMagick would otherwise take its format, and what that format
    // can make it do, from its first bytes.
    if (runCommand({"convert", "png:" + png, "-alpha", "on", "-depth", "8", "pam:" + pam},
                   environmentWithout({}), "", compositor.folder + "/convert.log") != 0)
        return capture;
    std::ifstream file(pam, std::ios::binary);
    int width = 0, height = 0, depth = 0;
    for (std::string word; file >> word && word != "ENDHDR";) {
        if (word == "WIDTH")
            file >> width;
        else if (word == "HEIGHT")
            file >> height;
        else if (word == "DEPTH")
            file >> depth;
    }
    file.get();
    if (depth != 4 || width <= 0 || height <= 0)
        return capture;
    std::vector<unsigned char> pixels(static_cast<size_t>(4 * width * height));
    if (!file.read(reinterpret_cast<char*>(pixels.data()),
                   static_cast<std::streamsize>(pixels.size())))
        return capture;
    capture.width = width;
    capture.height = height;
    capture.rgb.resize(static_cast<size_t>(3 * width * height));
    capture.alpha.resize(static_cast<size_t>(width * height));
    for (size_t k = 0; k < capture.alpha.size(); ++k) {
        std::memcpy(&capture.rgb[3 * k], &pixels[4 * k], 3);
        capture.alpha[k] = pixels[4 * k + 3];
    }
    return capture;
}

bool isGnomeOrKde(Compositor kind)
{
    return kind == Compositor::mutter || kind == Compositor::mutterXwayland ||
           kind == Compositor::kwin || kind == Compositor::kwinXwayland;
}

bool isKwin(Compositor kind)
{
    return kind == Compositor::kwin || kind == Compositor::kwinXwayland;
}

// The environment of a program on the Xvfb the compositor is nested in.
std::vector<std::string> nestedDisplayEnvironment(const CompositorRun& compositor)
{
    std::vector<std::string> environment = environmentWithout({"DISPLAY", "XAUTHORITY"});
    environment.push_back("DISPLAY=" + compositor.xDisplay);
    environment.push_back("XAUTHORITY=" + compositor.xAuthority);
    return environment;
}

// The whole output: weston's screenshooter writes a PNG named after the
// time into its current folder, grim where it is told. Mutter and kwin
// offer theirs only over D-Bus to GNOME's and KDE's own shells: they are
// taken of the Xvfb they draw into, whose screen is the output, and which
// has no alpha.
Capture screenshot(const CompositorRun& compositor)
{
    if (isGnomeOrKde(compositor.kind))
        return captureScreen(compositor.xConnection);
    // grim, as nobody, writes the same name each time into a folder of
    // nobody's, which root does not empty.
    std::string shots = compositor.folder + "/shots";
    if (!compositor.dropPrivileges)
        fs::remove_all(shots);
    if (!makePrivateFolder(compositor, shots))
        return {};
    std::vector<std::string> command = {"weston-screenshooter"};
    if (compositor.kind == Compositor::sway)
        command = asCompositorUser(compositor, {"grim", shots + "/screenshot.png"});
    if (runCommand(command, clientEnvironment(compositor), shots,
                   compositor.folder + "/screenshots.log") != 0)
        return {};
    for (const fs::directory_entry& entry : fs::directory_iterator(shots)) {
        if (entry.path().extension() == ".png")
            return readPng(compositor, entry.path().string());
    }
    return {};
}

// Waits for `test` to hold, up to `seconds`, while the compositor runs.
template <typename Test> bool waitFor(const CompositorRun& compositor, double seconds, Test test)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (test())
            return true;
        pid_t child = compositor.sessionPid > 0 ? compositor.sessionPid : compositor.pid;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return false;
        sleepSeconds(0.02);
    }
    return false;
}

int westonMajorVersion(const CompositorRun& compositor)
{
    std::string log = compositor.folder + "/version.log";
    runCommand({"weston", "--version"}, environmentWithout({}), "", log);
    std::smatch match;
    std::string text = readFile(log);
    return std::regex_search(text, match, std::regex("weston ([0-9]+)")) ? std::stoi(match[1]) : 0;
}

// A private Xvfb with a cookie, its screen the size of the output, for a
// compositor to run nested in: its keyboard and pointer become the
// compositor's seat.
bool startNestedDisplay(CompositorRun& compositor, std::vector<std::string>& environment,
                        std::string& why)
{
    const Output& output = compositor.output;
    std::string screen = std::to_string(output.width * output.scale) + "x" +
                         std::to_string(output.height * output.scale) + "x24";
    compositor.xAuthority = compositor.folder + "/xauthority";
    compositor.xServerPid =
        startXvfb(screen.c_str(), compositor.xDisplay, why, compositor.xAuthority);
    if (compositor.xServerPid <= 0)
        return false;
    compositor.xConnection = openDisplay(compositor.xDisplay, compositor.xAuthority);
    if (!compositor.xConnection) {
        why = "cannot connect to the Xvfb at " + compositor.xDisplay;
        return false;
    }
    environment.push_back("DISPLAY=" + compositor.xDisplay);
    environment.push_back("XAUTHORITY=" + compositor.xAuthority);
    return true;
}

// Until the desktop is drawn, the output is black, and would pass for the
// program's window.
bool waitForDesktop(CompositorRun& compositor, std::string& why)
{
    bool drawn = waitFor(compositor, 60.0, [&] {
        Capture shot = screenshot(compositor);
        int x = shot.width - 1, y = shot.height - 1;
        if (shot.width == 0)
            return false;
        compositor.desktop[0] = shot.red(x, y);
        compositor.desktop[1] = shot.green(x, y);
        compositor.desktop[2] = shot.blue(x, y);
        return shot.red(x, y) + shot.green(x, y) + shot.blue(x, y) > 0;
    });
    if (!drawn)
        why = "the desktop was not drawn: " + readFile(compositor.log);
    return drawn;
}

bool startWeston(CompositorRun& compositor, std::string& why)
{
    const Output& output = compositor.output;
    // Weston 12 renamed the options that choose the backend and renderer.
    bool renamed = westonMajorVersion(compositor) >= 12;
    // Weston's headless backend offers no seat, and GLFW 3.4 crashes in
    // glfwInit without one; every desktop has one. Weston's own Wayland
    // clients run nested in a private Xvfb instead; Xwayland, whose clients
    // never see the seat, stays headless.
    bool nested = compositor.kind == Compositor::weston;
    std::vector<std::string> environment = clientEnvironment(compositor);
    if (nested && !startNestedDisplay(compositor, environment, why))
        return false;
    // Xwayland's clients are to find the compositor's socket by its default
    // name, as in a desktop session where WAYLAND_DISPLAY is unset.
    compositor.socket =
        nested ? "twinfacets-" + fs::path(compositor.folder).filename().string() : "wayland-0";
    std::string backend = nested ? "x11" : "headless";
    std::vector<std::string> command = {
        "weston",
        renamed ? "--backend=" + backend : "--backend=" + backend + "-backend.so",
        renamed ? "--renderer=pixman" : "--use-pixman",
        "--width=" + std::to_string(output.width),
        "--height=" + std::to_string(output.height),
        "--scale=" + std::to_string(output.scale),
        "--socket=" + compositor.socket,
        "--no-config",
        "--debug", // lets weston-screenshooter take screenshots
    };
    if (compositor.kind == Compositor::xwayland)
        command.push_back("--xwayland");
    compositor.pid = startProcess(command, environment, compositor.folder, compositor.log);
    std::string socket = compositor.runtimeDir + "/" + compositor.socket;
    if (!waitFor(compositor, 15.0, [&] { return access(socket.c_str(), F_OK) == 0; })) {
        why = "weston did not start: " + readFile(compositor.log);
        return false;
    }
    if (!waitForDesktop(compositor, why))
        return false;
    // Weston draws its pointer where the seat's pointer is, at first the
    // middle of the output: over the picture. Its panel holds no window.
    return !nested || movePointer(compositor.xDisplay, compositor.xAuthority,
                                  output.width * output.scale / 2, 1, why);
}

bool startSway(CompositorRun& compositor, std::string& why)
{
    const Output& output = compositor.output;
    std::string config = compositor.folder + "/config";
    // sway 1.10 leaves the desktop black without a background.
    std::ofstream(config) << "output HEADLESS-1 resolution " << output.width << "x" << output.height
                          << " scale "
                          << (output.fractionalScale ? output.fractionalScale
                                                     : std::to_string(output.scale))
                          << " bg #3f3f3f solid_color\n"
                          << "default_border none\n"
                          << "default_floating_border none\n"
                          << "xwayland disable\n";
    chmod(config.c_str(), 0644);
    std::vector<std::string> environment = clientEnvironment(compositor);
    environment.insert(environment.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                           "WLR_RENDERER=pixman"});
    compositor.pid = startProcess(asCompositorUser(compositor, {"sway", "-c", config}), environment,
                                  compositor.folder, compositor.log);
    // sway names its sockets itself, inside the private runtime folder.
    bool up = waitFor(compositor, 15.0, [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(compositor.runtimeDir)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock")
                compositor.socket = name;
            if (name.rfind("sway-ipc.", 0) == 0)
                compositor.swaySocket = entry.path().string();
        }
        return !compositor.socket.empty() && !compositor.swaySocket.empty();
    });
    if (!up) {
        why = "sway did not start: " + readFile(compositor.log);
        return false;
    }
    // Until swaybg has drawn, the black desktop would pass for the window.
    bool drawn = waitFor(compositor, 15.0, [&] {
        Capture shot = screenshot(compositor);
        return shot.width > 0 && shot.red(0, 0) == 63 && shot.green(0, 0) == 63 &&
               shot.blue(0, 0) == 63;
    });
    if (!drawn) {
        why = "sway did not draw its background: " + readFile(compositor.log);
        return false;
    }
    return true;
}

// Waits, once the compositor's socket is there, for the compositor itself
// to be the child of dbus-run-session that it is started under.
bool waitForSession(CompositorRun& compositor, const std::string& name, std::string& why)
{
    std::string socket = compositor.runtimeDir + "/" + compositor.socket;
    bool up = waitFor(compositor, 60.0, [&] {
        compositor.pid = childNamed(compositor.sessionPid, name);
        return compositor.pid > 0 && access(socket.c_str(), F_OK) == 0;
    });
    if (!up)
        why = name + " did not start: " + readFile(compositor.log);
    return up;
}

// The pointer goes to the top left corner, which stays desktop or title
// bar, out of the picture's way.
bool waitForDesktopWithPointerAside(CompositorRun& compositor, std::string& why)
{
    return waitForDesktop(compositor, why) &&
           movePointer(compositor.xDisplay, compositor.xAuthority, 0, 0, why);
}

// GNOME's compositor without GNOME's shell: its own plugin draws a plain
// desktop and the title bars of X11 windows.
bool startMutter(CompositorRun& compositor, std::string& why)
{
    const Output& output = compositor.output;
    std::vector<std::string> environment = clientEnvironment(compositor);
    if (!startNestedDisplay(compositor, environment, why))
        return false;
    compositor.socket = "twinfacets-" + fs::path(compositor.folder).filename().string();
    environment.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::to_string(output.width) + "x" +
                          std::to_string(output.height));
    compositor.sessionPid = startProcess({"dbus-run-session", "--", "mutter", "--nested",
                                          "--wayland", "--wayland-display=" + compositor.socket},
                                         environment, compositor.folder, compositor.log, true);
    return waitForSession(compositor, "mutter", why) &&
           waitForDesktopWithPointerAside(compositor, why);
}

// The installed kwin_wayland carries a file capability (cap_sys_resource,
// to raise its own limits), and where the container may not grant it the
// kernel refuses to start the program at all ("Operation not permitted").
// A plain copy carries none and runs, without the raised limits, which
// nothing here needs.
std::string kwinProgram(const CompositorRun& compositor)
{
    std::string installed = pathOf("kwin_wayland");
    if (runCommand({installed, "--version"}, environmentWithout({}), "",
                   compositor.folder + "/kwin-version.log") != 127)
        return installed;
    std::string copy = compositor.folder + "/kwin_wayland";
    std::error_code failed;
    fs::copy_file(installed, copy, failed);
    chmod(copy.c_str(), 0755);
    return copy;
}

// KDE's compositor without Plasma's shell draws a black desktop: swaybg
// draws a grey one through the layer-shell protocol, which kwin has.
bool startKwin(CompositorRun& compositor, std::string& why)
{
    const Output& output = compositor.output;
    std::vector<std::string> environment = clientEnvironment(compositor);
    if (!startNestedDisplay(compositor, environment, why))
        return false;
    compositor.socket = "twinfacets-" + fs::path(compositor.folder).filename().string();
    std::vector<std::string> command = {"dbus-run-session",
                                        "--",
                                        kwinProgram(compositor),
                                        "--x11-display",
                                        compositor.xDisplay,
                                        "--width",
                                        std::to_string(output.width),
                                        "--height",
                                        std::to_string(output.height),
                                        "--socket",
                                        compositor.socket};
    if (compositor.kind == Compositor::kwinXwayland)
        command.push_back("--xwayland");
    compositor.sessionPid =
        startProcess(command, environment, compositor.folder, compositor.log, true);
    if (!waitForSession(compositor, "kwin_wayland", why))
        return false;
    compositor.backgroundPid =
        startProcess({"swaybg", "-c", "#3f3f3f", "-m", "solid_color"},
                     clientEnvironment(compositor), compositor.folder, compositor.log);
    return waitForDesktopWithPointerAside(compositor, why);
}

// The display of the compositor's Xwayland and the cookie file it asks
// for, once it is up: weston and mutter name the display in their logs,
// mutter keeps the cookie in the runtime folder; kwin's is its child
// process `Xwayland :N`, with the cookie, if any, after -auth (kwin 6
// gives none).
bool findXwayland(const CompositorRun& compositor, std::string& display, std::string& authority)
{
    std::smatch match;
    std::string log = readFile(compositor.log);
    if (compositor.kind == Compositor::xwayland) {
        if (!std::regex_search(log, match, std::regex("listening on display (:[0-9]+)")))
            return false;
        display = match[1];
        return true;
    }
    if (compositor.kind == Compositor::mutterXwayland) {
        if (!std::regex_search(log, match, std::regex("Using public X11 display (:[0-9]+)")))
            return false;
        display = match[1];
        std::error_code failed;
        for (const fs::directory_entry& entry :
             fs::directory_iterator(compositor.runtimeDir, failed)) {
            if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
                authority = entry.path().string();
        }
        return !authority.empty();
    }
    pid_t xwayland = childNamed(compositor.pid, "Xwayland");
    std::vector<std::string> arguments = commandLine(xwayland);
    if (xwayland <= 0 || arguments.size() < 2 || arguments[1].rfind(':', 0) != 0)
        return false;
    display = arguments[1];
    for (size_t k = 2; k + 1 < arguments.size(); ++k) {
        if (arguments[k] == "-auth")
            authority = arguments[k + 1];
    }
    return true;
}

// The X11 socket in /tmp/.X11-unix that process `pid` itself listens on,
// or "": its open sockets' entries in /proc/net/unix.
std::string listenedX11Socket(pid_t pid)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::vector<std::string> inodes;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failed)) {
        std::string target = fs::read_symlink(entry.path(), failed).string();
        if (target.rfind("socket:[", 0) == 0)
            inodes.push_back(target.substr(8, target.size() - 9));
    }
    // "Num RefCount Protocol Flags Type St Inode Path"; St 01 is listening.
    std::istringstream table(readFile("/proc/net/unix"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, references, protocol, flags, type, state, inode, path;
        fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path;
        if (state == "01" && path.rfind("/tmp/.X11-unix/X", 0) == 0 &&
            std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
            return path;
    }
    return "";
}

// Kwin 6 listens on its Xwayland's display itself and starts Xwayland
// only once a client connects: a connection made and dropped starts it.
// True once Xwayland runs or the connection was made.
bool wakeKwinXwayland(const CompositorRun& compositor)
{
    if (childNamed(compositor.pid, "Xwayland") > 0)
        return true;
    std::string path = listenedX11Socket(compositor.pid);
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path))
        return false;
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    bool connected =
        connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(client);
    return connected;
}

// Under Xwayland the program is an X client: the driver connects to the
// compositor's Xwayland and works it as on Xvfb.
bool startOnXwayland(ProgramRun& run, CompositorRun& compositor, std::string& why,
                     std::vector<std::string> environment)
{
    bool woken = !isKwin(compositor.kind);
    if (!waitFor(compositor, 60.0, [&] {
            woken = woken || wakeKwinXwayland(compositor);
            return findXwayland(compositor, run.display, run.xAuthority);
        })) {
        why = "the compositor did not start Xwayland: " + readFile(compositor.log);
        return false;
    }
    // As a user of GLFW 3.4 would in a Wayland session to have X11: an
    // empty WAYLAND_DISPLAY, since an unset one means wayland-0.
    environment.insert(environment.end(),
                       {"XDG_RUNTIME_DIR=" + compositor.runtimeDir, "WAYLAND_DISPLAY="});
    if (!connectToDisplay(run, why) || !startProgramOnDisplay(run, why, environment))
        return false;
    // Xwayland 24.1 under weston 16 loses the first key event that XTest
    // gives it: no window receives it, whichever client sent it. A key the
    // program ignores goes first, until the window has received one.
    for (int tries = 0; tries < 3; ++tries) {
        if (holdKeyUntil(run, "Shift_L", 1, 2.0) > 0)
            return true;
    }
    why = "no key sent through XTest reached the window";
    return false;
}

// GLFW's Wayland build: the system's own from GLFW 3.4 on, which takes
// Wayland when WAYLAND_DISPLAY is set; before, a copy of Debian's 3.3 build
// unpacked in the build tree.
bool startWaylandClient(ProgramRun& run, CompositorRun& compositor, std::string& why,
                        bool& unavailable, const std::vector<std::string>& extra)
{
    std::string library = TWINFACETS_WAYLAND_GLFW;
    std::string program = programPath();
    if (!library.empty() && access(library.c_str(), R_OK) != 0) {
        why = "GLFW's Wayland build is missing (" + library +
              "): building the tests fetches it with apt-get download libglfw3-wayland";
        unavailable = true;
        return false;
    }
    // Keys for a nested compositor go to the Xvfb it reads its keyboard from.
    if (!compositor.xDisplay.empty()) {
        run.display = compositor.xDisplay;
        run.xAuthority = compositor.xAuthority;
        if (!connectToDisplay(run, why))
            return false;
    }
    std::vector<std::string> environment = clientEnvironment(compositor);
    if (compositor.dropPrivileges) {
        // nobody may not read the build tree.
        std::string copies = compositor.folder + "/program";
        fs::create_directory(copies);
        fs::copy_file(program, copies + "/twinfacets");
        if (!library.empty())
            fs::copy_file(library, copies + "/" + fs::path(library).filename().string());
        chmod(copies.c_str(), 0755);
        program = copies + "/twinfacets";
        if (!library.empty())
            library = copies + "/" + fs::path(library).filename().string();
    }
    if (!library.empty()) {
        const char* present = getenv("LD_LIBRARY_PATH");
        std::string folder = fs::path(library).parent_path().string();
        environment.push_back("LD_LIBRARY_PATH=" + folder +
                              (present && *present ? std::string(":") + present : ""));
    }
    spawnProgram(run, asCompositorUser(compositor, {program}), withEntries(environment, extra));
    Capture whole;
    bool shown = waitFor(compositor, 60.0, [&] {
        whole = screenshot(compositor);
        return !waitForExit(run, 0.0) && windowInScreenshot(whole).width > 0;
    });
    if (shown)
        return true;
    if (waitForExit(run, 0.0)) {
        why = "the program ended before its window appeared: " + readFile(run.outPath) +
              readFile(run.errPath);
    } else if (whole.width > 0) {
        int x = whole.width / 2, y = whole.height / 2;
        why = "no window on black in the screenshot; its centre shows (" +
              std::to_string(whole.red(x, y)) + ", " + std::to_string(whole.green(x, y)) + ", " +
              std::to_string(whole.blue(x, y)) + ") with alpha " +
              std::to_string(whole.opacity(x, y));
    } else {
        why = "no screenshot could be taken: " + readFile(compositor.folder + "/screenshots.log");
    }
    return false;
}

} // namespace

bool startUnderCompositor(ProgramRun& run, CompositorRun& compositor, Compositor kind,
                          Output output, std::string& why, bool& unavailable,
                          const std::vector<std::string>& environment)
{
    compositor.kind = kind;
    compositor.output = output;
    compositor.dropPrivileges = kind == Compositor::sway && geteuid() == 0;
    std::vector<std::string> needed = {"convert"};
    if (kind == Compositor::sway)
        needed.insert(needed.end(), {"sway", "swaymsg", "swaybg", "grim"});
    else if (kind == Compositor::weston || kind == Compositor::xwayland)
        needed.insert(needed.end(), {"weston", "weston-screenshooter"});
    else if (isKwin(kind))
        needed.insert(needed.end(), {"kwin_wayland", "swaybg"});
    else
        needed.push_back("mutter");
    if (isGnomeOrKde(kind))
        needed.insert(needed.end(), {"dbus-run-session", "xdotool"});
    if (onXwayland(kind))
        needed.push_back("Xwayland");
    if (kind != Compositor::sway && kind != Compositor::xwayland)
        needed.push_back("Xvfb");
    if (compositor.dropPrivileges)
        needed.push_back("setpriv");
    for (const std::string& name : needed) {
        if (!onPath(name)) {
            why = name + " is not installed";
            unavailable = true;
            return false;
        }
    }
    // Sockets' paths must fit in 108 bytes: a long TMPDIR is passed over.
    std::string parent = temporaryFolder();
    std::string folder =
        (parent.size() <= 32 ? parent : std::string("/tmp")) + "/twinfacets-wayland-XXXXXX";
    if (!mkdtemp(folder.data())) {
        why = "cannot make a private folder: " + folder;
        return false;
    }
    compositor.folder = folder;
    compositor.runtimeDir = folder + "/runtime";
    compositor.log = folder + "/compositor.log";
    // The folder stays root's, and nobody may only pass through it to the
    // folders of its own inside: root writes its logs, the configuration
    // and the screenshots' copies here.
    if ((compositor.dropPrivileges && chmod(folder.c_str(), 0711) != 0) ||
        !makePrivateFolder(compositor, compositor.runtimeDir) ||
        (compositor.dropPrivileges && !makePrivateFolder(compositor, homeOf(compositor)))) {
        why = "cannot hand " + folder + " to user " + std::to_string(unprivileged);
        unavailable = true;
        return false;
    }
    bool started = kind == Compositor::sway ? startSway(compositor, why)
                   : isKwin(kind)           ? startKwin(compositor, why)
                   : isGnomeOrKde(kind)     ? startMutter(compositor, why)
                                            : startWeston(compositor, why);
    if (!started)
        return false;
    run.host.screenshot = [&compositor] { return windowInScreenshot(screenshot(compositor)); };
    run.host.stop = [&compositor] { stopCompositor(compositor); };
    // The compositor gives the keyboard to its window: the X focus, where
    // there is one, follows.
    run.host.focusGiven = true;
    if (onXwayland(kind))
        return startOnXwayland(run, compositor, why, environment);
    return startWaylandClient(run, compositor, why, unavailable, environment);
}

bool onXwayland(Compositor kind)
{
    return kind == Compositor::xwayland || kind == Compositor::mutterXwayland ||
           kind == Compositor::kwinXwayland;
}

Capture outputScreenshot(const CompositorRun& compositor)
{
    return screenshot(compositor);
}

bool xdotool(const CompositorRun& compositor, const std::vector<std::string>& arguments,
             std::string& why)
{
    std::string log = compositor.folder + "/xdotool.log";
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    fs::remove(log);
    int status = runCommand(command, nestedDisplayEnvironment(compositor), "", log);
    why = readFile(log);
    return status == 0;
}

bool waitForKeyboard(ProgramRun& run, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Capture first = captureWindow(run);
    bool switched = false;
    while (!switched && std::chrono::steady_clock::now() < deadline) {
        pressKeys(run, "w");
        switched = !(captureWindow(run) == first);
    }
    if (!switched)
        return false;
    pressKeys(run, "w");
    while (std::chrono::steady_clock::now() < deadline) {
        if (captureWindow(run) == first)
            return true;
    }
    return false;
}

bool swayCommand(const CompositorRun& compositor, const std::string& command, std::string& why)
{
    std::string log = compositor.folder + "/swaymsg.log";
    std::vector<std::string> environment = clientEnvironment(compositor);
    environment.push_back("SWAYSOCK=" + compositor.swaySocket);
    fs::remove(log);
    int status =
        runCommand(asCompositorUser(compositor, {"swaymsg", command}), environment, "", log);
    why = readFile(log);
    return status == 0;
}

bool compositorEnded(CompositorRun& compositor, double seconds)
{
    // A compositor under dbus-run-session is that one's child, not ours.
    pid_t& child = compositor.sessionPid > 0 ? compositor.sessionPid : compositor.pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            // What the session started and left (its bus) goes with its group.
            if (compositor.sessionPid > 0)
                kill(-compositor.sessionPid, SIGKILL);
            compositor.sessionPid = -1;
            compositor.pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleepSeconds(0.01);
    }
}

// Ends a process of ours, with KILL where TERM has not ended it in time.
static void endChild(pid_t& pid, double seconds)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        sleepSeconds(0.01);
    }
    pid = -1;
}

void stopCompositor(CompositorRun& compositor)
{
    endChild(compositor.backgroundPid, 5.0);
    if (compositor.sessionPid > 0) {
        // dbus-run-session ends with the compositor, its child; it leaves
        // the compositor running if it is stopped itself. Whatever else the
        // session started (its bus, Xwayland) goes with its process group.
        if (compositor.pid > 0)
            kill(compositor.pid, SIGTERM);
        compositor.pid = -1;
        pid_t group = compositor.sessionPid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(compositor.sessionPid, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            sleepSeconds(0.01);
        kill(-group, SIGKILL);
        waitpid(compositor.sessionPid, &status, 0);
        compositor.sessionPid = -1;
    }
    if (compositor.pid > 0) {
        kill(compositor.pid, SIGTERM);
        int status = 0;
        waitpid(compositor.pid, &status, 0);
        compositor.pid = -1;
    }
    closeDisplay(compositor.xConnection);
    compositor.xConnection = nullptr;
    if (compositor.xServerPid > 0) {
        kill(compositor.xServerPid, SIGTERM);
        int status = 0;
        waitpid(compositor.xServerPid, &status, 0);
        compositor.xServerPid = -1;
    }
    if (!compositor.folder.empty()) {
        // What nobody's folders hold goes as nobody, so that root never
        // follows a link there; root then removes its own folder, unless
        // one of nobody's would still hold something.
        bool emptied = true;
        if (compositor.dropPrivileges) {
            for (const char* name : {"runtime", "home", "shots"}) {
                std::string path = compositor.folder + "/" + name;
                runCommand(asCompositorUser(compositor, {"rm", "-rf", "--", path}),
                           environmentWithout({}), "", "/dev/null");
                emptied = emptied && (rmdir(path.c_str()) == 0 || errno == ENOENT);
            }
        }
        std::error_code ignored;
        if (emptied)
            fs::remove_all(compositor.folder, ignored);
        compositor.folder.clear();
    }
}

ScreenRectangle windowRectangle(const Capture& shot)
{
    auto black = [&shot](int x, int y) {
        return x >= 0 && y >= 0 && x < shot.width && y < shot.height && shot.red(x, y) == 0 &&
               shot.green(x, y) == 0 && shot.blue(x, y) == 0;
    };
    auto blackRow = [&black](int y, int left, int right) {
        for (int x = left; x <= right; ++x) {
            if (!black(x, y))
                return false;
        }
        return true;
    };
    auto blackColumn = [&black](int x, int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            if (!black(x, y))
                return false;
        }
        return true;
    };
    const int least = 64;
    int bestX = 0, bestY = 0, bestWidth = 0, bestHeight = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (!black(x, y) || black(x - 1, y) || black(x, y - 1))
                continue;
            int right = x;
            while (black(right + 1, y))
                ++right;
            int bottom = y;
            while (black(x, bottom + 1))
                ++bottom;
            int width = right - x + 1;
            int height = bottom - y + 1;
            if (width < least || height < least || width * height <= bestWidth * bestHeight ||
                black(right + 1, bottom) || black(right, bottom + 1) ||
                !blackRow(bottom, x, right) || !blackColumn(right, y, bottom))
                continue;
            bestX = x, bestY = y, bestWidth = width, bestHeight = height;
        }
    }
    return {bestX, bestY, bestWidth, bestHeight};
}

Capture windowInScreenshot(const Capture& shot)
{
    ScreenRectangle found = windowRectangle(shot);
    Capture window;
    if (found.width == 0)
        return window;
    window.width = found.width;
    window.height = found.height;
    for (int y = found.y; y < found.y + found.height; ++y) {
        size_t from = static_cast<size_t>(y * shot.width + found.x);
        window.rgb.insert(window.rgb.end(), shot.rgb.begin() + static_cast<long>(3 * from),
                          shot.rgb.begin() + static_cast<long>(3 * (from + found.width)));
        if (!shot.alpha.empty())
            window.alpha.insert(window.alpha.end(), shot.alpha.begin() + static_cast<long>(from),
                                shot.alpha.begin() + static_cast<long>(from + found.width));
    }
    return window;
}
