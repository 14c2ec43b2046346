#pragma once

// The display connection. The first call makes it (a Qt application) on
// the calling thread, which becomes the user-interface thread: its message
// queue then also waits for display events, and WM_PAINT and keyboard
// translation come from the windowing layer. Every window function calls
// it, so a program needs no set-up of its own; tests choose Qt's
// offscreen platform (QT_QPA_PLATFORM=offscreen).

#include "platform/base/export.h"
#include "platform/msg/types.h"

#include <string>

CORVANA_PLATFORM_API_BEGIN

class QImage;

namespace platform::ui
{
// The exit code of a program that ends because it has no display to show
// its windows on (EX_UNAVAILABLE).
constexpr int kNoDisplayExitCode = 69;

// Makes the connection. A display that cannot be opened (none named, or
// none answering where DISPLAY points) ends the process: the program's
// name and the display it could not open on standard error, exit code
// kNoDisplayExitCode. Qt could not go on without it and would abort.
void EnsureUiApplication();

// For a program that says in its own words why it ends without a display
// (the tray agent, started by the user's service manager, perhaps before
// its session has one): makes the connection as EnsureUiApplication does
// when there is a display to connect to (named by DISPLAY or
// WAYLAND_DISPLAY, or a platform QT_QPA_PLATFORM names), and answers false
// with the reason in `why` when there is none. A display that is named but
// cannot be opened is told to onFailure with the reason, which names it,
// and the process then ends with exitCode.
bool OpenDisplay(std::string* why, void (*onFailure)(const std::string& why), int exitCode);

// The display server's time now (an X server's timestamp, taken on a
// connection of its own): the moment of a user's action, for a window
// that another process brings to the front on the user's behalf
// (SetForegroundWindowAt). 0 without an X server to ask.
DWORD GetDisplayTime();

// Paints what is due in the window's top-level window and returns the
// window's picture: the client area of a window with a managed frame,
// the whole window otherwise.
QImage RenderWindow(HWND hwnd);
bool SaveWindowPng(HWND hwnd, const std::string& utf8Path);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
