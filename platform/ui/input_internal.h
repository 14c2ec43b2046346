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
} // namespace platform::ui::detail
