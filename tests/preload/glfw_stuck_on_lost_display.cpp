// Preloaded into the real program on Wayland: once the connection to the
// compositor has failed, glfwWaitEventsTimeout never returns but spins on
// the failed display, as GLFW does under kwin 5.27 stopped with SIGTERM
// (there in wl_display_prepare_read and wl_display_dispatch_pending).
#include <dlfcn.h>

struct wl_display;

using WaitEventsTimeout = void (*)(double);
using GetWaylandDisplay = wl_display* (*)();
using DisplayFunction = int (*)(wl_display*);

template <typename Function> static Function symbol(void* library, const char* name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

extern "C" void glfwWaitEventsTimeout(double timeout)
{
    static auto real = symbol<WaitEventsTimeout>(RTLD_NEXT, "glfwWaitEventsTimeout");
    static auto getDisplay = symbol<GetWaylandDisplay>(RTLD_DEFAULT, "glfwGetWaylandDisplay");
    static void* client = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    real(timeout);
    wl_display* display = getDisplay ? getDisplay() : nullptr;
    if (!display || !client)
        return;
    static auto getError = symbol<DisplayFunction>(client, "wl_display_get_error");
    static auto dispatchPending = symbol<DisplayFunction>(client, "wl_display_dispatch_pending");
    if (getError(display) == 0)
        return;
    for (;;)
        dispatchPending(display);
}
