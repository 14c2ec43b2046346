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
void EnsureUiApplication();

// Paints what is due in the window's top-level window and returns the
// window's picture: the client area of a window with a managed frame,
// the whole window otherwise.
QImage RenderWindow(HWND hwnd);
bool SaveWindowPng(HWND hwnd, const std::string& utf8Path);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
