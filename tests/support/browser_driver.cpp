// The driver's operations (program_driver.h) for the browser build: the page
// in Chromium, worked by tests/browser/drive_page.js, which stands in for the
// program's process. Keys and resizes go to the page through the DevTools
// protocol, captures are the browser's own screenshots of the canvas.
#include "browser_driver.h"

#include "program_driver.h"
#include "session_environment.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// "window": the browser's window on a private Xvfb (Chromium: ANGLE on
// llvmpipe); "headless": no window (Chromium: SwiftShader).
#ifndef TWINFACETS_BROWSER_MODE
#define TWINFACETS_BROWSER_MODE "window"
#endif
// "chromium" or "firefox" (Firefox ESR, through WebDriver BiDi).
#ifndef TWINFACETS_BROWSER
#define TWINFACETS_BROWSER "chromium"
#endif

namespace {

// The controller's pipes, by run: one test has one run at a time.
struct Channel {
    FILE* commands = nullptr;
    FILE* replies = nullptr;
};
Channel channel;
BrowserOptions nextOptions;

// One command, one reply line; "" when the controller has gone.
std::string ask(const std::string& command)
{
    if (!channel.commands || !channel.replies)
        return "";
    if (fprintf(channel.commands, "%s\n", command.c_str()) < 0 || fflush(channel.commands) != 0)
        return "";
    char line[4096];
    if (!fgets(line, sizeof line, channel.replies))
        return "";
    line[strcspn(line, "\n")] = '\0';
    return line;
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

Capture captureOnce()
{
    std::string path = temporaryFile("twinfacets-canvas");
    report("capture", ask("capture " + path));
    Capture capture = readPpm(path);
    unlink(path.c_str());
    return capture;
}

} // namespace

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
    // A command after the page's end finds the pipe closed: an empty reply,
    // not the end of the test.
    signal(SIGPIPE, SIG_IGN);
    BrowserOptions options = nextOptions;
    nextOptions = {};
    std::string mode = TWINFACETS_BROWSER_MODE;
    if (mode == "window") {
        run.serverPid = startXvfb(screen, run.display, why);
        if (run.serverPid <= 0)
            return false;
    }
    run.outPath = temporaryFile("twinfacets-out");
    run.errPath = temporaryFile("twinfacets-err");
    std::string logPath = temporaryFile("twinfacets-page-log");
    // Another page's folder: one of the guide's edits.
    std::string site = run.program.empty() ? programPath() : run.program;

    std::vector<std::string> command = {
        "node",    TWINFACETS_PAGE_DRIVER, "--site",  site,
        "--mode",  mode,                   "--out",   run.outPath,
        "--err",   run.errPath,            "--log",   logPath,
        "--ratio", options.ratio,          "--from",  options.from,
        "--linger", options.lingerSeconds, "--browser", TWINFACETS_BROWSER,
    };
    if (!options.without.empty()) {
        command.push_back("--without");
        command.push_back(options.without);
    }
    std::vector<std::string> childEnvironment = environmentWithout({"DISPLAY", "WAYLAND_DISPLAY"});
    if (!run.display.empty())
        childEnvironment = withEntries(childEnvironment, {"DISPLAY=" + run.display});
    childEnvironment = withEntries(childEnvironment, environment);

    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        why = "pipe failed";
        return false;
    }
    run.programPid = fork();
    if (run.programPid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        int log = open(logPath.c_str(), O_WRONLY | O_APPEND);
        dup2(log, STDERR_FILENO);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], log})
            close(fd);
        execWithEnvironment(command, childEnvironment);
    }
    close(toChild[0]);
    close(fromChild[1]);
    channel.commands = fdopen(toChild[1], "w");
    channel.replies = fdopen(fromChild[0], "r");

    char line[4096] = {};
    if (!fgets(line, sizeof line, channel.replies) || strncmp(line, "ready", 5) != 0) {
        line[strcspn(line, "\n")] = '\0';
        why = std::string("the page did not come up: ") + (*line ? line : "no reply") + "\n" +
              readFile(logPath);
        unlink(logPath.c_str());
        return false;
    }
    unlink(logPath.c_str());
    return true;
}

void pressKeys(ProgramRun& /*run*/, const std::string& keys, int repeat)
{
    std::istringstream words(keys);
    std::vector<std::string> chords;
    for (std::string chord; words >> chord;)
        chords.push_back(chord);
    // One chord repeated goes in one command; a sequence, chord by chord.
    if (chords.size() == 1) {
        report("press " + chords[0], ask("press " + chords[0] + " " + std::to_string(repeat)));
    } else {
        for (int k = 0; k < repeat; ++k) {
            for (const std::string& chord : chords)
                report("press " + chord, ask("press " + chord + " 1"));
        }
    }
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

void stopProgram(ProgramRun& run)
{
    if (channel.commands) {
        fclose(channel.commands);
        channel.commands = nullptr;
    }
    // Without its commands the controller closes the browser and ends.
    if (!waitForExit(run, 10.0)) {
        kill(run.programPid, SIGTERM);
        if (!waitForExit(run, 5.0)) {
            kill(run.programPid, SIGKILL);
            waitForExit(run, 5.0);
        }
    }
    if (channel.replies) {
        fclose(channel.replies);
        channel.replies = nullptr;
    }
    if (run.serverPid > 0) {
        kill(run.serverPid, SIGTERM);
        waitpid(run.serverPid, nullptr, 0);
        run.serverPid = -1;
    }
    if (!run.outPath.empty())
        unlink(run.outPath.c_str());
    if (!run.errPath.empty())
        unlink(run.errPath.c_str());
}

std::string programOutput(const ProgramRun& run)
{
    return readFile(run.outPath);
}

std::string askPage(ProgramRun& /*run*/, const std::string& command)
{
    std::string reply = ask(command);
    report(command, reply);
    return reply;
}
