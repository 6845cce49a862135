// The console on Linux and the BSDs: standard streams kept open, a stopped reader survived.
#include "Console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void keepStandardStreamsOpen()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one, as those below are open.
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// A pipe's file status flags are shared by everyone who holds the same
// description (a shell's later commands, say): the pipe is opened afresh
// through /proc, non-blocking for this program alone. Where that cannot be
// done (no /proc, or no reader left, whose writes fail at once anyway) it
// stays as it is.
static void neverWaitForReader(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, O_WRONLY | O_NONBLOCK);
    if (own < 0)
        return;
    dup2(own, fd);
    close(own);
}

void writeConsoleLineByLine()
{
    // A reader that has gone makes a write fail instead of ending the
    // program.
    signal(SIGPIPE, SIG_IGN);
    // Lines up to PIPE_BUF bytes go into a pipe whole or not at all, and
    // the C library drops a line that it could not write.
    neverWaitForReader(STDOUT_FILENO);
    neverWaitForReader(STDERR_FILENO);
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}
