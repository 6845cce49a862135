// What every driver shares: the program's process and files, and a private Xvfb.
#include "program_driver.h"

#include <algorithm>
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

// What every driver of the program shares, whatever shows the program: its
// process, its files and a private X server.

extern char** environ;

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string temporaryFolder()
{
    const char* folder = getenv("TMPDIR");
    return folder && folder[0] == '/' ? folder : "/tmp";
}

std::string temporaryFile(const char* stem)
{
    // mkstemp replaces the six X's in place, so it needs a writable buffer, and it creates the
    // file, which keeps the name from being taken by another process. Only the name is handed on,
    // so the descriptor is closed at once.
    std::string path = temporaryFolder() + "/" + stem + "-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

// An Xauthority file of one MIT-MAGIC-COOKIE-1 entry for every address of
// display `number` ("" for any display: the server reads only the cookie).
static bool writeCookie(const std::string& path, const std::string& number,
                        const unsigned char (&cookie)[16])
{
    std::string entry;
    // Each field is a two-byte length, high byte first, and then the bytes: "MIT-MAGIC-COOKIE-1"
    // has 18, so 0x00 0x12 comes before it.
    auto field = [&entry](const std::string& bytes) {
        entry += static_cast<char>(bytes.size() >> 8);
        entry += static_cast<char>(bytes.size() & 0xff);
        entry += bytes;
    };
    const char familyWild[] = {'\xff', '\xff'};
    entry.append(familyWild, 2);
    field("");
    field(number);
    field("MIT-MAGIC-COOKIE-1");
    // The explicit size matters, since a random cookie may contain zero bytes.
    field(std::string(reinterpret_cast<const char*>(cookie), sizeof cookie));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    // The result of the write is kept first so that the file is closed even after a short write; a
    // failing close counts as a failure too.
    bool written = write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    return close(fd) == 0 && written;
}

// Xvfb takes the first free display and writes the number it took.
pid_t startXvfb(const char* screen, std::string& display, std::string& why,
                const std::string& authority)
{
    unsigned char cookie[16] = {};
    if (!authority.empty()) {
        std::ifstream random("/dev/urandom", std::ios::binary);
        // The server needs the file when it starts, before its display number is known, so this
        // first entry leaves the number empty. The same cookie is written again below with the
        // number.
        if (!random.read(reinterpret_cast<char*>(cookie), sizeof cookie) ||
            !writeCookie(authority, "", cookie)) {
            why = "cannot write a cookie to " + authority;
            return -1;
        }
    }
    int fds[2];
    if (pipe(fds) != 0) {
        why = "pipe failed";
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // The write end of the pipe stays open across exec, so Xvfb can be given its descriptor
        // number.
        std::vector<std::string> arguments = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                              "-screen",   "0",          screen,
                                              "-nolisten", "tcp"};
        // With -noreset the server does not reset itself when its last client disconnects.
        if (!authority.empty())
            arguments.insert(arguments.end(), {"-auth", authority, "-noreset"});
        execWithEnvironment(arguments, environmentWithout({}));
    }
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // pipe if Xvfb died without writing.
    close(fds[1]);
    char number[32] = {};
    ssize_t length = 0;
    // The number may arrive in pieces, "9" and then "9\n", so reading goes on until a newline, the
    // end of the pipe or an error. At most 31 bytes are taken, which leaves the last zero in place
    // as the terminator.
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
        int status = 0;
        // The child may have ended already or still be running; killing and then reaping it covers
        // both and leaves no zombie.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // "99\n" becomes "99", and the display ":99".
    number[strcspn(number, "\n")] = '\0';
    display = std::string(":") + number;
    // Now that the number is known, clients can find the cookie by it.
    if (!authority.empty() && !writeCookie(authority, number, cookie)) {
        why = "cannot write a cookie to " + authority;
        // The server is already running here, so it has to be ended before failure is reported.
        int status = 0;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return pid;
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& removed)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        bool kept = true;
        for (const std::string& name : removed) {
            // The '=' check keeps "DISPLAY" from also removing "DISPLAY_NAME=x". Once strncmp has
            // matched, the entry is at least as long as the name, so the index stays within it.
            if (strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=')
                kept = false;
        }
        if (kept)
            environment.emplace_back(*entry);
    }
    return environment;
}

std::vector<std::string> withEntries(std::vector<std::string> environment,
                                     const std::vector<std::string>& extra)
{
    // The first of two entries of one name is the one a program sees.
    for (const std::string& wanted : extra) {
        // The prefix keeps its '=', so "LANG=C" replaces "LANG=de" but not "LANGUAGE=de". Entries
        // must have the "NAME=value" form for this cut.
        std::string prefix = wanted.substr(0, wanted.find('=') + 1);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&prefix](const std::string& entry) {
                                             return entry.compare(0, prefix.size(), prefix) == 0;
                                         }),
                          environment.end());
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

void execWithEnvironment(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment)
{
    // These pointers refer to the caller's strings, which must stay unchanged until exec; both
    // arrays end in a null pointer, as exec requires.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // PATH is looked up in the calling process's environment, not in the one passed on. A return
    // from this call means that it failed.
    execvpe(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed a second time.
    _exit(127);
}

bool waitForExit(ProgramRun& run, double seconds)
{
    // Without this check a pid of -1 would make waitpid collect any child, the X server included.
    if (run.programPid <= 0)
        return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        // The process is polled before the deadline is checked, so even a wait of 0 seconds
        // notices a program that has ended.
        pid_t done = waitpid(run.programPid, &status, WNOHANG);
        if (done == run.programPid) {
            // An exit code of 3 gives 3; death by SIGKILL (9) gives 137, as in a shell.
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The pid is free for reuse once reaped, so it is forgotten here, and later calls
            // return true at once.
            run.programPid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleepSeconds(0.02);
    }
}

std::string preloadEntry(const char* library)
{
    const char* present = getenv("LD_PRELOAD");
    // An empty LD_PRELOAD counts as unset, so the value never starts with a stray colon.
    std::string value = present && *present ? std::string(present) + ":" + library : library;
    return "LD_PRELOAD=" + value;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    text << file.rdbuf();
    return text.str();
}
