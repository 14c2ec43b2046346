#pragma once

// What the windowing layer asks of an X display server beyond what Qt
// offers: whether a window manager runs (it draws the frames of top-level
// windows then; without one the windows draw their own), the server's
// time, and an activation made as a user's action at a given time
// (_NET_ACTIVE_WINDOW), which a manager's focus-stealing prevention
// weighs against the user's latest action elsewhere.
//
// On a display that is no X server (the offscreen platform, Wayland) there
// is always someone to frame the windows, and no time.

#include "platform/msg/types.h"

#include <string>

class QWidget;

namespace platform::ui::detail
{
// Whether a window manager frames the top-level windows: asked of the X
// server once, at the first question (the owner of the screen's manager
// selection, or a live _NET_SUPPORTING_WM_CHECK window). A manager that
// starts later finds the windows made before it with frames of their own.
bool ManagerDrawsFrames();

// The X server's time now, on a connection of its own; 0 without an X
// server to ask. It costs a round trip and a connection.
DWORD ServerTime();

// Asks the window manager to activate the display window (de-iconified,
// raised, given the keyboard) as the user's action at the time; false when
// there is no manager to ask, or no X server.
bool AskManagerToActivate(QWidget* host, DWORD time);

// The X window a display name of the freedesktop form "x11:<id in hex>"
// names, when it is there; 0 for any other name or none.
unsigned long ExistingWindowNamed(const std::string& name);
// The freedesktop display name of an X window ("x11:<id in hex>"); empty
// off X.
std::string DisplayNameOf(unsigned long window);
} // namespace platform::ui::detail
