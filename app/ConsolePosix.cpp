// The console on Linux and the BSDs: standard streams kept open, a stopped reader survived.
#include "Console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <type_traits>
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

// How a stream's lines go out without waiting for its reader.
enum class Way {
    asItIs,        // /dev/null and the like: nothing to wait for
    fileWithRoom,  // a file: a line goes in only where all of it fits
    ownDescriptor, // a pipe or terminal opened afresh, non-blocking for this program alone
    socketSend,    // a socket: each send is told not to wait
    noWaitWrite,   // another user's pipe: each write is told not to wait (Linux)
    whenWritable,  // a pipe where that cannot be: written only when it has room
    queued,        // another user's terminal: a thread of its own writes it
};

// Lines waiting for a terminal's writer. Plain pthread objects: nothing to
// destroy at exit while the writer may still wait on them.
struct LineQueue {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t filled = PTHREAD_COND_INITIALIZER;
    char text[16384];
    size_t start = 0;
    size_t size = 0;
    bool writing = false; // its writer started
};

struct ConsoleStream {
    int fd;
    Way way;
    LineQueue queue;
    // What a terminal took of a line only in part: the rest goes first.
    char unsent[BUFSIZ];
    size_t unsentSize;
};

static ConsoleStream consoleOut = {STDOUT_FILENO, Way::asItIs, {}, {}, 0};
static ConsoleStream consoleErr = {STDERR_FILENO, Way::asItIs, {}, {}, 0};

// A stream's status flags are shared by everyone who holds the same
// description (a shell's later commands, its own prompt on a terminal):
// the stream is opened afresh instead, through /proc, and for a terminal
// of another user through /dev/tty where that is the same one.
static bool reopenNonBlocking(int fd, const struct stat& status)
{
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (own < 0 && S_ISCHR(status.st_mode)) {
        struct stat controlling;
        own = open("/dev/tty", O_WRONLY | O_NONBLOCK | O_NOCTTY);
        if (own >= 0 && (fstat(own, &controlling) != 0 || controlling.st_rdev != status.st_rdev)) {
            close(own);
            own = -1;
        }
    }
    if (own < 0)
        return false;
    dup2(own, fd);
    close(own);
    return true;
}

static Way chooseWay(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return Way::asItIs;
    if (S_ISREG(status.st_mode))
        return Way::fileWithRoom;
    if (S_ISSOCK(status.st_mode))
        return Way::socketSend;
    bool terminal = isatty(fd);
    if (!S_ISFIFO(status.st_mode) && !terminal)
        return Way::asItIs;
    if (reopenNonBlocking(fd, status))
        return Way::ownDescriptor;
    return terminal ? Way::queued : Way::noWaitWrite;
}

// A full file system takes the first part of a line and leaves it with no
// line end, so a line goes in only where all of it fits: in what is left of
// the file's last block, or in blocks still free (root may use the reserved
// ones too).
static bool fileHasRoomFor(int fd, size_t size)
{
    struct stat status;
    struct statvfs space;
    if (fstat(fd, &status) != 0 || fstatvfs(fd, &space) != 0)
        return true;
    unsigned long long allocated = static_cast<unsigned long long>(status.st_blocks) * 512;
    unsigned long long used = static_cast<unsigned long long>(status.st_size);
    unsigned long long slack = allocated > used ? allocated - used : 0;
    unsigned long long freeBlocks = geteuid() == 0 ? space.f_bfree : space.f_bavail;
    return slack + freeBlocks * space.f_frsize >= size;
}

static bool hasRoomNow(int fd)
{
    struct pollfd writable = {fd, POLLOUT, 0};
    return poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT);
}

// Another user's terminal that is not the program's controlling one can
// be opened neither afresh nor without waiting: Linux refuses RWF_NOWAIT
// for terminals, and a terminal that poll calls writable may have room
// for part of a line only, the write then waiting for the reader to take
// the rest. So a thread of its own writes its lines, and waits for it;
// the frame loop only queues them.
static void* writeQueuedLines(void* argument)
{
    ConsoleStream& stream = *static_cast<ConsoleStream*>(argument);
    LineQueue& queue = stream.queue;
    char chunk[4096];
    for (;;) {
        pthread_mutex_lock(&queue.lock);
        while (queue.size == 0)
            pthread_cond_wait(&queue.filled, &queue.lock);
        size_t taken = queue.size < sizeof chunk ? queue.size : sizeof chunk;
        for (size_t k = 0; k < taken; ++k)
            chunk[k] = queue.text[(queue.start + k) % sizeof queue.text];
        queue.start = (queue.start + taken) % sizeof queue.text;
        queue.size -= taken;
        pthread_mutex_unlock(&queue.lock);
        for (size_t done = 0; done < taken;) {
            ssize_t put = write(stream.fd, chunk + done, taken - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            done += static_cast<size_t>(put);
        }
    }
    return nullptr;
}

// A line that does not fit in the queue now is dropped whole.
static void queueLine(ConsoleStream& stream, const char* text, size_t size)
{
    LineQueue& queue = stream.queue;
    pthread_mutex_lock(&queue.lock);
    if (!queue.writing) {
        pthread_t writer;
        queue.writing = pthread_create(&writer, nullptr, writeQueuedLines, &stream) == 0;
        if (queue.writing)
            pthread_detach(writer);
    }
    if (queue.writing && size <= sizeof queue.text - queue.size) {
        for (size_t k = 0; k < size; ++k)
            queue.text[(queue.start + queue.size + k) % sizeof queue.text] = text[k];
        queue.size += size;
        pthread_cond_signal(&queue.filled);
    }
    pthread_mutex_unlock(&queue.lock);
}

// A terminal takes what fits of a line: the rest is kept and written
// before any later line, which is dropped whole while the rest still
// waits, so that every line reaches the reader whole.
static bool sendUnsent(ConsoleStream& stream)
{
    while (stream.unsentSize > 0) {
        ssize_t put = write(stream.fd, stream.unsent, stream.unsentSize);
        if (put <= 0)
            return false;
        stream.unsentSize -= static_cast<size_t>(put);
        memmove(stream.unsent, stream.unsent + put, stream.unsentSize);
    }
    return true;
}

// Standard output and error are often one terminal: there the other's rest
// goes first too, so that no line starts inside another.
static bool oneTerminal = false;

static bool sameFile(int a, int b)
{
    struct stat first;
    struct stat second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

static void writeWhole(ConsoleStream& stream, const char* text, size_t size)
{
    ConsoleStream& other = &stream == &consoleOut ? consoleErr : consoleOut;
    if ((oneTerminal && !sendUnsent(other)) || !sendUnsent(stream))
        return;
    ssize_t put = write(stream.fd, text, size);
    if (put < 0)
        return;
    size_t rest = size - static_cast<size_t>(put);
    // The C library hands over at most its buffer, or one longer line,
    // whose end beyond what is kept is lost.
    stream.unsentSize = rest < sizeof stream.unsent ? rest : sizeof stream.unsent;
    memcpy(stream.unsent, text + put, stream.unsentSize);
}

static void sendUnsentAtExit()
{
    sendUnsent(consoleOut);
    sendUnsent(consoleErr);
}

static void writeWithoutWaiting(ConsoleStream& stream, const char* text, size_t size)
{
    switch (stream.way) {
    case Way::socketSend:
        send(stream.fd, text, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        return;
    case Way::noWaitWrite: {
#ifdef RWF_NOWAIT
        struct iovec line = {const_cast<char*>(text), size};
        if (pwritev2(stream.fd, &line, 1, -1, RWF_NOWAIT) >= 0 || errno != EOPNOTSUPP)
            return;
#endif
        // A kernel that cannot do it for pipes.
        stream.way = Way::whenWritable;
        writeWithoutWaiting(stream, text, size);
        return;
    }
    case Way::whenWritable:
        if (hasRoomNow(stream.fd))
            (void)!write(stream.fd, text, size);
        return;
    case Way::queued:
        queueLine(stream, text, size);
        return;
    case Way::fileWithRoom:
        if (fileHasRoomFor(stream.fd, size))
            (void)!write(stream.fd, text, size);
        return;
    case Way::ownDescriptor:
        writeWhole(stream, text, size);
        return;
    case Way::asItIs:
        (void)!write(stream.fd, text, size);
        return;
    }
}

// The C library hands over a whole line, or a buffer of them, at a time;
// one the stream cannot take now is dropped, and counts as written so that
// the library keeps nothing back.
static ssize_t writeConsoleText(void* cookie, const char* text, size_t size)
{
    writeWithoutWaiting(*static_cast<ConsoleStream*>(cookie), text, size);
    return static_cast<ssize_t>(size);
}

#ifdef __APPLE__
static int writeConsoleTextApple(void* cookie, const char* text, int size)
{
    return static_cast<int>(writeConsoleText(cookie, text, static_cast<size_t>(size)));
}
#endif

// A stream of the C library that writes into `stream` that way, or null.
static FILE* openConsoleFile(ConsoleStream& stream)
{
#ifdef __APPLE__
    return funopen(&stream, nullptr, writeConsoleTextApple, nullptr, nullptr);
#else
    cookie_io_functions_t functions = {nullptr, writeConsoleText, nullptr, nullptr};
    return fopencookie(&stream, "w", functions);
#endif
}

// Where the C library lets a program set stdout and stderr (glibc, the
// BSDs, macOS; musl's are constant), everything the program and its
// libraries print through them goes through the program's own writer.
template <typename File> static void writeWithoutWaitingThrough(File& file, ConsoleStream& stream)
{
    if constexpr (!std::is_const_v<File>) {
        stream.way = chooseWay(stream.fd);
        if (stream.way == Way::asItIs)
            return;
        if (FILE* own = openConsoleFile(stream))
            file = own;
    }
}

void writeConsoleLineByLine()
{
    // A reader that has gone makes a write fail instead of ending the
    // program.
    signal(SIGPIPE, SIG_IGN);
    writeWithoutWaitingThrough(stdout, consoleOut);
    writeWithoutWaitingThrough(stderr, consoleErr);
    oneTerminal = consoleOut.way == Way::ownDescriptor && consoleErr.way == Way::ownDescriptor &&
                  isatty(consoleOut.fd) && sameFile(consoleOut.fd, consoleErr.fd);
    // The rest of a line a terminal took in part, if it has room by then.
    atexit(sendUnsentAtExit);
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    setvbuf(stderr, nullptr, _IONBF, 0);
}
