/*
 * Answers questions about windows, and asks one to close, over Xlib connections that last a single
 * call. Each public function opens the named display, works on it and lets the handle close it on
 * return, so calls share no state and pass windows as plain ids. The point lookup goes through the
 * root's children from the front, then down into the one it hits for the client window.
 */
#include "testing/x_client.h"

#include <X11/Xlib.h>
#include <memory>
#include <vector>

namespace corvana::testing
{
namespace
{
struct CloseDisplay
{
    // Never runs for a display that failed to open: unique_ptr skips its deleter on null.
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, CloseDisplay>;

DisplayHandle Open(const std::string& name)
{
    return DisplayHandle(XOpenDisplay(name.c_str()));
}

// The window's children, back to front.
std::vector<Window> Children(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
    {
        return {};
    }
    // Copied because Xlib owns the array; with no children it is null and the count 0, an empty
    // range.
    std::vector<Window> list(children, children + count);
    if (children)
    {
        XFree(children);
    }
    return list;
}

bool HasProperty(Display* display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A read of length 0 fetches no data but still reports the type, which stays 0 (None) when the
    // property is missing.
    const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                          &type, &format, &items, &after, &data);
    if (data)
    {
        XFree(data);
    }
    return status == Success && type != 0;
}

// The client window in a window manager's frame: the one it marks with
// WM_STATE; 0 when there is none (no window manager runs).
Window ClientIn(Display* display, Window window, Atom state)
{
    if (HasProperty(display, window, state))
    {
        return window;
    }
    for (Window child : Children(display, window))
    {
        if (Window client = ClientIn(display, child, state))
        {
            return client;
        }
    }
    return 0;
}
} // namespace

unsigned long WindowShownAt(const std::string& name, int x, int y)
{
    const DisplayHandle display = Open(name);
    if (!display)
    {
        return 0;
    }
    const Atom state = XInternAtom(display.get(), "WM_STATE", False);
    const std::vector<Window> tops = Children(display.get(), DefaultRootWindow(display.get()));
    // XQueryTree lists the front window last, hence the reverse walk.
    for (auto top = tops.rbegin(); top != tops.rend(); ++top)
    {
        XWindowAttributes a;
        // The position is the border's outer corner, while the width leaves the border out: x 10,
        // width 100 and border 1 cover 10 to 111. InputOnly windows draw nothing, so they are
        // passed over.
        if (!XGetWindowAttributes(display.get(), *top, &a) || a.map_state != IsViewable ||
            a.c_class == InputOnly || x < a.x || y < a.y ||
            x >= a.x + a.width + 2 * a.border_width || y >= a.y + a.height + 2 * a.border_width)
        {
            continue;
        }
        const Window client = ClientIn(display.get(), *top, state);
        return client ? client : *top;
    }
    return 0;
}

bool AskToClose(const std::string& name, unsigned long window)
{
    const DisplayHandle display = Open(name);
    if (!display)
    {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window. True means only
    // that it was sent; the program may close later or refuse.
    const bool sent = XSendEvent(display.get(), window, False, NoEventMask, &event) != 0;
    XSync(display.get(), False);
    return sent;
}

bool WindowShows(const std::string& name, unsigned long window)
{
    const DisplayHandle display = Open(name);
    XWindowAttributes attributes;
    // A mapped window under an unmapped ancestor is IsUnviewable, so it counts as not shown.
    return display && XGetWindowAttributes(display.get(), window, &attributes) &&
           attributes.map_state == IsViewable;
}
} // namespace corvana::testing
