/*
 * Searches the X window tree depth first for viewable windows with an exact title, and directs key
 * events and input focus to a chosen window.
 */
#include "window_list.h"

#include <X11/Xlib.h>

#include <cstring>

static void collectBelow(Display* connection, Window parent, const char* title,
                         std::vector<unsigned long>& found)
{
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection, parent, &root, &parentOfParent, &children, &count))
        return;
    for (unsigned int k = 0; k < count; ++k) {
        char* name = nullptr;
        XWindowAttributes attributes;
        // IsViewable also requires every ancestor to be mapped, so a mapped window inside an
        // unmapped parent is left out.
        if (XFetchName(connection, children[k], &name) && name && strcmp(name, title) == 0 &&
            XGetWindowAttributes(connection, children[k], &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(children[k]);
        if (name)
            XFree(name);
        // Descends whether or not this child matched, since a window manager may have reparented
        // the titled window into a frame.
        collectBelow(connection, children[k], title, found);
    }
    if (children)
        XFree(children);
}

std::vector<unsigned long> viewableWindows(Display* connection, const char* title)
{
    XSync(connection, False);
    std::vector<unsigned long> found;
    collectBelow(connection, DefaultRootWindow(connection), title, found);
    return found;
}

void watchKeyPresses(Display* connection, unsigned long window)
{
    // Replaces this connection's earlier event mask for the window; other clients' selections
    // stay.
    XSelectInput(connection, window, KeyPressMask);
    XSetInputFocus(connection, window, RevertToParent, CurrentTime);
    // Waits until the server has handled both requests, so keys sent afterwards find them in
    // force; False keeps queued events.
    XSync(connection, False);
}
