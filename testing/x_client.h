#pragma once

// What a test asks of the X server of its display directly (Xlib), beside
// the input it gives through xdotool: which window a person sees at a
// screen point, and a window's close asked for as a window manager or a
// desktop's task bar asks for it. Programs are never touched through it.

#include <string>

namespace corvana::testing
{
// The X window of the top-level window that shows at the screen point (the
// front one there; a window manager's frame stands for the client window
// inside it); 0 when no window is there or the display cannot be opened.
unsigned long WindowShownAt(const std::string& display, int x, int y);

// Asks the window to close as a window manager does for its close button
// (WM_DELETE_WINDOW); false when the display cannot be opened.
bool AskToClose(const std::string& display, unsigned long window);

// Whether the window is mapped and all its ancestors too (a minimised
// window is not, with a window manager or without).
bool WindowShows(const std::string& display, unsigned long window);
} // namespace corvana::testing
