/*
 * Ties C++ objects to windows: an object takes over a window's procedure, and a window property
 * leads from the handle back to the object. Each message for such a window enters one static
 * procedure, which finds the object and hands it the message; by default a child's notification is
 * offered to the child's own object first, then to the procedure that was replaced. The tie ends
 * with WM_NCDESTROY, when the old procedure is put back before the object gets its last call. The
 * rest handles keys ahead of dispatch: a walk up the parents' objects, and Tab and Enter in
 * dialogs.
 */
#include "platform/ui/window_object.h"

#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <vector>

namespace platform::ui
{
namespace
{
constexpr LPCWSTR kObjectProperty = u"platform.ui.object";

// The child a notification is about, or null when there is none. WM_COMMAND from a menu and
// scrolling by the window's own bars carry a zero lParam, so they are not reflected.
// WM_MEASUREITEM brings only a control id, hence the lookup in self.
HWND ReflectionTarget(UINT message, WPARAM wParam, LPARAM lParam, HWND self)
{
    switch (message)
    {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_COMMAND:
        return reinterpret_cast<HWND>(lParam);
    case WM_DRAWITEM:
        return lParam ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_MEASUREITEM:
        return GetDlgItem(self, static_cast<int>(wParam));
    case WM_NOTIFY:
        return lParam ? reinterpret_cast<const NMHDR*>(lParam)->hwndFrom : nullptr;
    default:
        return nullptr;
    }
}

HWND NextTabStop(HWND dialog, HWND from, bool backwards)
{
    std::vector<HWND> stops;
    EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM list)
        {
            LONG style = GetWindowLongW(hwnd, GWL_STYLE);
            if ((style & WS_TABSTOP) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
            {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&stops));
    // A tab stop that holds tab stops of its own (a panel hosting buttons)
    // hands Tab to them: the focus never rests where nothing shows it.
    std::erase_if(stops,
                  [&stops](HWND stop)
                  {
                      return std::any_of(stops.begin(), stops.end(),
                                         [stop](HWND other) { return IsChild(stop, other); });
                  });
    if (stops.empty())
    {
        return nullptr;
    }
    // The focus may be inside a tab stop (the text box of a combo box).
    auto at = std::find_if(stops.begin(), stops.end(),
                           [from](HWND stop) { return stop == from || IsChild(stop, from); });
    // A null focus, or one outside every stop, enters the ring at its end: Tab takes the first
    // stop, Shift+Tab the last.
    if (at == stops.end())
    {
        return backwards ? stops.back() : stops.front();
    }
    std::ptrdiff_t index = at - stops.begin();
    std::ptrdiff_t count = static_cast<std::ptrdiff_t>(stops.size());
    // Going back adds count - 1 instead of subtracting 1, so the index never turns negative: with
    // 3 stops, back from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 3 % 3 = 0.
    return stops[static_cast<std::size_t>((index + (backwards ? count - 1 : 1)) % count)];
}
bool Pressable(HWND hwnd)
{
    return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd);
}

// The button Enter presses: the focused push button, else the dialog's
// default push button; null when there is neither.
HWND EnterButton(HWND dialog, HWND focus, LRESULT focusCode)
{
    if (focus && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && Pressable(focus))
    {
        return focus;
    }
    HWND found = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM param)
        {
            HWND& found = *reinterpret_cast<HWND*>(param);
            if (!found && Pressable(hwnd) &&
                (SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            {
                found = hwnd;
            }
            // FALSE ends the enumeration, so the first match wins.
            return found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
} // namespace

// The derived part is already gone here, so messages sent by this destruction reach WindowObject's
// own handlers, not overrides. A class that must see its window's last messages has to destroy the
// window earlier.
WindowObject::~WindowObject()
{
    if (m_hWnd && IsWindow(m_hWnd))
    {
        ::platform::msg::DestroyWindow(m_hWnd);
    }
}

void WindowObject::Attach(HWND hwnd, void* object)
{
    auto* self = static_cast<WindowObject*>(object);
    self->SubclassWindow(hwnd);
}

BOOL WindowObject::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, UINT_PTR idOrMenu,
                            LPVOID param)
{
    if (m_hWnd)
    {
        return FALSE;
    }
    // The hook sets m_hWnd while the window is being made, so handlers can use it during creation.
    // It is cleared right afterwards, or windows made later would be offered to this object too.
    detail::SetCreationHook(&WindowObject::Attach, this);
    HWND hwnd =
        CreateWindowExW(exStyle, className ? className : PlainClassName(), windowName, style, x, y,
                        width, height, parent, reinterpret_cast<HMENU>(idOrMenu), nullptr, param);
    detail::SetCreationHook(nullptr, nullptr);
    return hwnd != nullptr;
}

// Keeps the pairing one to one: it refuses when the object has a window or the window has an
// object. The property is set before the procedure is swapped, because Procedure finds the object
// through it.
BOOL WindowObject::SubclassWindow(HWND hwnd)
{
    if (m_hWnd || !IsWindow(hwnd) || FromHandle(hwnd))
    {
        return FALSE;
    }
    m_hWnd = hwnd;
    SetPropW(hwnd, kObjectProperty, this);
    m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowObject::Procedure)));
    return TRUE;
}

// Lets go of the window without destroying it and returns its handle, null if there was none. The
// object can then take another window.
HWND WindowObject::UnsubclassWindow()
{
    HWND hwnd = m_hWnd;
    if (hwnd && IsWindow(hwnd))
    {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        RemovePropW(hwnd, kObjectProperty);
    }
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    return hwnd;
}

BOOL WindowObject::DestroyWindow()
{
    // m_hWnd is not cleared here; Procedure does that when WM_NCDESTROY arrives.
    return m_hWnd ? ::platform::msg::DestroyWindow(m_hWnd) : FALSE;
}

WindowObject* WindowObject::FromHandle(HWND hwnd)
{
    return hwnd ? static_cast<WindowObject*>(GetPropW(hwnd, kObjectProperty)) : nullptr;
}

LPCWSTR WindowObject::PlainClassName()
{
    // The static's initialiser registers the class once, on the first call.
    static LPCWSTR name = []
    {
        WNDCLASSEXW info;
        info.lpszClassName = u"CorvanaWindow";
        info.lpfnWndProc = &DefWindowProcW;
        info.style = CS_DBLCLKS;
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        RegisterClassExW(&info);
        return info.lpszClassName;
    }();
    return name;
}

BOOL WindowObject::PreTranslateMessage(MSG*)
{
    return FALSE;
}

LRESULT WindowObject::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (ReflectChildNotify(message, wParam, lParam, &result))
    {
        return result;
    }
    return DefaultProc(message, wParam, lParam);
}

LRESULT WindowObject::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_pfnSuper ? CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam)
                      : DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// An override that returns true must also fill in the result, since WindowProc returns it as the
// answer and skips DefaultProc; left alone it stays 0.
bool WindowObject::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*)
{
    return false;
}

bool WindowObject::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    HWND child = ReflectionTarget(message, wParam, lParam, m_hWnd);
    WindowObject* target = child && child != m_hWnd ? FromHandle(child) : nullptr;
    return target && target->OnChildNotify(message, wParam, lParam, result);
}

void WindowObject::PostNcDestroy() {}

LRESULT WindowObject::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowObject* self = FromHandle(hwnd);
    if (!self)
    {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message != WM_NCDESTROY)
    {
        return self->WindowProc(message, wParam, lParam);
    }
    // The object still handles WM_NCDESTROY itself, then is detached, and PostNcDestroy comes last
    // because an override may delete the object there. Nothing may touch self after it, so the
    // result waits in a local.
    LRESULT result = self->WindowProc(message, wParam, lParam);
    self->UnsubclassWindow();
    self->PostNcDestroy();
    return result;
}

bool PreTranslateThroughObjects(MSG& msg)
{
    // Asks the innermost window first and stops after the first one without WS_CHILD: GetParent
    // would give a popup's owner, whose object has no say in the popup's keys.
    for (HWND hwnd = msg.hwnd; hwnd;
         hwnd = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr)
    {
        if (WindowObject* object = WindowObject::FromHandle(hwnd);
            object && object->PreTranslateMessage(&msg))
        {
            return true;
        }
    }
    return false;
}

INT_PTR RunModalLoop(msg::ModalLoop& loop, HWND window)
{
    return loop.Run(window, [](MSG& msg) { return PreTranslateThroughObjects(msg); });
}

// Handles only Tab and Enter. TRUE means the message is used up and the caller must not dispatch
// it.
BOOL IsDialogMessageW(HWND dialog, MSG* msg)
{
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
    {
        return FALSE;
    }
    // WM_CHAR passes too, as Tab and Enter have the same value as key and as character (9 and 13).
    // The character is swallowed without acting again, or it would reach the focused control.
    if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR)
    {
        return FALSE;
    }
    const bool enter = msg->wParam == static_cast<WPARAM>(VK_RETURN);
    if (msg->wParam != static_cast<WPARAM>(VK_TAB) && !enter)
    {
        return FALSE;
    }
    HWND focus = GetFocus();
    const LRESULT wants =
        focus ? SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
    // Enter is left to the control only for DLGC_WANTALLKEYS, Tab for DLGC_WANTTAB as well.
    if (wants & (enter ? DLGC_WANTALLKEYS : DLGC_WANTTAB | DLGC_WANTALLKEYS))
    {
        return FALSE;
    }
    if (enter)
    {
        HWND button = EnterButton(dialog, focus, wants);
        if (button && msg->message == WM_KEYDOWN)
        {
            SendMessageW(button, BM_CLICK, 0, 0);
        }
        // The click may close the dialog, so only the handle's value is tested here. Without a
        // button, Enter goes on to the focused control.
        return button ? TRUE : FALSE;
    }
    if (msg->message == WM_KEYDOWN)
    {
        if (HWND next = NextTabStop(dialog, focus, detail::ShiftWasDown(msg)))
        {
            SetFocus(next);
            // A text box reached by Tab has its text selected.
            if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
            {
                SendMessageW(next, EM_SETSEL, 0, -1);
            }
        }
    }
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    return IsWindow(dialog) ? NextTabStop(dialog, control, previous) : nullptr;
}

HWND GetDefaultPushButton(HWND dialog)
{
    // With no focus passed, the search goes straight to the default push button.
    return IsWindow(dialog) ? EnterButton(dialog, nullptr, 0) : nullptr;
}
} // namespace platform::ui
