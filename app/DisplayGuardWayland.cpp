// The display guard where GLFW may run on Wayland: a watch on the compositor's connection.

// The guard for GLFW's Wayland platform. GLFW 3.3 has glfwGetWaylandDisplay
// only in its Wayland build, which may stand in for the X11 one at run time,
// and GLFW 3.4 loads libwayland-client itself: so both, and glfwGetPlatform,
// are looked up in what is loaded, never linked.
#include "DisplayGuard.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

struct wl_display;

namespace {

using GetPlatform = int (*)();
using GetWaylandDisplay = wl_display* (*)();
using DisplayFunction = int (*)(wl_display*);

const int glfwPlatformWayland = 0x00060003; // GLFW_PLATFORM_WAYLAND, GLFW 3.4
const int lookInterval = 100;               // milliseconds

wl_display* display = nullptr;
DisplayFunction getDisplayError = nullptr;
int displayFd = -1;
pthread_t watcher;
int stopPipe[2] = {-1, -1};
// Held while the watcher looks at the display, so that it never does once
// the main thread has stopped it.
std::mutex lookingAtDisplay;
bool stopped = false;

wl_display* waylandDisplay()
{
    auto getPlatform = reinterpret_cast<GetPlatform>(dlsym(RTLD_DEFAULT, "glfwGetPlatform"));
    if (getPlatform && getPlatform() != glfwPlatformWayland)
        return nullptr;
    auto getDisplay =
        reinterpret_cast<GetWaylandDisplay>(dlsym(RTLD_DEFAULT, "glfwGetWaylandDisplay"));
    return getDisplay ? getDisplay() : nullptr;
}

// wl_display_get_error and the connection's socket.
bool findConnection()
{
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return false;
    getDisplayError = reinterpret_cast<DisplayFunction>(dlsym(library, "wl_display_get_error"));
    auto getFd = reinterpret_cast<DisplayFunction>(dlsym(library, "wl_display_get_fd"));
    displayFd = getFd ? getFd(display) : -1;
    return getDisplayError && displayFd >= 0;
}

// The connection's error, or EPIPE where the compositor has hung up and
// libwayland has not noticed yet: a failed flush, which GLFW takes for a
// close request, leaves no error behind.
int connectionError()
{
    int error = getDisplayError(display);
    pollfd socket = {displayFd, 0, 0};
    if (error == 0 && poll(&socket, 1, 0) > 0 && (socket.revents & (POLLHUP | POLLERR)))
        error = EPIPE;
    return error;
}

void printLoss(int error)
{
    fprintf(stderr, "Lost the connection to the Wayland compositor (%s).\n", strerror(error));
}

// A lost connection seen twice in a row: GLFW had a look's time to turn
// it into a close request and has not returned to the main loop.
void* watchConnection(void*)
{
    bool failedBefore = false;
    for (;;) {
        pollfd stop = {stopPipe[0], POLLIN, 0};
        int woken = poll(&stop, 1, lookInterval);
        if (woken < 0 && errno == EINTR)
            continue;
        std::lock_guard<std::mutex> lock(lookingAtDisplay);
        if (woken != 0 || stopped)
            return nullptr;
        int error = connectionError();
        if (error != 0 && failedBefore) {
            printLoss(error);
            _exit(lostDisplayStatus);
        }
        failedBefore = error != 0;
    }
}

} // namespace

void guardDisplayConnection()
{
    display = waylandDisplay();
    if (!display || !findConnection() || pipe(stopPipe) != 0)
        return;
    if (pthread_create(&watcher, nullptr, watchConnection, nullptr) != 0) {
        close(stopPipe[0]);
        close(stopPipe[1]);
        stopPipe[0] = stopPipe[1] = -1;
        return;
    }
    // Named for top, gdb and the benchmarks.
    pthread_setname_np(watcher, "display-guard");
}

bool reportLostDisplay()
{
    if (stopPipe[1] < 0)
        return false;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(lookingAtDisplay);
        stopped = true;
        error = connectionError();
    }
    close(stopPipe[1]);
    pthread_join(watcher, nullptr);
    close(stopPipe[0]);
    stopPipe[0] = stopPipe[1] = -1;
    if (error != 0)
        printLoss(error);
    return error != 0;
}
