// The driver's operations (program_driver.h) for the browser build: the page
// in Chromium, Firefox ESR or WebKit, worked by tests/browser/drive_page.js.
// One browser serves the whole test binary; each run of the program is the
// page opened afresh, and a small child process stands in for the program:
// it ends, with the program's status, when the page says it has ended. Keys
// and resizes go through the browser's automation protocol, captures are
// its own screenshots of the canvas.
//
// The engine and how it shows the page come from the environment (CTest
// sets them): TWINFACETS_BROWSER "chromium" (the default), "firefox" or
// "webkit"; TWINFACETS_BROWSER_MODE "window" (the default: a window on a
// private Xvfb; Chromium draws with ANGLE on llvmpipe) or "headless"
// (Chromium: SwiftShader).
#include "browser_driver.h"

#include "program_driver.h"
#include "session_environment.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TWINFACETS_SITE_DIR
#error "TWINFACETS_SITE_DIR must name the browser build's folder"
#endif
#ifndef TWINFACETS_PAGE_DRIVER
#error "TWINFACETS_PAGE_DRIVER must name drive_page.js"
#endif

namespace {

std::string setting(const char* name, const char* fallback)
{
    const char* value = getenv(name);
    return value && *value ? value : fallback;
}

// drive_page.js and the X server it shows the browser on, kept from the
// first run to the end of the test binary.
struct Host {
    pid_t pid = -1;
    FILE* commands = nullptr;
    FILE* replies = nullptr;
    std::string logPath;
    bool keepLog = false;
    pid_t serverPid = -1;
    std::string display;
    std::string screen;
    std::vector<std::string> environment;
};
Host host;
BrowserOptions nextOptions;
// Where the running program's status will be written: one run at a time.
std::string statusPath;

// One command, one reply line; "" when the controller has gone.
std::string ask(const std::string& command)
{
    if (!host.commands || !host.replies)
        return "";
    if (fprintf(host.commands, "%s\n", command.c_str()) < 0 || fflush(host.commands) != 0)
        return "";
    // A reply of any length (the page's roles, a long console) is one line.
    std::string reply;
    char part[4096];
    while (fgets(part, sizeof part, host.replies)) {
        reply += part;
        if (!reply.empty() && reply.back() == '\n') {
            reply.pop_back();
            return reply;
        }
    }
    return "";
}

bool isOk(const std::string& reply)
{
    return reply.compare(0, 2, "ok") == 0;
}

void report(const std::string& command, const std::string& reply)
{
    if (!isOk(reply))
        fprintf(stderr, "browser_driver: %s: %s\n", command.c_str(),
                reply.empty() ? "no reply" : reply.c_str());
}

bool hostRunning()
{
    return host.pid > 0 && waitpid(host.pid, nullptr, WNOHANG) == 0;
}

void stopHost()
{
    if (host.commands) {
        fclose(host.commands);
        host.commands = nullptr;
    }
    // Without its commands the controller closes the browser and ends.
    if (host.pid > 0) {
        ProgramRun controller;
        controller.programPid = host.pid;
        if (!waitForExit(controller, 15.0)) {
            kill(host.pid, SIGTERM);
            if (!waitForExit(controller, 5.0)) {
                kill(host.pid, SIGKILL);
                waitForExit(controller, 5.0);
            }
        }
        host.pid = -1;
    }
    if (host.replies) {
        fclose(host.replies);
        host.replies = nullptr;
    }
    if (host.serverPid > 0) {
        kill(host.serverPid, SIGTERM);
        waitpid(host.serverPid, nullptr, 0);
        host.serverPid = -1;
    }
    if (!host.logPath.empty() && !host.keepLog)
        unlink(host.logPath.c_str());
    host = {};
}

bool startHost(const char* screen, const std::vector<std::string>& environment, std::string& why)
{
    static bool stopAtExit = false;
    if (!stopAtExit) {
        atexit(stopHost);
        stopAtExit = true;
    }
    std::string mode = setting("TWINFACETS_BROWSER_MODE", "window");
    host.screen = screen;
    host.environment = environment;
    if (mode == "window") {
        host.serverPid = startXvfb(screen, host.display, why);
        if (host.serverPid <= 0)
            return false;
    }
    // TWINFACETS_PAGE_LOG keeps the controller's log there, for a look after.
    host.keepLog = !setting("TWINFACETS_PAGE_LOG", "").empty();
    host.logPath = host.keepLog ? setting("TWINFACETS_PAGE_LOG", "")
                                : temporaryFile("twinfacets-page-log");
    std::vector<std::string> command = {
        "node",   TWINFACETS_PAGE_DRIVER, "--site",    TWINFACETS_SITE_DIR,
        "--mode", mode,                   "--browser", setting("TWINFACETS_BROWSER", "chromium"),
        "--log",  host.logPath,
    };
    std::vector<std::string> childEnvironment = environmentWithout({"DISPLAY", "WAYLAND_DISPLAY"});
    if (!host.display.empty())
        childEnvironment = withEntries(childEnvironment, {"DISPLAY=" + host.display});
    childEnvironment = withEntries(childEnvironment, environment);

    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        why = "pipe failed";
        return false;
    }
    host.pid = fork();
    if (host.pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        int log = open(host.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        dup2(log, STDERR_FILENO);
        execWithEnvironment(command, childEnvironment);
    }
    close(toChild[0]);
    close(fromChild[1]);
    host.commands = fdopen(toChild[1], "w");
    host.replies = fdopen(fromChild[0], "r");
    return true;
}

// The text of a JSON string.
std::string quoted(const std::string& text)
{
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result + "\"";
}

// The stand-in for the program's process: it ends with the status that the
// controller writes to `path` once the page has ended, and with the
// test binary if that goes first.
pid_t startStandIn(const std::string& path)
{
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The controller's pipe must close when the test binary ends.
    fclose(host.commands);
    fclose(host.replies);
    const timespec pause = {0, 10 * 1000 * 1000};
    while (getppid() == parent) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            char text[16] = {};
            ssize_t got = read(fd, text, sizeof text - 1);
            _exit(got > 0 ? atoi(text) & 0xff : 125);
        }
        nanosleep(&pause, nullptr);
    }
    _exit(143);
}

Capture captureOnce()
{
    std::string path = temporaryFile("twinfacets-canvas");
    report("capture", ask("capture " + path));
    Capture capture = readPpm(path);
    unlink(path.c_str());
    return capture;
}

} // namespace

Capture readPpm(const std::string& path)
{
    Capture capture;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return capture;
    int width = 0;
    int height = 0;
    int maximum = 0;
    if (fscanf(file, "P6 %d %d %d", &width, &height, &maximum) == 3 && fgetc(file) != EOF &&
        width > 0 && height > 0) {
        capture.rgb.resize(static_cast<size_t>(3 * width * height));
        if (fread(capture.rgb.data(), 1, capture.rgb.size(), file) == capture.rgb.size()) {
            capture.width = width;
            capture.height = height;
        } else {
            capture.rgb.clear();
        }
    }
    fclose(file);
    return capture;
}

void setBrowserOptions(const BrowserOptions& options)
{
    nextOptions = options;
}

std::string programPath()
{
    return TWINFACETS_SITE_DIR;
}

bool startProgram(ProgramRun& run, std::string& why, const std::vector<std::string>& environment,
                  const char* screen)
{
    provideRuntimeDir();
    // A command after the controller's end finds the pipe closed: an empty
    // reply, not the end of the test.
    signal(SIGPIPE, SIG_IGN);
    BrowserOptions options = nextOptions;
    nextOptions = {};
    if (hostRunning() && (host.screen != screen || host.environment != environment))
        stopHost();
    if (!hostRunning()) {
        stopHost();
        if (!startHost(screen, environment, why))
            return false;
    }
    run.display = host.display;
    run.outPath = temporaryFile("twinfacets-out");
    run.errPath = temporaryFile("twinfacets-err");
    statusPath = temporaryFile("twinfacets-status");
    // Its appearance is the program's end.
    unlink(statusPath.c_str());
    run.programPid = startStandIn(statusPath);
    // Another page of the site: one of the guide's edits, in a folder of
    // its own beside the program's page, or the guide ("guide.html?...").
    std::string page;
    const std::string site = programPath() + "/";
    if (run.program.compare(0, site.size(), site) == 0) {
        page = run.program.substr(site.size());
        if (page.find(".html") == std::string::npos)
            page += "/";
    } else if (!run.program.empty()) {
        why = run.program + " is not a page of " + programPath();
        stopProgram(run);
        return false;
    }

    std::string reply = ask("open {\"out\": " + quoted(run.outPath) + ", \"err\": " +
                            quoted(run.errPath) + ", \"status\": " + quoted(statusPath) +
                            ", \"ratio\": " + quoted(options.ratio) + ", \"from\": " +
                            quoted(options.from) + ", \"without\": " + quoted(options.without) +
                            ", \"linger\": " + quoted(options.lingerSeconds) +
                            ", \"page\": " + quoted(page) + ", \"hash\": " +
                            quoted(options.hash) + "}");
    if (reply != "ready") {
        why = "the page did not come up: " + (reply.empty() ? "no reply" : reply) + "\n" +
              readFile(host.logPath);
        stopProgram(run);
        if (reply.empty())
            stopHost();
        return false;
    }
    return true;
}

void pressKeys(ProgramRun& /*run*/, const std::string& keys, int repeat)
{
    std::istringstream words(keys);
    std::vector<std::string> chords;
    for (std::string chord; words >> chord;)
        chords.push_back(chord);
    // One command for them all, answered once the page has drawn them.
    std::string command = "press";
    if (chords.size() == 1) {
        command += " " + chords[0] + " " + std::to_string(repeat);
    } else {
        for (int k = 0; k < repeat; ++k) {
            for (const std::string& chord : chords)
                command += " " + chord + " 1";
        }
    }
    report(command, ask(command));
}

int holdKeyUntil(ProgramRun& /*run*/, const std::string& key, int presses, double seconds)
{
    std::string command =
        "hold " + key + " " + std::to_string(presses) + " " + std::to_string(seconds);
    std::string reply = ask(command);
    report(command, reply);
    return isOk(reply) ? atoi(reply.c_str() + 2) : 0;
}

int holdKey(ProgramRun& run, const std::string& key, double seconds)
{
    return holdKeyUntil(run, key, 1 << 30, seconds);
}

void resizeWindow(ProgramRun& /*run*/, int width, int height)
{
    std::string command = "size " + std::to_string(width) + " " + std::to_string(height);
    report(command, ask(command));
}

// A tab closed gives the program no chance to end by itself.
void sendDeleteWindow(ProgramRun& /*run*/)
{
    report("close", ask("close"));
}

// The controller answers a key or a resize only once the page has handled
// it and drawn frames since: one capture shows it, where an X capture must
// wait for two that agree.
Capture captureWindow(ProgramRun& /*run*/)
{
    return captureOnce();
}

std::string pageText(ProgramRun& /*run*/, const std::string& selector)
{
    return replyText(ask("text " + selector));
}

std::string askPage(ProgramRun& /*run*/, const std::string& command)
{
    std::string reply = ask(command);
    report(command, reply);
    return reply;
}

std::string replyText(const std::string& reply)
{
    if (!isOk(reply) || reply.size() < 5)
        return "";
    // A JSON string: only the escapes that JSON.stringify writes for text.
    std::string text;
    for (size_t at = 4; at + 1 < reply.size(); ++at) {
        char c = reply[at];
        if (c == '\\' && at + 2 < reply.size()) {
            char next = reply[++at];
            text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            text += c;
        }
    }
    return text;
}

double jsonNumber(const std::string& json, const std::string& name)
{
    std::string key = "\"" + name + "\":";
    size_t at = json.find(key);
    return at == std::string::npos ? NAN : strtod(json.c_str() + at + key.size(), nullptr);
}

void stopProgram(ProgramRun& run)
{
    if (!run.outPath.empty() && hostRunning())
        report("end", ask("end"));
    if (!waitForExit(run, 0.0)) {
        kill(run.programPid, SIGKILL);
        waitForExit(run, 5.0);
    }
    for (std::string* path : {&run.outPath, &run.errPath, &statusPath}) {
        if (!path->empty())
            unlink(path->c_str());
        path->clear();
    }
}

std::string programOutput(const ProgramRun& run)
{
    return readFile(run.outPath);
}
