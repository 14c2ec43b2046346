#pragma once

// A window of one program that belongs to a window of the program that
// started it (the settings program's window over the main window that
// opened it). The starter hands the child its window's display name in
// the environment (CORVANA_PARENT_WINDOW, the freedesktop form
// "x11:<window id in hex>"); the child's window is then transient for that
// window (WM_TRANSIENT_FOR) and a dialog of it to the window manager, which
// keeps it in front of it. Without a manager nothing raises the parent
// over it either: a click activates a window there, it raises none.

#include "platform/base/export.h"
#include "platform/msg/types.h"

#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
// The environment entry ("NAME=value") that gives a program started from
// the window its parent; empty where the window has no name on the display
// (not shown yet, or not on an X display).
std::string ParentWindowEntry(HWND hwnd);
// Makes the top-level window, before it is shown, belong to the window the
// environment names; FALSE when it names none that is there (the program
// was started on its own).
BOOL BelongToParentWindow(HWND hwnd);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
