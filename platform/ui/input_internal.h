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
// Whether Shift was down when the key of a key-down message was pressed, as
// the message's own record says; a message without one (posted by a
// program) asks the key's state now. A key is handled after later keys
// have come in (Shift pressed for a Tab, released before the Tab is
// handled), so its own record tells what the person pressed.
bool ShiftWasDown(const MSG* msg);
POINT CursorPosition();
} // namespace platform::ui::detail
