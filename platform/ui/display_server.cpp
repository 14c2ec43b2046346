/*
 * Queries and messages the X server through XCB and blocks for the replies it needs. The manager
 * check, activation and window names share Qt's own connection, which Qt owns, while the server's
 * time is read on a private connection opened and closed within the call. When Qt has no X
 * connection, frames count as drawn by a manager, and activation and the window names answer
 * false, zero or empty. The answer about the manager is kept for the life of the process, and
 * activation relies on it too.
 */
#include "platform/ui/display_server.h"

#include "platform/ui/application.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <xcb/xcb.h>

namespace platform::ui
{
namespace detail
{
namespace
{
// Named apart from the other parts' helpers that share a unity build.
namespace display_server
{
xcb_connection_t* QtConnection()
{
    // The native interface is null when Qt runs on another platform plugin, so a null connection
    // is how the callers learn that there is no X server to ask.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // XCB hands over replies allocated with malloc, so they go back through std::free. The zero
    // passed for only-if-exists makes the server create a missing atom, so XCB_ATOM_NONE here
    // means that the request itself failed.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The screen the display name points at (":0.1" is screen 1).
int ScreenNumber()
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // A null name makes XCB read the DISPLAY variable. Zero means that it could not be parsed, and
    // the first screen is assumed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
    {
        screen = 0;
    }
    std::free(host);
    return screen;
}

xcb_screen_t* Screen(xcb_connection_t* connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The number counts down while the iterator advances: for screen 1 the first pass sees 1 and
    // the second sees 0 and returns. A number past the last screen runs out of roots and gives
    // null.
    for (; it.rem > 0; --number, xcb_screen_next(&it))
    {
        if (number == 0)
        {
            return it.data;
        }
    }
    return nullptr;
}

// The window a _NET_SUPPORTING_WM_CHECK property of the window names.
xcb_window_t CheckWindowOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t check)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1),
            nullptr),
        &std::free);
    // A missing property still brings a reply, with type none and no data, so type, format and
    // length are checked before four bytes are read as a window id.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
    {
        return XCB_WINDOW_NONE;
    }
    return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// A manager owns the screen's manager selection (ICCCM), or names a check
// window that names itself (EWMH; a stale property of a manager that ended
// names a window that is gone).
bool ManagerRuns(xcb_connection_t* connection)
{
    const int number = ScreenNumber();
    xcb_screen_t* screen = Screen(connection, number);
    if (!screen)
    {
        return false;
    }
    // The selection is named per screen: DISPLAY ":0.1" gives number 1 and the selection "WM_S1".
    const std::string selection = "WM_S" + std::to_string(number);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, Atom(connection, selection.c_str())),
            nullptr),
        &std::free);
    if (owner && owner->owner != XCB_WINDOW_NONE)
    {
        return true;
    }
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t named = CheckWindowOf(connection, screen->root, check);
    // The test against XCB_WINDOW_NONE has to come first: with no property on the root both sides
    // would be none and compare equal. If the named window is gone, the second request fails,
    // yields none and does not match.
    return named != XCB_WINDOW_NONE && CheckWindowOf(connection, named, check) == named;
}
} // namespace display_server
} // namespace

using namespace display_server;

bool ManagerDrawsFrames()
{
    // The empty optional means not asked yet, which a plain bool could not tell from a false
    // answer.
    static std::optional<bool> answer;
    if (!qGuiApp)
    {
        return true; // asked again once the display is open
    }
    if (!answer)
    {
        xcb_connection_t* connection = QtConnection();
        answer = !connection || ManagerRuns(connection);
    }
    return *answer;
}

// Provokes an event that carries the server's timestamp and waits for it. The private connection
// keeps that wait from taking events out of Qt's queue.
DWORD ServerTime()
{
    int number = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &number), &xcb_disconnect);
    // xcb_connect returns an object even when it fails, so failure is asked for separately. It has
    // also filled in the number of the default screen.
    xcb_screen_t* screen =
        xcb_connection_has_error(connection.get()) ? nullptr : Screen(connection.get(), number);
    if (!screen)
    {
        return 0;
    }
    // A property change on a window of its own comes back with the time.
    const xcb_window_t window = xcb_generate_id(connection.get());
    // Selected at creation, before the property changes; otherwise no event would come back and
    // the wait below would not end.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    // Appending zero bytes leaves the property's content as it is, yet the server still reports a
    // change with its time.
    xcb_change_property(connection.get(), XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 0, "");
    // XCB buffers requests, so they must be sent before the wait. A broken connection ends the
    // wait with null, and the result is 0.
    xcb_flush(connection.get());
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection.get()))
    {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> held(event, &std::free);
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
        {
            return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        }
    }
    return 0;
}

// True means that the request was sent; the manager may still refuse it. The user time is written
// first, so the manager can already see it when the activation request arrives.
bool AskManagerToActivate(QWidget* host, DWORD time)
{
    xcb_connection_t* connection = QtConnection();
    xcb_screen_t* screen = connection ? Screen(connection, ScreenNumber()) : nullptr;
    if (!host || !screen || !ManagerDrawsFrames())
    {
        return false;
    }
    const auto window = static_cast<xcb_window_t>(host->winId());
    // The user's latest action in the window, for the manager's later choices.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        Atom(connection, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &time);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "_NET_ACTIVE_WINDOW");
    constexpr uint32_t kFromAnApplication = 1;
    message.data.data32[0] = kFromAnApplication;
    message.data.data32[1] = time;
    message.data.data32[2] = XCB_WINDOW_NONE;
    // The message names the host window but goes to the root with the substructure masks, because
    // that is where a window manager listens for such requests.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}
unsigned long ExistingWindowNamed(const std::string& name)
{
    xcb_connection_t* connection = QtConnection();
    constexpr std::string_view kPrefix = "x11:";
    if (!connection || !name.starts_with(kPrefix))
    {
        return 0;
    }
    char* end = nullptr;
    const unsigned long window = std::strtoul(name.c_str() + kPrefix.size(), &end, 16);
    // Rejects zero, ids wider than 32 bits, an empty number and trailing characters: "x11:1a00007"
    // gives 0x1a00007, while "x11:" and "x11:12z" give 0.
    if (window == 0 || window > 0xFFFFFFFFUL || end == name.c_str() + kPrefix.size() || *end != 0)
    {
        return 0;
    }
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window)),
            nullptr),
        &std::free);
    // The attributes serve only as proof of existence: the server answers an unknown id with an
    // error, which leaves the reply null. The window can still go away after this answer.
    return attributes ? window : 0;
}

std::string DisplayNameOf(unsigned long window)
{
    if (!QtConnection() || window == 0)
    {
        return {};
    }
    // Room for the prefix, up to 16 hex digits of a 64-bit long and the terminator, 21 characters
    // in all.
    char name[32];
    std::snprintf(name, sizeof name, "x11:%lx", window);
    return name;
}
} // namespace detail
} // namespace platform::ui
