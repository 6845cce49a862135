// The real executable as a child process, and what it prints.
#include "child_process.h"

#include "session_environment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

// Called only in the forked child, before exec, so the test process keeps its own environment.
// Entries apply in order, so the last one for a name wins.
static void applyEnvironment(const std::vector<std::string>& environment)
{
    for (const std::string& entry : environment) {
        // Only the first '=' splits: "A=b=c" gives A the value "b=c", and "A=" sets A to an empty
        // value rather than removing it.
        std::string::size_type equals = entry.find('=');
        if (equals == std::string::npos)
            unsetenv(entry.c_str());
        else
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

// Moves whatever the pipe holds now into `text`; false once it is closed.
static bool drain(int fd, std::string& text)
{
    char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking: an empty but open pipe gives -1, which returns true,
        // while 0 means that every write end is closed.
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else
            return count < 0;
    }
}

ChildRun runChild(const std::string& path, const std::vector<std::string>& environment,
                  double seconds, const std::function<void(pid_t, const ChildRun&)>& whileRunning)
{
    ChildRun run;
    provideRuntimeDir();
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return run;

    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        applyEnvironment(environment);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and unflushed stdio buffers
        // that fork copied from the test process.
        _exit(127);
    }
    // The parent must give up its own write ends, or read would never report the end of the pipes.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool outOpen = true;
    bool errOpen = true;
    int status = 0;
    for (;;) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        poll(fds, 2, 50);
        if (outOpen)
            outOpen = drain(outPipe[0], run.out);
        if (errOpen)
            errOpen = drain(errPipe[0], run.err);
        // Once reaped, the process must not be waited for again, so `ended` guards this call.
        if (!run.ended && waitpid(pid, &status, WNOHANG) == pid)
            run.ended = true;
        // The end of the process is not enough: the pipes may still hold its last output, or a
        // descendant may hold them open.
        if (run.ended && !outOpen && !errOpen)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            // A program that ended in time but left a pipe open keeps its real status; only one
            // still running is killed.
            if (!run.ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
            }
            break;
        }
        if (!run.ended && whileRunning)
            whileRunning(pid, run);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (run.ended && WIFEXITED(status)) {
        run.exited = true;
        run.exitStatus = WEXITSTATUS(status);
    }
    return run;
}
