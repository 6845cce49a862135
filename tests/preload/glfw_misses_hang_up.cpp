// Preloaded into the real program on Wayland: GLFW never reads the socket
// once the compositor has hung up, but takes the hang-up for a close
// request, so libwayland is left without an error. Only the display guard's
// look at the socket itself can then tell that the display was lost. Past
// the first frame nothing reads or writes the socket at all: a swap or an
// event read that fell just after the hang-up would give libwayland its
// error, and the guard's look would go untested in that run.
#include <GLFW/glfw3.h>

#include <dlfcn.h>
#include <poll.h>

#include <cmath>

struct wl_display;

using WaitEventsTimeout = void (*)(double);
using SwapBuffers = void (*)(GLFWwindow*);
using SwapInterval = void (*)(int);
using SetWindowShouldClose = void (*)(GLFWwindow*, int);
using GetCurrentContext = GLFWwindow* (*)();
using GetWaylandDisplay = wl_display* (*)();
using DisplayFunction = int (*)(wl_display*);

template <typename Function> static Function symbol(void* library, const char* name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

// The connection's socket, or -1 where the program is not on Wayland.
static int waylandSocket()
{
    static auto getDisplay = symbol<GetWaylandDisplay>(RTLD_DEFAULT, "glfwGetWaylandDisplay");
    static void* client = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    wl_display* display = getDisplay ? getDisplay() : nullptr;
    if (!display || !client)
        return -1;
    static auto getFd = symbol<DisplayFunction>(client, "wl_display_get_fd");
    return getFd ? getFd(display) : -1;
}

// Waits up to `timeout` seconds for the socket to hang up, leaving what it
// holds unread; true once it has.
static bool hungUp(int socket, double timeout)
{
    pollfd look = {socket, 0, 0};
    int milliseconds = static_cast<int>(std::ceil(timeout * 1000));
    return poll(&look, 1, milliseconds) > 0 && (look.revents & (POLLHUP | POLLERR));
}

static void closeWindow()
{
    static auto setClose = symbol<SetWindowShouldClose>(RTLD_DEFAULT, "glfwSetWindowShouldClose");
    static auto current = symbol<GetCurrentContext>(RTLD_DEFAULT, "glfwGetCurrentContext");
    setClose(current(), GLFW_TRUE);
}

extern "C" void glfwWaitEventsTimeout(double timeout)
{
    static auto real = symbol<WaitEventsTimeout>(RTLD_NEXT, "glfwWaitEventsTimeout");
    int socket = waylandSocket();
    if (socket < 0) {
        real(timeout);
        return;
    }
    // The wait is done here, and GLFW reads no events.
    if (hungUp(socket, timeout))
        closeWindow();
}

// The first frame is shown, unthrottled so that it waits on nothing; the
// rest are drawn but not swapped.
extern "C" void glfwSwapBuffers(GLFWwindow* window)
{
    static auto real = symbol<SwapBuffers>(RTLD_NEXT, "glfwSwapBuffers");
    static auto swapInterval = symbol<SwapInterval>(RTLD_DEFAULT, "glfwSwapInterval");
    static bool shown = false;
    int socket = waylandSocket();
    if (socket < 0) {
        real(window);
        return;
    }
    if (shown || hungUp(socket, 0.0))
        return;
    swapInterval(0);
    real(window);
    shown = true;
}
