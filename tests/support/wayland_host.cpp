#include "wayland_host.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TWINFACETS_WAYLAND_GLFW
#error "TWINFACETS_WAYLAND_GLFW must name GLFW's Wayland library, or be empty"
#endif

namespace fs = std::filesystem;

namespace {

// sway will not run as root; its clients must be able to reach it.
const uid_t unprivileged = 65534;

bool onPath(const std::string& name)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

pid_t startProcess(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& folder,
                   const std::string& outputPath)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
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

// The test's environment made private to this run: no display of the
// test's own, the run's runtime folder, and its folder as home, so that
// caches and configuration stay inside it.
std::vector<std::string> clientEnvironment(const CompositorRun& compositor)
{
    std::vector<std::string> environment =
        environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                            "SWAYSOCK", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"});
    environment.push_back("XDG_RUNTIME_DIR=" + compositor.runtimeDir);
    environment.push_back("HOME=" + compositor.folder);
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
    if (runCommand({"convert", png, "-alpha", "on", "-depth", "8", "pam:" + pam},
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

// The whole output: weston's screenshooter writes a PNG named after the
// time into its current folder, grim where it is told.
Capture screenshot(const CompositorRun& compositor)
{
    std::string shots = compositor.folder + "/shots";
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
        int status = 0;
        if (waitpid(compositor.pid, &status, WNOHANG) == compositor.pid)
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

// Weston's headless backend offers no seat, and GLFW 3.4 crashes in
// glfwInit without one; every desktop has one. Weston's own Wayland clients
// run nested in a private Xvfb instead, whose keyboard and pointer make the
// seat; Xwayland, whose clients never see the seat, stays headless.
bool startWestonDisplay(CompositorRun& compositor, std::vector<std::string>& environment,
                        std::string& why)
{
    const Output& output = compositor.output;
    std::string screen = std::to_string(output.width * output.scale) + "x" +
                         std::to_string(output.height * output.scale) + "x24";
    compositor.xServerPid = startXvfb(screen.c_str(), compositor.xDisplay, why);
    if (compositor.xServerPid <= 0)
        return false;
    environment.push_back("DISPLAY=" + compositor.xDisplay);
    return true;
}

bool startWeston(CompositorRun& compositor, std::string& why)
{
    const Output& output = compositor.output;
    // Weston 12 renamed the options that choose the backend and renderer.
    bool renamed = westonMajorVersion(compositor) >= 12;
    bool nested = compositor.kind == Compositor::weston;
    std::vector<std::string> environment = clientEnvironment(compositor);
    if (nested && !startWestonDisplay(compositor, environment, why))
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
    // Weston draws its pointer where the seat's pointer is, at first the
    // middle of the output: over the picture. Its panel holds no window.
    return !nested || movePointer(compositor.xDisplay, output.width * output.scale / 2, 1, why);
}

bool startSway(CompositorRun& compositor, std::string& why)
{
    const Output& output = compositor.output;
    std::string config = compositor.folder + "/config";
    // sway 1.10 leaves the desktop black without a background.
    std::ofstream(config) << "output HEADLESS-1 resolution " << output.width << "x" << output.height
                          << " scale " << output.scale << " bg #3f3f3f solid_color\n"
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

// Under Xwayland the program is an X client: the driver connects to the
// display that weston's log names and works it as on Xvfb.
bool startOnXwayland(ProgramRun& run, CompositorRun& compositor, std::string& why)
{
    std::smatch match;
    std::regex listening("listening on display (:[0-9]+)");
    bool named = waitFor(compositor, 15.0, [&] {
        std::string log = readFile(compositor.log);
        if (!std::regex_search(log, match, listening))
            return false;
        run.display = match[1];
        return true;
    });
    if (!named) {
        why = "weston did not start Xwayland: " + readFile(compositor.log);
        return false;
    }
    // As a user of GLFW 3.4 would in a Wayland session to have X11: an
    // empty WAYLAND_DISPLAY, since an unset one means wayland-0.
    if (!connectToDisplay(run, why) ||
        !startProgramOnDisplay(run, why,
                               {"XDG_RUNTIME_DIR=" + compositor.runtimeDir, "WAYLAND_DISPLAY="}))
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
                        bool& unavailable)
{
    std::string library = TWINFACETS_WAYLAND_GLFW;
    std::string program = programPath();
    if (!library.empty() && access(library.c_str(), R_OK) != 0) {
        why = "GLFW's Wayland build is missing (" + library +
              "): building the tests fetches it with apt-get download libglfw3-wayland";
        unavailable = true;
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
    spawnProgram(run, asCompositorUser(compositor, {program}), environment);
    Capture whole;
    bool shown = waitFor(compositor, 10.0, [&] {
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
                          Output output, std::string& why, bool& unavailable)
{
    compositor.kind = kind;
    compositor.output = output;
    compositor.dropPrivileges = kind == Compositor::sway && geteuid() == 0;
    std::vector<std::string> needed = {"convert"};
    if (kind == Compositor::sway)
        needed.insert(needed.end(), {"sway", "swaymsg", "swaybg", "grim"});
    else
        needed.insert(needed.end(), {"weston", "weston-screenshooter"});
    if (kind == Compositor::xwayland)
        needed.push_back("Xwayland");
    if (kind == Compositor::weston)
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
    std::string folder = "/tmp/twinfacets-wayland-XXXXXX";
    if (!mkdtemp(folder.data())) {
        why = "cannot make a private folder in /tmp";
        return false;
    }
    compositor.folder = folder;
    compositor.runtimeDir = folder + "/runtime";
    compositor.log = folder + "/compositor.log";
    if (!makePrivateFolder(compositor, folder) ||
        !makePrivateFolder(compositor, compositor.runtimeDir)) {
        why = "cannot hand " + folder + " to user " + std::to_string(unprivileged);
        unavailable = true;
        return false;
    }
    bool started =
        kind == Compositor::sway ? startSway(compositor, why) : startWeston(compositor, why);
    if (!started)
        return false;
    run.host.screenshot = [&compositor] { return windowInScreenshot(screenshot(compositor)); };
    run.host.stop = [&compositor] { stopCompositor(compositor); };
    run.host.focusGiven = kind == Compositor::xwayland;
    if (kind == Compositor::xwayland)
        return startOnXwayland(run, compositor, why);
    return startWaylandClient(run, compositor, why, unavailable);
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

void stopCompositor(CompositorRun& compositor)
{
    if (compositor.pid > 0) {
        kill(compositor.pid, SIGTERM);
        int status = 0;
        waitpid(compositor.pid, &status, 0);
        compositor.pid = -1;
    }
    if (compositor.xServerPid > 0) {
        kill(compositor.xServerPid, SIGTERM);
        int status = 0;
        waitpid(compositor.xServerPid, &status, 0);
        compositor.xServerPid = -1;
    }
    if (!compositor.folder.empty()) {
        std::error_code ignored;
        fs::remove_all(compositor.folder, ignored);
        compositor.folder.clear();
    }
}

Capture windowInScreenshot(const Capture& shot)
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
    Capture window;
    if (bestWidth == 0)
        return window;
    window.width = bestWidth;
    window.height = bestHeight;
    for (int y = bestY; y < bestY + bestHeight; ++y) {
        size_t from = static_cast<size_t>(y * shot.width + bestX);
        window.rgb.insert(window.rgb.end(), shot.rgb.begin() + static_cast<long>(3 * from),
                          shot.rgb.begin() + static_cast<long>(3 * (from + bestWidth)));
        window.alpha.insert(window.alpha.end(), shot.alpha.begin() + static_cast<long>(from),
                            shot.alpha.begin() + static_cast<long>(from + bestWidth));
    }
    return window;
}
