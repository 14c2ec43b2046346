// Focus, activation, capture, mouse tracking, cursors, key state and hot
// keys, and the routing of display input to window messages.

#include "platform/ui/input.h"

#include "platform/base/last_error.h"
#include "platform/ui/display_server.h"
#include "platform/ui/image_internal.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/window_internal.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <array>
#include <map>
#include <unordered_map>

namespace platform::ui
{
namespace detail
{
namespace
{
// A registered key combination, where hwnd may be null. OnKey compares it with each key press
// before normal delivery.
struct HotKey
{
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT key;
};

// Input belongs to the user-interface thread, which owns every window.
struct InputState
{
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    QPointer<QWindow> pointerGrab; // the display window holding the display's pointer
    HWND under = nullptr;          // the window the mouse is over
    HWND top = nullptr;            // the top-level window the mouse is over
    // Set by TrackMouseEvent and cleared once the message is posted, so a window must ask again
    // for each leave or hover. There is one slot of each kind, and a later request replaces the
    // earlier one.
    HWND leaveTracked = nullptr;
    HWND hoverTracked = nullptr;
    HWND moving = nullptr; // a window dragged by its caption with no manager to move it
    QPoint moveGrab;       // where in the window it was taken
    DWORD hoverTime = 400;
    UINT_PTR hoverTimer = 0;
    // Last known position in screen coordinates, meaningful once cursorKnown is set.
    QPoint cursor;
    bool cursorKnown = false;
    HCURSOR currentCursor = nullptr;
    // Indexed by virtual key: bit 0x80 means down, bit 0x01 is the toggle state.
    std::array<BYTE, 256> keys{};
    std::vector<HotKey> hotKeys;
    // Tags start at 1 because TranslateKeyboardMessage takes an lPrivate of 0 as no tag.
    DWORD nextText = 1;
    std::map<DWORD, QString> texts; // key text waiting for TranslateMessage
    std::map<DWORD, bool> shifted;  // whether Shift was down at a tagged key-down
};

// The state is allocated once and not deleted, so it can still be reached while other static
// objects are destroyed at exit. There is no lock; all callers must be on the user-interface
// thread.
InputState& State()
{
    static InputState* state = new InputState;
    return *state;
}

// Puts x in the low word and y in the high word. A negative coordinate wraps to 16 bits, -5
// becoming 0xFFFB, so the reader must sign-extend it.
LPARAM Pack(QPoint p)
{
    return MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
}

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    WPARAM keys = 0;
    keys |= (buttons & Qt::LeftButton) ? MK_LBUTTON : 0;
    keys |= (buttons & Qt::RightButton) ? MK_RBUTTON : 0;
    keys |= (buttons & Qt::MiddleButton) ? MK_MBUTTON : 0;
    keys |= (modifiers & Qt::ShiftModifier) ? MK_SHIFT : 0;
    keys |= (modifiers & Qt::ControlModifier) ? MK_CONTROL : 0;
    return keys;
}

// Two presses in a row go from 0x00 to 0x81, 0x01, 0x80 and back to 0x00. A repeated down without
// a release changes nothing, so auto-repeat does not flip the toggle bit.
void SetKey(int vk, bool down)
{
    BYTE& state = State().keys[static_cast<std::size_t>(vk & 0xFF)];
    if (down && !(state & 0x80))
    {
        state ^= 0x01; // toggled on every press
    }
    state = static_cast<BYTE>(down ? (state | 0x80) : (state & ~0x80));
}

// Copies the event's complete button state instead of a single change, so a release that was
// missed is made good by the next mouse event.
void NoteButtons(Qt::MouseButtons buttons)
{
    SetKey(VK_LBUTTON, buttons & Qt::LeftButton);
    SetKey(VK_RBUTTON, buttons & Qt::RightButton);
    SetKey(VK_MBUTTON, buttons & Qt::MiddleButton);
}

void NoteModifiers(Qt::KeyboardModifiers modifiers)
{
    SetKey(VK_SHIFT, modifiers & Qt::ShiftModifier);
    SetKey(VK_CONTROL, modifiers & Qt::ControlModifier);
    SetKey(VK_MENU, modifiers & Qt::AltModifier);
}

// An unknown window gives the screen point back unchanged.
QPoint ClientPoint(HWND hwnd, QPoint screen)
{
    WindowData* data = Data(hwnd);
    return data ? screen - ClientOriginOnScreen(*data) : screen;
}

void StopHover()
{
    InputState& s = State();
    if (s.hoverTimer)
    {
        msg::KillTimer(nullptr, s.hoverTimer);
        s.hoverTimer = 0;
    }
}

void HoverElapsed(HWND, UINT, UINT_PTR, DWORD)
{
    InputState& s = State();
    // Stopping the timer first makes this a single shot, and emptying hoverTracked allows one
    // hover message per request.
    StopHover();
    HWND hwnd = std::exchange(s.hoverTracked, nullptr);
    // The mouse may have moved on or the window may have gone since the timer was started.
    if (hwnd && hwnd == s.under && IsWindow(hwnd))
    {
        PostMessageW(hwnd, WM_MOUSEHOVER,
                     MouseKeys(QApplication::mouseButtons(), QApplication::keyboardModifiers()),
                     Pack(ClientPoint(hwnd, s.cursor)));
    }
}

// Starts the whole wait again, so the hover message comes after the mouse has rested for
// hoverTime, not that long after the request.
void RestartHover()
{
    InputState& s = State();
    StopHover();
    if (s.hoverTracked)
    {
        s.hoverTimer = msg::SetTimer(nullptr, 0, s.hoverTime, &HoverElapsed);
    }
}

// The mouse is over another window now: the one it left hears of it.
void MouseNowOver(HWND hwnd, HWND top)
{
    InputState& s = State();
    // Recorded before the early return, since the top-level window can differ even when the window
    // under the mouse is the same, for example when both are null.
    s.top = top;
    if (hwnd == s.under)
    {
        return;
    }
    HWND left = std::exchange(s.under, hwnd);
    if (left && left == s.leaveTracked)
    {
        s.leaveTracked = nullptr;
        if (IsWindow(left))
        {
            PostMessageW(left, WM_MOUSELEAVE, 0, 0);
        }
    }
    if (left && left == s.hoverTracked)
    {
        s.hoverTracked = nullptr;
        StopHover();
    }
}

// Both the window and its top-level window must be enabled, so a control inside a disabled dialog
// gets no input even if it is enabled itself.
bool Usable(HWND hwnd)
{
    WindowData* top = TopLevelOf(hwnd);
    return top && IsWindowEnabled(top->hwnd) && IsWindowEnabled(hwnd);
}

// A top-level window that holds the capture (a dropped list) holds the
// display's pointer too: a press anywhere on the screen reaches it, outside
// the program as well, as the capture gives it on Windows. A window the
// window manager has not mapped yet takes it a little later.
constexpr int kPointerGrabAttempts = 50;
// 50 retries at 20 ms each give a new window about one second to be mapped before the grab is
// given up.
constexpr int kPointerGrabRetryMs = 20;

void GrabPointerFor(HWND hwnd, int attemptsLeft)
{
    InputState& s = State();
    WindowData* data = Data(hwnd);
    // Checked again on each retry: once the capture has moved elsewhere, the chain of retries ends
    // by itself. Child windows do not take the display's pointer, and the offscreen platform is
    // skipped.
    if (s.capture != hwnd || !data || data->parent || !data->surface || !data->surface->host ||
        QGuiApplication::platformName() == QStringLiteral("offscreen"))
    {
        return;
    }
    QWindow* window = data->surface->host->windowHandle();
    if (window && window->setMouseGrabEnabled(true))
    {
        s.pointerGrab = window;
    }
    else if (attemptsLeft > 0)
    {
        QTimer::singleShot(kPointerGrabRetryMs,
                           [hwnd, attemptsLeft] { GrabPointerFor(hwnd, attemptsLeft - 1); });
    }
}

// The QPointer turns null if the display window has been destroyed, so this may be called at any
// time and more than once. The stored pointer is emptied before the window is told.
void ReleasePointerGrab()
{
    const QPointer<QWindow> window = State().pointerGrab;
    State().pointerGrab = nullptr;
    if (window)
    {
        window->setMouseGrabEnabled(false);
    }
}

// Relies on the Windows numbering, where up is down + 1 and double-click is down + 2:
// WM_LBUTTONDOWN 0x201 gives 0x202 and 0x203. A window class without CS_DBLCLKS sees the second
// press as a plain press.
UINT ButtonMessage(Qt::MouseButton button, QEvent::Type type, bool doubleClicks)
{
    UINT down = button == Qt::RightButton    ? WM_RBUTTONDOWN
                : button == Qt::MiddleButton ? WM_MBUTTONDOWN
                                             : WM_LBUTTONDOWN;
    switch (type)
    {
    case QEvent::MouseButtonRelease:
        return down + 1;
    case QEvent::MouseButtonDblClick:
        return doubleClicks ? down + 2 : down;
    default:
        return down;
    }
}

struct KeyMapping
{
    int qt;
    int vk;
};

// Several Qt keys may share a virtual key: Backtab is Tab with Shift, and Return and Enter both
// give VK_RETURN. Digits, letters and function keys are computed in VirtualKey instead.
constexpr std::array kKeys{
    KeyMapping{Qt::Key_Backspace, VK_BACK},    KeyMapping{Qt::Key_Tab, VK_TAB},
    KeyMapping{Qt::Key_Backtab, VK_TAB},       KeyMapping{Qt::Key_Return, VK_RETURN},
    KeyMapping{Qt::Key_Enter, VK_RETURN},      KeyMapping{Qt::Key_Shift, VK_SHIFT},
    KeyMapping{Qt::Key_Control, VK_CONTROL},   KeyMapping{Qt::Key_Alt, VK_MENU},
    KeyMapping{Qt::Key_Pause, VK_PAUSE},       KeyMapping{Qt::Key_CapsLock, VK_CAPITAL},
    KeyMapping{Qt::Key_Escape, VK_ESCAPE},     KeyMapping{Qt::Key_Space, VK_SPACE},
    KeyMapping{Qt::Key_PageUp, VK_PRIOR},      KeyMapping{Qt::Key_PageDown, VK_NEXT},
    KeyMapping{Qt::Key_End, VK_END},           KeyMapping{Qt::Key_Home, VK_HOME},
    KeyMapping{Qt::Key_Left, VK_LEFT},         KeyMapping{Qt::Key_Up, VK_UP},
    KeyMapping{Qt::Key_Right, VK_RIGHT},       KeyMapping{Qt::Key_Down, VK_DOWN},
    KeyMapping{Qt::Key_Insert, VK_INSERT},     KeyMapping{Qt::Key_Delete, VK_DELETE},
    KeyMapping{Qt::Key_Asterisk, VK_MULTIPLY}, KeyMapping{Qt::Key_Plus, 0xBB},
    KeyMapping{Qt::Key_Minus, 0xBD},           KeyMapping{Qt::Key_Comma, 0xBC},
    KeyMapping{Qt::Key_Period, 0xBE},          KeyMapping{Qt::Key_Slash, 0xBF},
    KeyMapping{Qt::Key_Semicolon, 0xBA},       KeyMapping{Qt::Key_Equal, 0xBB},
    KeyMapping{Qt::Key_BracketLeft, 0xDB},     KeyMapping{Qt::Key_Backslash, 0xDC},
    KeyMapping{Qt::Key_BracketRight, 0xDD},    KeyMapping{Qt::Key_Apostrophe, 0xDE},
    KeyMapping{Qt::Key_QuoteLeft, 0xC0}};

int VirtualKey(const QKeyEvent& event)
{
    int key = event.key();
    // Must come before the plain digits, because Qt uses the same key codes for both and marks the
    // keypad with a modifier. Keypad 5 becomes VK_NUMPAD0 + 5, while 5 in the top row keeps its
    // own code.
    if ((event.modifiers() & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9)
    {
        return VK_NUMPAD0 + (key - Qt::Key_0);
    }
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    {
        return key; // the same codes
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    {
        return VK_F1 + (key - Qt::Key_F1);
    }
    for (const KeyMapping& m : kKeys)
    {
        if (m.qt == key)
        {
            return m.vk;
        }
    }
    // Zero means the key has neither a code nor a character; OnKey updates the modifiers for it
    // but delivers nothing.
    return event.text().isEmpty() ? 0 : 0xE7; // a character without a key of its own
}

UINT Modifiers(Qt::KeyboardModifiers modifiers)
{
    return ((modifiers & Qt::AltModifier) ? MOD_ALT : 0) |
           ((modifiers & Qt::ControlModifier) ? MOD_CONTROL : 0) |
           ((modifiers & Qt::ShiftModifier) ? MOD_SHIFT : 0);
}

// The characters a key gives, as WM_CHAR would carry them; keys that give
// no character there (Delete, arrows) give none here either.
QString CharactersOf(const QKeyEvent& event, int vk)
{
    QString text = event.text();
    if (vk == VK_DELETE || text == QStringLiteral("\x7f"))
    {
        return {};
    }
    return text;
}
} // namespace

// Removes every reference the input state holds to a window, sending it no messages. Without this
// a later event could be aimed at a handle that no longer exists.
void ForgetInputWindow(HWND hwnd)
{
    InputState& s = State();
    // Tested before the loop below empties the capture slot. A hover timer still running needs no
    // care here: HoverElapsed finds hoverTracked empty and posts nothing.
    if (s.capture == hwnd)
    {
        ReleasePointerGrab();
    }
    for (HWND* slot : {&s.focus, &s.active, &s.capture, &s.under, &s.top, &s.leaveTracked,
                       &s.hoverTracked, &s.moving})
    {
        if (*slot == hwnd)
        {
            *slot = nullptr;
        }
    }
    std::erase_if(s.hotKeys, [&](const HotKey& k) { return k.hwnd == hwnd; });
    for (HWND top : TopLevels())
    {
        if (WindowData* data = Data(top); data && data->lastFocus == hwnd)
        {
            data->lastFocus = nullptr;
        }
    }
}

// Moves the activation to a top-level window and tells the old and the new one. Returning early
// for the window already active keeps handlers that activate it again from looping. The keyboard
// focus is not set here.
void ActivateTopLevel(HWND hwnd, WORD how)
{
    InputState& s = State();
    WindowData* data = Data(hwnd);
    if (!data || data->parent || s.active == hwnd)
    {
        return;
    }
    // A window disabled under its modal dialog hands the activation (a click
    // on it, the window manager's focus, a raise) to the dialog, brought to
    // the front with the keyboard: the window's input is not lost behind it.
    if (StyleOf(hwnd) & WS_DISABLED)
    {
        if (HWND modal = OwnedPopupOf(hwnd, false))
        {
            SetForegroundWindow(modal);
            return;
        }
    }
    // The new window is stored before any message is sent, so handlers that ask for the active
    // window already see it.
    HWND previous = std::exchange(s.active, hwnd);
    if (previous && IsWindow(previous))
    {
        SendMessageW(previous, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(previous, WM_ACTIVATE,
                     MAKEWPARAM(WA_INACTIVE, static_cast<WORD>(IsIconic(previous))),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    // A handler of the previous window may have activated another window or destroyed this one;
    // the activation messages would then be wrong.
    if (s.active != hwnd || !IsWindow(hwnd))
    {
        return;
    }
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, static_cast<WORD>(IsIconic(hwnd))),
                 reinterpret_cast<LPARAM>(previous));
}

void DeactivateTopLevel(HWND hwnd)
{
    InputState& s = State();
    if (s.active != hwnd)
    {
        return;
    }
    WindowData* data = Data(hwnd);
    // The focus is saved in lastFocus before it is cleared, as SetFocus(nullptr) does not record
    // it. A focus outside this window is left alone.
    if (data && s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus)))
    {
        data->lastFocus = s.focus;
        SetFocus(nullptr);
    }
    s.active = nullptr;
    SendMessageW(hwnd, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, static_cast<WORD>(IsIconic(hwnd))), 0);
    // A hidden window hands the activation back to its owner, and with it
    // the display's keyboard focus: without a window manager nothing else
    // would give it back, and the owner's keys would go nowhere.
    if (data && data->owner && IsWindowVisible(data->owner) && !(StyleOf(hwnd) & WS_VISIBLE))
    {
        SetActiveWindow(data->owner);
    }
}

// Turns one display mouse event into a window message. It records position and keys, continues a
// caption drag if there is one, finds the target, asks it for the hit area, activates on a press,
// and finally posts the message.
void OnMouse(HWND top, QMouseEvent* event)
{
    InputState& s = State();
    WindowData* topData = Data(top);
    if (!topData)
    {
        return;
    }
    // Converts from the display surface to the screen. With the window at 200,100, a surface
    // origin of 10,30 and an event at 50,40 the result is 240,110.
    QPoint screen = topData->rect.topLeft() - SurfaceOrigin(*topData) + event->position().toPoint();
    s.cursor = screen;
    s.cursorKnown = true;
    NoteButtons(event->buttons());
    NoteModifiers(event->modifiers());
    if (s.moving == top)
    {
        // Taken by its caption: the window follows the pointer until the
        // button is let go (the display window keeps the pointer while a
        // button is down, wherever it goes).
        const QPoint at = event->globalPosition().toPoint() - s.moveGrab;
        SetWindowPos(top, nullptr, at.x(), at.y(), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Checked after the move, so the position at which the button was let go still counts.
        if (!(event->buttons() & Qt::LeftButton))
        {
            s.moving = nullptr;
        }
        return;
    }

    HWND under = WindowFromPoint(POINT{screen.x(), screen.y()});
    // The point may lie over another top-level window although the event came to this one. It then
    // counts as being over this window itself, or over none if it is disabled.
    if (!under || GetAncestor(under, GA_ROOT) != top)
    {
        under = IsWindowEnabled(top) ? top : nullptr;
    }
    // Runs before the capture is considered, so leave tracking follows the window really under the
    // mouse even while another one holds the capture.
    MouseNowOver(under, top);
    HWND target = s.capture ? s.capture : under;
    // A captured window gets its input without the enabled check; any other target must pass
    // Usable.
    if (!target || (!s.capture && !Usable(target)))
    {
        return;
    }
    const bool move = event->type() == QEvent::MouseMove;
    UINT message = move ? WM_MOUSEMOVE
                        : ButtonMessage(event->button(), event->type(),
                                        Data(target)->windowClass->style & CS_DBLCLKS);
    // Under capture there is no hit test and no WM_SETCURSOR: everything is treated as client area
    // and reported in client coordinates.
    LRESULT hit = HTCLIENT;
    if (!s.capture)
    {
        hit = SendMessageW(target, WM_NCHITTEST, 0, Pack(screen));
        hit = hit == HTTRANSPARENT ? HTCLIENT : hit;
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
    }
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN)
    {
        if (s.active != top)
        {
            LRESULT how =
                SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                             MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
            // MA_NOACTIVATE holds back just the activation; the press itself still goes on to the
            // window.
            if (how != MA_NOACTIVATE)
            {
                ActivateTopLevel(top, WA_CLICKACTIVE);
            }
        }
        if (hit == HTCAPTION && message == WM_LBUTTONDOWN && target == top &&
            topData->surface->host)
        {
            // A window is dragged by its caption (or by a client area it
            // calls its caption): by the window manager, or, with none to
            // ask, by the pointer's moves.
            QWindow* window = topData->surface->host->windowHandle();
            if (!window || !window->startSystemMove())
            {
                s.moving = top;
                // Keeps the distance from the window's corner to the pointer. Taken at 260,115 in
                // a window at 200,100 it is 60,15, so a pointer at 300,215 puts the window at
                // 240,200.
                s.moveGrab = event->globalPosition().toPoint() - topData->rect.topLeft();
            }
            // The press that starts a drag is used up here and is not posted to the window.
            return;
        }
    }
    // Each move over the tracked window starts the hover wait anew.
    if (move && s.hoverTracked == target)
    {
        RestartHover();
    }
    MSG record;
    record.hwnd = target;
    record.pt = POINT{screen.x(), screen.y()};
    if (hit == HTCLIENT)
    {
        record.message = message;
        record.wParam = MouseKeys(event->buttons(), event->modifiers());
        record.lParam = Pack(ClientPoint(target, screen));
    }
    else
    {
        // Shifts a client message to its non-client twin by their equal spacing: WM_LBUTTONDOWN
        // 0x201 - 0x200 + 0xA0 gives WM_NCLBUTTONDOWN 0xA1. These carry the hit code and screen
        // coordinates instead of button keys and client coordinates.
        record.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        record.wParam = static_cast<WPARAM>(hit);
        record.lParam = Pack(screen);
    }
    msg::PostMessageRecord(record);
}

// The wheel goes to the focus window, or to the one under the mouse when nothing has the focus. A
// target under another top-level window gets nothing.
void OnWheel(HWND top, QWheelEvent* event)
{
    InputState& s = State();
    HWND target = s.focus ? s.focus : s.under;
    if (!target || !Usable(target) || GetAncestor(target, GA_ROOT) != top)
    {
        return;
    }
    WindowData* topData = Data(top);
    QPoint screen = topData->rect.topLeft() - SurfaceOrigin(*topData) + event->position().toPoint();
    // Qt reports 120 for one notch of an ordinary wheel, the same unit as WM_MOUSEWHEEL, so the
    // value is passed unscaled. Turning back gives -120, stored in the high word as 0xFF88.
    int delta = event->angleDelta().y();
    MSG record;
    record.hwnd = target;
    record.message = WM_MOUSEWHEEL;
    record.wParam = MAKEWPARAM(static_cast<WORD>(MouseKeys(event->buttons(), event->modifiers())),
                               static_cast<WORD>(delta));
    record.lParam = Pack(screen);
    record.pt = POINT{screen.x(), screen.y()};
    msg::PostMessageRecord(record);
}

void OnMouseLeftDisplayWindow(HWND top)
{
    // A leave event that arrives after the mouse has entered another top-level window must not
    // wipe out the newer state.
    if (State().top == top)
    {
        MouseNowOver(nullptr, nullptr);
    }
}

// Records the key state, lets hot keys take the press, then posts a key message to the focus
// window. A key-down carries a tag in lPrivate, under which its text and Shift state are kept
// until the message is handled.
void OnKey(HWND top, QKeyEvent* event, bool down)
{
    InputState& s = State();
    int vk = VirtualKey(*event);
    NoteModifiers(event->modifiers());
    if (vk)
    {
        // Done after NoteModifiers, so for a modifier key its own press or release has the last
        // word.
        SetKey(vk, down);
    }
    UINT modifiers = Modifiers(event->modifiers());
    if (down && vk)
    {
        for (const HotKey& key : s.hotKeys)
        {
            // MOD_NOREPEAT is masked out because it is not a key that can be held. The remaining
            // modifiers must match exactly: a Ctrl+F5 hot key does not fire for Ctrl+Shift+F5.
            if (key.key == static_cast<UINT>(vk) && (key.modifiers & ~MOD_NOREPEAT) == modifiers)
            {
                PostMessageW(key.hwnd, WM_HOTKEY, static_cast<WPARAM>(key.id),
                             MAKELPARAM(static_cast<WORD>(modifiers), static_cast<WORD>(vk)));
                // The press is swallowed: the focus window gets no key-down for it.
                return;
            }
        }
    }
    HWND target = s.focus ? s.focus : s.active;
    if (!target || GetAncestor(target, GA_ROOT) != top || !Usable(target) || !vk)
    {
        return;
    }
    // Alt alone makes a system key; Ctrl and Alt together stay an ordinary one.
    const bool system = (modifiers & MOD_ALT) && !(modifiers & MOD_CONTROL);
    MSG record;
    record.hwnd = target;
    record.message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    record.wParam = static_cast<WPARAM>(vk);
    // Follows the Windows layout: repeat count 1 in the low word, scan code in bits 16 to 23, bit
    // 29 for Alt. Alt with scan code 0x2D gives 0x202D0001. Bit 30 marks an auto-repeat, and a
    // release sets bits 30 and 31.
    DWORD flags = 1 | ((event->nativeScanCode() & 0xFF) << 16) | (system ? (1u << 29) : 0);
    flags |= down ? (event->isAutoRepeat() ? (1u << 30) : 0) : 0xC0000000u;
    record.lParam = static_cast<LPARAM>(flags);
    record.pt = POINT{s.cursor.x(), s.cursor.y()};
    if (down)
    {
        record.lPrivate = s.nextText++;
        // The message is handled later, when Shift may already be up, so its state is kept with
        // the tag.
        s.shifted[record.lPrivate] = (event->modifiers() & Qt::ShiftModifier) != 0;
        QString text = CharactersOf(*event, vk);
        if (!text.isEmpty())
        {
            s.texts[record.lPrivate] = text;
        }
        // A key whose message was never translated leaves its records behind.
        while (s.texts.size() > 64)
        {
            // The map is ordered by tag, so the first entry is the one with the lowest number, the
            // oldest while the counter has not wrapped.
            s.texts.erase(s.texts.begin());
        }
        while (s.shifted.size() > 64)
        {
            s.shifted.erase(s.shifted.begin());
        }
    }
    msg::PostMessageRecord(record);
}

// Posts the characters that OnKey stored for a key-down. The text is taken out of the map, so
// translating the same message twice gives its characters once.
BOOL TranslateKeyboardMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) || !msg->lPrivate)
    {
        return FALSE;
    }
    InputState& s = State();
    auto it = s.texts.find(msg->lPrivate);
    if (it == s.texts.end())
    {
        return FALSE;
    }
    QString text = it->second;
    s.texts.erase(it);
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // One message per UTF-16 unit: a character beyond the basic plane arrives as two, high
    // surrogate first.
    for (QChar c : text)
    {
        MSG character = *msg;
        character.message = charMessage;
        character.wParam = c.unicode();
        // Without a tag, ShiftWasDown falls back to the current key state for these messages.
        character.lPrivate = 0;
        msg::PostMessageRecord(character);
    }
    return TRUE;
}

// Prefers the state recorded at the key-down. A null message, or a tag already dropped from the
// map, gives the current state of Shift.
bool ShiftWasDown(const MSG* msg)
{
    InputState& s = State();
    const auto it = msg ? s.shifted.find(msg->lPrivate) : s.shifted.end();
    return it != s.shifted.end() ? it->second : (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

POINT CursorPosition()
{
    InputState& s = State();
    QPoint p = s.cursorKnown ? s.cursor : QCursor::pos();
    return POINT{p.x(), p.y()};
}
} // namespace detail

using namespace detail;

// Activates the window's top-level window first, then moves the focus and sends WM_KILLFOCUS
// before WM_SETFOCUS. Null takes the focus away from everyone; an unknown window changes nothing
// and returns null.
HWND SetFocus(HWND hwnd)
{
    InputState& s = State();
    if (hwnd && !Data(hwnd))
    {
        return nullptr;
    }
    HWND previous = s.focus;
    if (hwnd == previous)
    {
        return previous;
    }
    if (hwnd)
    {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (s.active != top)
        {
            ActivateTopLevel(top, WA_ACTIVE);
            if (s.active != top)
            {
                // Its modal dialog took the activation, and keeps the focus.
                return nullptr;
            }
            // Activation sends messages whose handlers may have moved the focus, so the earlier
            // value is out of date. If they already gave it to this window, nothing is left to do.
            previous = s.focus;
            if (previous == hwnd)
            {
                return previous;
            }
        }
        if (WindowData* topData = Data(top))
        {
            topData->lastFocus = hwnd;
        }
    }
    // Stored before the messages go out, so GetFocus gives the new window inside the handlers.
    s.focus = hwnd;
    if (previous && IsWindow(previous))
    {
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    // The WM_KILLFOCUS handler may have set the focus elsewhere or destroyed the window.
    if (hwnd && s.focus == hwnd && IsWindow(hwnd))
    {
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND GetFocus()
{
    return State().focus;
}

// Child windows are ignored. The window messages come from ActivateTopLevel; the host is then
// asked to take the display's keyboard focus as well.
HWND SetActiveWindow(HWND hwnd)
{
    HWND previous = State().active;
    WindowData* data = Data(hwnd);
    if (data && !data->parent)
    {
        ActivateTopLevel(hwnd, WA_ACTIVE);
        if (data->surface && data->surface->host)
        {
            data->surface->host->activateWindow();
        }
    }
    return previous;
}

HWND GetActiveWindow()
{
    return State().active;
}

// Accepts a child window too and acts on its top-level window.
BOOL SetForegroundWindow(HWND hwnd)
{
    WindowData* top = TopLevelOf(hwnd);
    if (!top)
    {
        return FALSE;
    }
    BringWindowToTop(top->hwnd);
    SetActiveWindow(top->hwnd);
    return TRUE;
}

BOOL SetForegroundWindowAt(HWND hwnd, DWORD displayTime)
{
    WindowData* top = TopLevelOf(hwnd);
    if (!top)
    {
        return FALSE;
    }
    if (IsIconic(top->hwnd))
    {
        ShowWindow(top->hwnd, SW_RESTORE);
    }
    SetForegroundWindow(top->hwnd);
    // The activation may have gone to the window's modal dialog.
    WindowData* active = Data(GetActiveWindow());
    // A display time of 0 means there is no time to show the window manager, so it is not asked.
    if (displayTime != 0 && active && active->surface && active->surface->host)
    {
        AskManagerToActivate(active->surface->host, displayTime);
    }
    return TRUE;
}

// Knows this program's windows alone: null when none of them is active, whatever other program is
// in front.
HWND GetForegroundWindow()
{
    return State().active;
}

// An unknown window stores null, which ends the capture. The previous holder is told after the
// change, with the new holder in lParam.
HWND SetCapture(HWND hwnd)
{
    InputState& s = State();
    HWND previous = std::exchange(s.capture, Data(hwnd) ? hwnd : nullptr);
    // Setting the same capture again leaves the pointer grab as it is.
    if (previous != s.capture)
    {
        ReleasePointerGrab();
        GrabPointerFor(s.capture, kPointerGrabAttempts);
    }
    if (previous && previous != s.capture && IsWindow(previous))
    {
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(s.capture));
    }
    return previous;
}

BOOL ReleaseCapture()
{
    ReleasePointerGrab();
    // Emptied before the message is sent, so the handler sees no capture and may take a new one.
    HWND previous = std::exchange(State().capture, nullptr);
    if (previous && IsWindow(previous))
    {
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture()
{
    return State().capture;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    InputState& s = State();
    if (!track || !Data(track->hwndTrack))
    {
        return FALSE;
    }
    HWND hwnd = track->hwndTrack;
    if (track->dwFlags & TME_CANCEL)
    {
        if ((track->dwFlags & TME_LEAVE) && s.leaveTracked == hwnd)
        {
            s.leaveTracked = nullptr;
        }
        if ((track->dwFlags & TME_HOVER) && s.hoverTracked == hwnd)
        {
            s.hoverTracked = nullptr;
            StopHover();
        }
        return TRUE;
    }
    if (track->dwFlags & TME_LEAVE)
    {
        // MouseNowOver reports a leave when the mouse goes from the window, which cannot happen if
        // it is elsewhere, so the message is posted at once.
        if (s.under != hwnd)
        {
            // Not over it now: it has left already.
            PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
        }
        else
        {
            s.leaveTracked = hwnd;
        }
    }
    // A hover request from a window the mouse is not over is dropped, though the call still
    // returns TRUE.
    if ((track->dwFlags & TME_HOVER) && s.under == hwnd)
    {
        s.hoverTracked = hwnd;
        s.hoverTime = track->dwHoverTime == HOVER_DEFAULT ? 400 : track->dwHoverTime;
        RestartHover();
    }
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
    {
        return FALSE;
    }
    *point = CursorPosition();
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    // Recorded at once, so GetCursorPos gives the new position without waiting for a mouse event.
    State().cursor = QPoint(x, y);
    State().cursorKnown = true;
    QCursor::setPos(x, y);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    InputState& s = State();
    HCURSOR previous = std::exchange(s.currentCursor, cursor);
    // The cursor is set on the top-level window the mouse is over, or on the active one if it is
    // over none.
    WindowData* top = Data(s.top ? s.top : s.active);
    if (top && top->surface && top->surface->host)
    {
        QCursor shape;
        if (cursor && ToQCursor(cursor, shape))
        {
            top->surface->host->setCursor(shape);
        }
        else
        {
            // A null handle, or one that is not a cursor, hides the pointer.
            top->surface->host->setCursor(Qt::BlankCursor);
        }
    }
    return previous;
}

HCURSOR GetCursor()
{
    return State().currentCursor;
}

UINT GetDoubleClickTime()
{
    return static_cast<UINT>(QApplication::doubleClickInterval());
}

// Moves the down bit to the sign bit, so a held key reads as negative: a stored 0x81 gives 0x8001,
// down and toggled.
SHORT GetKeyState(int virtualKey)
{
    BYTE state = State().keys[static_cast<std::size_t>(virtualKey & 0xFF)];
    return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

// Reads the same table as GetKeyState without the toggle bit, so it reflects input events this
// program has received, not the keyboard at this moment.
SHORT GetAsyncKeyState(int virtualKey)
{
    return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

// Refuses a combination that is already taken by any window, and an id already used by the same
// window. A null window is accepted; a non-null one must exist.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtualKey)
{
    InputState& s = State();
    for (const HotKey& key : s.hotKeys)
    {
        // MOD_NOREPEAT is left out of the comparison, as in OnKey, since two entries differing
        // just in that flag would match the same press.
        if ((key.modifiers & ~MOD_NOREPEAT) == (modifiers & ~MOD_NOREPEAT) && key.key == virtualKey)
        {
            base::SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
        if (key.hwnd == hwnd && key.id == id)
        {
            base::SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    }
    if (hwnd && !Data(hwnd))
    {
        return FALSE;
    }
    s.hotKeys.push_back(HotKey{hwnd, id, modifiers, virtualKey});
    return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id)
{
    InputState& s = State();
    auto before = s.hotKeys.size();
    std::erase_if(s.hotKeys, [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; });
    // An unchanged count means nothing matched the window and id.
    if (s.hotKeys.size() == before)
    {
        base::SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
        return FALSE;
    }
    return TRUE;
}
} // namespace platform::ui
