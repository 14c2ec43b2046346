#pragma once

// What the display window of a top-level window hands to the input layer.

#include "platform/ui/input.h"

class QMouseEvent;
class QWheelEvent;
class QKeyEvent;

namespace platform::ui::detail
{
void OnMouse(HWND top, QMouseEvent* event);
void OnWheel(HWND top, QWheelEvent* event);
void OnMouseLeftDisplayWindow(HWND top);
void OnKey(HWND top, QKeyEvent* event, bool down);
BOOL TranslateKeyboardMessage(const MSG* msg);
POINT CursorPosition();
// How many times the display has seen the left button let go: a control
// that compares it before and after a press's notifications knows whether
// the press ended meanwhile (under a modal window the notification opened).
unsigned long LeftButtonReleases();
} // namespace platform::ui::detail
