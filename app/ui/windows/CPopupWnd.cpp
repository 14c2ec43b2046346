/*
 * Runs a popup window from creation to destruction and owns the controls placed in it. Show either
 * creates a modeless window and returns, or runs a modal loop in DoModal until EndDialog stops it;
 * both ways pass through OnInitDialog, which calls the OnInitWnd hook, lays out the controls and
 * starts the deferred-start timer. Each message goes from WindowProc to Route, whose Outcome
 * decides whether it ends there, goes to DefWindowProcW or goes on to Framework. Controls sit in
 * the slots of m_records, filled by CreateControl and emptied by OnDestroy. The flags that choose
 * style and mode are read at creation, so they are set before Show.
 */
#include "app/ui/windows/CPopupWnd.h"

#include "app/ui/windows/ProductWindows.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/metrics.h"

#include <new>
#include <utility>

using namespace platform::ui;

namespace
{
constexpr std::size_t kMaxCaption = 129;

LPCWSTR RegisterOnce(LPCWSTR name, UINT style, HBRUSH background)
{
    WNDCLASSEXW info;
    // A class that is already registered is left alone, so the style and brush of the first call
    // hold for the life of the process.
    if (!GetClassInfoExW(nullptr, name, &info))
    {
        info = WNDCLASSEXW{};
        info.lpszClassName = name;
        info.lpfnWndProc = &DefWindowProcW;
        info.style = style;
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        info.hbrBackground = background;
        RegisterClassExW(&info);
    }
    return name;
}

// A modal window's class: the dialog look, erased in the button-face colour.
LPCWSTR ModalClass()
{
    // A system colour given as a class brush is its index plus one, so that index 0 is not taken
    // for a null brush.
    return RegisterOnce(u"CorvanaDialog", CS_DBLCLKS | CS_SAVEBITS,
                        reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_3DFACE + 1)));
}

// A modeless window without a parent: redrawn on resize, erased white.
LPCWSTR ModelessClass()
{
    return RegisterOnce(u"CorvanaPopup", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                        static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

bool ByteFlag(const void* value)
{
    // Reads a single byte, so the caller may pass a bool or a BYTE. In a wider value only the
    // first byte in memory counts: a BOOL of 256 reads as false.
    return *static_cast<const BYTE*>(value) != 0;
}

void SetStyleBit(HWND hwnd, int index, LONG bit, bool on)
{
    LONG style = GetWindowLongW(hwnd, index);
    SetWindowLongW(hwnd, index, on ? (style | bit) : (style & ~bit));
}

void FrameChanged(HWND hwnd)
{
    // Windows keeps the frame's measurements until told otherwise, so a style bit changed by
    // SetStyleBit shows only after this call. The other flags make it ignore the zero position and
    // size.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}
} // namespace

// Only stores what it is given; the window is made in Show. Without a rectangle the window is 100
// wide and 160 high at the screen's origin.
CPopupWnd::CPopupWnd(CPopupWnd* pParent, const RECT* pRect, const WCHAR* pszCaption,
                     BOOL bShowOnCreate)
    : m_pParent(pParent), m_rcWnd(pRect ? *pRect : RECT{0, 0, 100, 160}),
      m_bShowOnCreate(bShowOnCreate)
{
    if (pszCaption)
    {
        m_strCaption = std::u16string(pszCaption).substr(0, kMaxCaption);
    }
}

CPopupWnd::~CPopupWnd()
{
    // The window must not outlive the object its messages go to. Derived parts are already gone
    // here, so an overridden OnUninitWnd runs only if the window was destroyed earlier.
    if (m_hWnd)
    {
        DestroyWindow();
    }
}

BOOL CPopupWnd::OnInitWnd()
{
    // An override that returns FALSE makes OnInitDialog end the dialog with -1.
    return TRUE;
}
void CPopupWnd::OnUninitWnd() {}
bool CPopupWnd::OnClose()
{
    return true;
}
void CPopupWnd::OnDeferredStart() {}
bool CPopupWnd::OnCtrlEvent(DWORD, DWORD_PTR)
{
    return false;
}
bool CPopupWnd::OnUserMessage(UINT, WPARAM, LPARAM)
{
    return false;
}
bool CPopupWnd::OnTimer(UINT_PTR)
{
    return false;
}
void CPopupWnd::OnWndNotify(DWORD, DWORD, DWORD) {}
void CPopupWnd::OnSessionEnd()
{
    // Posted and not sent, so WM_ENDSESSION is answered first and the close then takes the usual
    // path through OnClose.
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

DWORD CPopupWnd::ComputeStyle() const
{
    // DoModal strips WS_VISIBLE again and shows the window itself once its controls exist.
    DWORD style =
        static_cast<DWORD>(WS_POPUP | WS_CLIPCHILDREN) | (m_bShowOnCreate ? WS_VISIBLE : 0);
    if (!m_bNoFrame)
    {
        // The thick frame is there whatever m_bSizable says. Framework answers hits on the sizing
        // borders as client area, so they start no resize.
        style |= WS_CAPTION | WS_THICKFRAME;
        style |= m_bNoClose ? 0 : WS_SYSMENU;
        style |= m_bMinimizeBox ? WS_MINIMIZEBOX : 0;
        style |= m_bMaximizeBox ? WS_MAXIMIZEBOX : 0;
    }
    return style;
}

DWORD CPopupWnd::ComputeExStyle() const
{
    if (m_bNoFrame)
    {
        return 0;
    }
    return static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE) |
           (m_bContextHelp ? WS_EX_CONTEXTHELP : 0);
}

bool CPopupWnd::ClosingEndsProgram() const
{
    // A window with a live parent or an owner belongs to another one, so closing it must not quit
    // the program. A parent object whose window is gone does not count, and the owner decides.
    if (m_pParent && m_pParent->m_hWnd)
    {
        return false;
    }
    return !(m_hWnd && GetWindow(m_hWnd, GW_OWNER));
}

INT_PTR CPopupWnd::Show()
{
    if (!m_bModeless)
    {
        return DoModal();
    }
    // A second Show skips creation and only brings back the window that EndDialog has hidden.
    if (m_bNotInitialised && !m_hWnd)
    {
        // The style is WS_POPUP, so the parent's window becomes the owner: this one stays above it
        // and is not clipped to it.
        HWND parent = m_pParent ? m_pParent->m_hWnd : nullptr;
        LPCWSTR windowClass = parent ? PlainClassName() : ModelessClass();
        if (!CreateEx(ComputeExStyle(), windowClass, m_strCaption.c_str(), ComputeStyle(),
                      m_rcWnd.left, m_rcWnd.top, m_rcWnd.right - m_rcWnd.left,
                      m_rcWnd.bottom - m_rcWnd.top, parent, 0))
        {
            // Negative like the modal failure result, so a caller can test for a value below zero
            // in both modes.
            return E_FAIL;
        }
    }
    if (m_bShowOnCreate && m_hWnd)
    {
        ShowWindow(m_hWnd, SW_SHOW);
        UpdateWindow(m_hWnd);
    }
    return 0;
}

HWND CPopupWnd::ModalOwner() const
{
    // The parent's top-level window, else the main window, else the active
    // window.
    HWND owner = m_pParent && m_pParent->m_hWnd ? GetAncestor(m_pParent->m_hWnd, GA_ROOT) : nullptr;
    CPopupWnd* main = CWndMgt::GetInstance()->m_pMainWnd;
    if (!owner && main && main != this && main->m_hWnd)
    {
        owner = main->m_hWnd;
    }
    return owner ? owner : GetActiveWindow();
}

INT_PTR CPopupWnd::DoModal()
{
    HWND owner = ModalOwner();
    // An owner that is already disabled, by another modal window for example, is neither touched
    // nor remembered, so this dialog does not enable it too early.
    if (owner && IsWindowEnabled(owner))
    {
        EnableWindow(owner, FALSE);
        m_hDisabledOwner = owner;
    }
    // Remains the answer when the window cannot be created.
    INT_PTR result = -1;
    // Created hidden, so the user does not watch the controls appear one by one. OnInitDialog is
    // called from here because Route calls it in WM_CREATE for modeless windows only.
    if (CreateEx(ComputeExStyle(), ModalClass(), m_strCaption.c_str(), ComputeStyle() & ~WS_VISIBLE,
                 m_rcWnd.left, m_rcWnd.top, m_rcWnd.right - m_rcWnd.left,
                 m_rcWnd.bottom - m_rcWnd.top, owner, 0))
    {
        try
        {
            // The return value is not needed: when set-up fails, OnInitDialog has already told
            // m_loop to end with -1.
            OnInitDialog();
            if (m_hWnd && m_bShowOnCreate)
            {
                ShowWindow(m_hWnd, SW_SHOW);
            }
            result = RunModalLoop(m_loop, m_hWnd);
        }
        catch (...)
        {
            // The exception stops here, so the owner is enabled again below. Letting it pass would
            // leave the owner's window dead to input.
            result = -1;
        }
        // Tested again because the window may have been destroyed while the loop ran, as the
        // default handling of WM_CLOSE does.
        if (m_hWnd)
        {
            SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
        }
    }
    // The owner is enabled before the dialog is destroyed. Were it still disabled, Windows would
    // have to activate some other window, perhaps one of another program.
    if (HWND disabled = std::exchange(m_hDisabledOwner, nullptr))
    {
        EnableWindow(disabled, TRUE);
        // The owner is activated only if nothing or the dialog itself is active, so another window
        // of this thread that the user has moved to keeps its place.
        if (!GetActiveWindow() || GetActiveWindow() == m_hWnd)
        {
            SetActiveWindow(disabled);
        }
    }
    if (m_hWnd)
    {
        DestroyWindow();
    }
    return result;
}

void CPopupWnd::EndDialog(INT_PTR nResult)
{
    if (!m_bModeless)
    {
        // Only marks the loop as finished. DoModal hides and destroys the window after the loop
        // has returned, so the calling handler can still use m_hWnd.
        m_loop.End(nResult);
    }
    else if (m_hWnd)
    {
        // A modeless window keeps its controls and state, and nResult has no reader.
        ShowWindow(m_hWnd, SW_HIDE);
    }
}

BOOL CPopupWnd::OnInitDialog()
{
    if (!m_bModeless)
    {
        SetWindowPos(m_hWnd, nullptr, m_rcWnd.left, m_rcWnd.top, m_rcWnd.right - m_rcWnd.left,
                     m_rcWnd.bottom - m_rcWnd.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    if (!OnInitWnd())
    {
        EndDialog(-1);
        return FALSE;
    }
    // Both steps follow OnInitWnd, because it creates the controls to lay out and may change the
    // flags that TrimSysMenu reads.
    TrimSysMenu();
    LayoutControls();
    // Until this is cleared, WM_SIZE neither lays out controls nor updates m_rcWnd, so OnInitWnd
    // may resize the window while its controls are incomplete.
    m_bNotInitialised = FALSE;
    // A timer message waits for a message loop, so OnDeferredStart runs after set-up has returned
    // and not in the middle of it.
    SetTimer(m_hWnd, TIMER_DEFERRED_START, kDeferredStartMs, nullptr);
    return TRUE;
}

bool CPopupWnd::FocusTakesKey(MSG* msg)
{
    HWND focus = GetFocus();
    // The focused control is shown the very message and answers whether it wants all keys. With no
    // focus the window keeps the key.
    return focus &&
           (SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) &
            DLGC_WANTALLKEYS);
}

BOOL CPopupWnd::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_ESCAPE))
    {
        // A control that takes Escape itself (a dropped list closes on it)
        // has it; otherwise it is the window's.
        if (FocusTakesKey(msg))
        {
            // FALSE lets the loop dispatch the key to the control in the normal way.
            return FALSE;
        }
        OnEscape();
        return TRUE;
    }
    // Gives Tab, arrow keys and the default button their dialog behaviour. Escape is taken out
    // above, since this call would turn it into a cancel command.
    return m_hWnd && IsDialogMessageW(m_hWnd, msg);
}

void CPopupWnd::OnEscape()
{
    // Escape never closes a popup window.
}

CBaseControl* CPopupWnd::CreateControl(INT nType, const CtrlCreateParams* pParams,
                                       const NotifyBinding* pBindings, DWORD dwFlags,
                                       INT nRightDistance, INT nBottomDistance,
                                       CResModule* pResModule, HWND hParent)
{
    // Takes the first empty slot, so records stay in the order of creation, which FindMenuControl
    // depends on. With no slot left the caller gets null.
    auto slot = std::find_if(m_records.begin(), m_records.end(), [](const auto& r) { return !r; });
    if (slot == m_records.end())
    {
        return nullptr;
    }
    auto record = std::unique_ptr<CtrlRecord>(new (std::nothrow) CtrlRecord);
    if (!record)
    {
        return nullptr;
    }
    record->nType = nType;
    // This pointer and the next are stored as given, without a copy, so what they point to has to
    // last as long as the record uses it.
    record->pParams = pParams;
    record->pBindings = pBindings;
    record->dwFlags = dwFlags;
    // A distance counts only together with its anchor flag, and is otherwise stored as 0.
    record->nRightDistance = (dwFlags & kAnchorRight) ? nRightDistance : 0;
    record->nBottomDistance = (dwFlags & kAnchorBottom) ? nBottomDistance : 0;
    // LayoutControls moves only direct children of this window, so a control given another parent
    // is positioned by somebody else.
    record->hParent = hParent ? hParent : m_hWnd;
    record->pCtrl = CreateCtrl(static_cast<DWORD>(nType), pParams, record->hParent, pResModule);
    if (record->pCtrl && pBindings)
    {
        for (const NotifyBinding* binding = pBindings; binding->dwEventId != 0; ++binding)
        {
            record->pCtrl->BindNotifyEvent(binding->dwCode, binding->dwEventId, 0);
        }
    }
    // Fetched before the record moves into its slot, because the local pointer is empty
    // afterwards.
    CBaseControl* control = record->pCtrl;
    *slot = std::move(record);
    return control;
}

// The id decides how pValue is read: as a colour, a flag byte, a rectangle, an array or the value
// itself. Null is refused for each of them.
BOOL CPopupWnd::SetWndProperty(INT nId, const void* pValue)
{
    if (!pValue)
    {
        return FALSE;
    }
    switch (nId)
    {
    case enumWndProp_OwnedGdiObject:
        // Here the pointer is the handle itself, not the address of one. The window takes it over
        // and deletes it in OnDestroy.
        m_hOwnedGdiObject = static_cast<HGDIOBJ>(const_cast<void*>(pValue));
        return TRUE;
    case enumWndProp_BkColor:
        m_clrBk = *static_cast<const COLORREF*>(pValue);
        // From now on GetWndProperty reports m_clrBk and no longer the default grey.
        m_bDefaultErase = FALSE;
        return TRUE;
    case enumWndProp_BkStyle:
        m_dwBkStyle = *static_cast<const DWORD*>(pValue);
        return TRUE;
    case enumWndProp_Gradient:
        // The caller must supply four colours in a row.
        std::copy_n(static_cast<const COLORREF*>(pValue), 4, m_clrGradient);
        m_bDefaultErase = FALSE;
        return TRUE;
    case enumWndProp_Pointer6:
        m_pPointer6 = pValue;
        return TRUE;
    case enumWndProp_NoOp:
        return TRUE;
    case enumWndProp_CaptionColor:
        m_clrCaption = *static_cast<const COLORREF*>(pValue);
        return TRUE;
    case enumWndProp_MinSize:
        // Two values in a row, width first; EnforceMinSize applies them while the user drags an
        // edge.
        m_nMinWidth = static_cast<const INT*>(pValue)[0];
        m_nMinHeight = static_cast<const INT*>(pValue)[1];
        return TRUE;
    case enumWndProp_Sizable:
    case enumWndProp_MinimizeBox:
    case enumWndProp_MaximizeBox:
    {
        // The three ids differ only in the flag and the style bit, so both are picked first and
        // the steps below are shared.
        BOOL& flag = nId == enumWndProp_Sizable       ? m_bSizable
                     : nId == enumWndProp_MinimizeBox ? m_bMinimizeBox
                                                      : m_bMaximizeBox;
        const LONG bit = nId == enumWndProp_Sizable       ? WS_THICKFRAME
                         : nId == enumWndProp_MinimizeBox ? WS_MINIMIZEBOX
                                                          : WS_MAXIMIZEBOX;
        flag = ByteFlag(pValue);
        // Without a window the flag is only stored, and ComputeStyle and TrimSysMenu read it
        // later. An open window needs its style bit and frame brought up to date now.
        if (m_hWnd)
        {
            SetStyleBit(m_hWnd, GWL_STYLE, bit, flag);
            TrimSysMenu();
            FrameChanged(m_hWnd);
        }
        return TRUE;
    }
    case enumWndProp_ContextHelp:
        m_bContextHelp = ByteFlag(pValue);
        if (m_hWnd)
        {
            SetStyleBit(m_hWnd, GWL_EXSTYLE, WS_EX_CONTEXTHELP, m_bContextHelp);
        }
        return TRUE;
    case enumWndProp_Modeless:
        // Set this before Show: Show, EndDialog and the WM_CREATE branch of Route choose their
        // path by it and have to agree.
        m_bModeless = ByteFlag(pValue);
        return TRUE;
    case enumWndProp_NoClose:
        m_bNoClose = ByteFlag(pValue);
        if (m_hWnd)
        {
            RemoveSysMenuItem(m_hWnd, SC_CLOSE);
        }
        return TRUE;
    case enumWndProp_NoFrame:
        m_bNoFrame = ByteFlag(pValue);
        return TRUE;
    case enumWndProp_Rect:
        // An open window does not move; the rectangle is used when the window is created.
        m_rcWnd = *static_cast<const RECT*>(pValue);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CPopupWnd::GetWndProperty(INT nId, void* pValue)
{
    if (!pValue)
    {
        return FALSE;
    }
    // Only the background colour is written. For other ids the caller's value stays as it was
    // although TRUE comes back, so give it a sensible start value.
    if (nId == enumWndProp_BkColor)
    {
        *static_cast<COLORREF*>(pValue) = m_bDefaultErase ? 0xF0F0F0 : m_clrBk;
    }
    return TRUE;
}

void CPopupWnd::RemoveSysMenuItem(HWND hWnd, UINT nCommand)
{
    // FALSE asks for the window's own copy of the menu, so other windows keep their entries. A
    // window without a system menu gives null and is skipped.
    if (HMENU menu = GetSystemMenu(hWnd, FALSE))
    {
        RemoveMenu(menu, nCommand, MF_BYCOMMAND);
    }
}

void CPopupWnd::TrimSysMenu()
{
    // A frameless window has no caption to open the menu from.
    if (m_bNoFrame || !m_hWnd)
    {
        return;
    }
    if (!m_bMinimizeBox)
    {
        RemoveSysMenuItem(m_hWnd, SC_MINIMIZE);
        RemoveSysMenuItem(m_hWnd, SC_RESTORE);
    }
    if (!m_bMaximizeBox)
    {
        RemoveSysMenuItem(m_hWnd, SC_MAXIMIZE);
    }
    if (!m_bSizable)
    {
        RemoveSysMenuItem(m_hWnd, SC_SIZE);
    }
    if (m_bNoClose)
    {
        // Removing this entry also greys out the close button in the caption.
        RemoveSysMenuItem(m_hWnd, SC_CLOSE);
    }
}

void CPopupWnd::SetCovered(CPopupWnd* pWnd, BOOL bCovered)
{
    if (!pWnd || !pWnd->m_hWnd)
    {
        return;
    }
    pWnd->ForEachControl([bCovered](CtrlRecord& record) { record.pCtrl->SetCovered(bCovered); });
    pWnd->m_bCovered = bCovered;
    // The buffered picture no longer matches the new state, so it is dropped and the whole window
    // is repainted.
    pWnd->ReleaseBackBuffer();
    InvalidateRect(pWnd->m_hWnd, nullptr, TRUE);
}

void CPopupWnd::EnableCtrl(CBaseControl* pCtrl, BOOL bEnable)
{
    if (HWND hwnd = pCtrl ? pCtrl->GetSafeHwnd() : nullptr)
    {
        // The window handle stops or admits input, and the control object is told as well so that
        // its own state agrees.
        EnableWindow(hwnd, bEnable);
        pCtrl->Enable(bEnable);
    }
}

void CPopupWnd::LayoutControls()
{
    if (!m_hWnd)
    {
        return;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    POINT origin{0, 0};
    // GetWindowRect reports screen coordinates while MoveWindow takes client ones for a child, so
    // the client area's origin is subtracted below.
    ClientToScreen(m_hWnd, &origin);
    const int X0 = origin.x;
    const int Y0 = origin.y;
    const int X1 = origin.x + client.right;
    const int Y1 = origin.y + client.bottom;
    ForEachControl(
        [&](CtrlRecord& record)
        {
            HWND control = record.pCtrl->GetSafeHwnd();
            // Controls hosted elsewhere, such as a message box's buttons in their panel, are left
            // to the window that holds them.
            if (!control || GetParent(control) != m_hWnd)
            {
                return;
            }
            RECT r;
            GetWindowRect(control, &r);
            int x = r.left - X0;
            int y = r.top - Y0;
            int right = r.right - X0;
            int bottom = r.bottom - Y0;
            // In a client area 400 wide, a control at x 20 with width 100 and right distance 10
            // gets its right edge at 390. It stretches to 370 wide, or with kKeepWidth stays 100
            // wide and moves to x 290.
            if (record.dwFlags & kAnchorRight)
            {
                right = (X1 - X0) - record.nRightDistance;
                if (record.dwFlags & kKeepWidth)
                {
                    x = right - (r.right - r.left);
                }
            }
            // The same rule vertically. Without any anchor the control is moved to the place it
            // already has.
            if (record.dwFlags & kAnchorBottom)
            {
                bottom = (Y1 - Y0) - record.nBottomDistance;
                if (record.dwFlags & kKeepHeight)
                {
                    y = bottom - (r.bottom - r.top);
                }
            }
            MoveWindow(control, x, y, right - x, bottom - y, TRUE);
        });
}

void CPopupWnd::EnforceMinSize(WPARAM edge, RECT& rect) const
{
    // The dragged edge gives way and the opposite one stays. With a minimum width of 300 and a
    // rectangle from 100 to 250, dragging the left edge sets left to -50, dragging the right edge
    // sets right to 400. A corner counts for both directions.
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    if (left && rect.right - rect.left < m_nMinWidth)
    {
        rect.left = rect.right - m_nMinWidth;
    }
    if (right && rect.right - rect.left < m_nMinWidth)
    {
        rect.right = rect.left + m_nMinWidth;
    }
    if (top && rect.bottom - rect.top < m_nMinHeight)
    {
        rect.top = rect.bottom - m_nMinHeight;
    }
    if (bottom && rect.bottom - rect.top < m_nMinHeight)
    {
        rect.bottom = rect.top + m_nMinHeight;
    }
}

CBaseControl* CPopupWnd::FindControlOf(HWND hCtrl)
{
    CBaseControl* found = nullptr;
    ForEachControl(
        [&](CtrlRecord& record)
        {
            // The handle is tested for null first, so a control without a window does not match a
            // null hCtrl. The test of found keeps the first match.
            if (!found && record.pCtrl->GetSafeHwnd() && record.pCtrl->GetSafeHwnd() == hCtrl)
            {
                found = record.pCtrl;
            }
        });
    return found;
}

// Menu and accelerator commands go to the last menu control before the
// first empty slot or the first record without a control.
CBaseControl* CPopupWnd::FindMenuControl()
{
    CBaseControl* menu = nullptr;
    for (const auto& record : m_records)
    {
        if (!record || !record->pCtrl)
        {
            break;
        }
        if (record->nType == enumCtrlType_MenuCtrl)
        {
            menu = record->pCtrl;
        }
    }
    return menu;
}

void CPopupWnd::OnDestroy()
{
    // Runs first, while the controls still exist, so a derived class can read from them or save
    // their state.
    OnUninitWnd();
    DefaultProc(WM_DESTROY, 0, 0);
    if (m_hOwnedGdiObject)
    {
        // The member is cleared in the same step, so the handle cannot be deleted twice.
        DeleteObject(std::exchange(m_hOwnedGdiObject, nullptr));
    }
    for (auto& record : m_records)
    {
        if (record && record->pCtrl)
        {
            // The record holds a plain pointer that it does not free itself, so the control's
            // window is destroyed and the object deleted before the record goes.
            record->pCtrl->Destroy();
            delete record->pCtrl;
        }
        record.reset();
    }
    ReleaseBackBuffer();
}

CPopupWnd::Outcome CPopupWnd::Route(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Registered with the first message of the first window, so the
    // program hears its product's requests from then on.
    if (message == HideProductWindowsMessage() || message == ShowProductWindowsMessage())
    {
        AnswerProductWindowsRequest(message == HideProductWindowsMessage());
        result = 0;
        return Outcome::Handled;
    }
    switch (message)
    {
    case WM_COMMAND:
    {
        CBaseControl* control = nullptr;
        // A non-zero lParam is the handle of the control that sent the command. Otherwise the high
        // word tells a menu (0) from an accelerator (1), and both go to the menu control.
        if (lParam)
        {
            control = FindControlOf(reinterpret_cast<HWND>(lParam));
        }
        else if (HIWORD(wParam) == 0 || HIWORD(wParam) == 1)
        {
            control = FindMenuControl();
        }
        if (control)
        {
            control->OnParentMessage(message, wParam, lParam);
        }
        return Outcome::NotHandled;
    }
    case WM_NOTIFY:
        if (lParam)
        {
            if (CBaseControl* control =
                    FindControlOf(reinterpret_cast<const NMHDR*>(lParam)->hwndFrom))
            {
                control->OnParentMessage(message, wParam, lParam);
            }
        }
        return Outcome::NotHandled;
    case WM_TSY_CONTROL_EVENT:
        // wParam carries the event id bound in CreateControl, lParam its value. What OnCtrlEvent
        // returns is not used.
        OnCtrlEvent(static_cast<DWORD>(wParam), static_cast<DWORD_PTR>(lParam));
        return Outcome::Framework;
    case WM_CLOSE:
        if (!OnClose())
        {
            result = 0; // refused: the window stays
            return Outcome::Handled;
        }
        if (ClosingEndsProgram())
        {
            PostQuitMessage(0);
        }
        else
        {
            EndDialog(0);
        }
        // DefWindowProcW then destroys the window. For a modal one EndDialog has stopped the loop
        // by now, and DoModal checks m_hWnd before it touches the window again.
        return Outcome::NotHandled;
    case WM_DESTROY:
        OnDestroy();
        result = 0;
        return Outcome::Handled;
    case WM_ENDSESSION:
        // Zero means the session goes on after all, so nothing is shut down.
        if (wParam)
        {
            OnSessionEnd();
        }
        result = 0;
        return Outcome::Handled;
    case WM_SIZING:
        ForEachControl([&](CtrlRecord& record)
                       { record.pCtrl->OnParentMessage(message, wParam, lParam); });
        if (lParam)
        {
            // WM_SIZING lets the receiver correct the rectangle in place, and Windows goes on with
            // the corrected one.
            EnforceMinSize(wParam, *reinterpret_cast<RECT*>(lParam));
        }
        return Outcome::Framework;
    case WM_MOVE:
    case WM_MOVING:
        ForEachControl([&](CtrlRecord& record)
                       { record.pCtrl->OnParentMessage(message, wParam, lParam); });
        return Outcome::Framework;
    case WM_ACTIVATE:
        // Brings the parent's window up along with this one, without activating it. The whole
        // wParam is compared, so an activation while minimised, which sets the high word, does not
        // count.
        if ((wParam == WA_ACTIVE || wParam == WA_CLICKACTIVE) && m_pParent && m_pParent->m_hWnd &&
            GetForegroundWindow() != m_pParent->m_hWnd)
        {
            SetWindowPos(m_pParent->m_hWnd, HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        return Outcome::Framework;
    case WM_TIMER:
        // Every timer here fires once. It is stopped before the handler runs, so a handler that
        // wants another tick can set the same id again.
        KillTimer(m_hWnd, wParam);
        if (wParam == TIMER_DEFERRED_START)
        {
            OnDeferredStart();
        }
        else
        {
            OnTimer(wParam);
        }
        return Outcome::Framework;
    case WM_CREATE:
        if (m_bModeless)
        {
            // A modeless window is set up during creation, so it is ready when CreateEx returns to
            // Show.
            OnInitDialog();
        }
        return Outcome::Framework;
    case WM_SYSCOLORCHANGE:
        ForEachControl([&](CtrlRecord& record)
                       { record.pCtrl->OnParentMessage(message, wParam, lParam); });
        // The buffer still holds a picture in the old system colours.
        ReleaseBackBuffer();
        return Outcome::Framework;
    default:
        // The control event above is taken out before this, and WM_USER itself is not passed on.
        if (message > WM_USER)
        {
            OnUserMessage(message, wParam, lParam);
        }
        return Outcome::Framework;
    }
}

LRESULT CPopupWnd::Framework(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        // Nothing is drawn here: BeginPaint triggers WM_ERASEBKGND when an erase is due, and that
        // branch paints the background. The pair is still needed to mark the area as painted, or
        // WM_PAINT would keep coming.
        BeginPaint(m_hWnd, &paint);
        EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return OnEraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_NCHITTEST:
    {
        LRESULT hit = DefWindowProcW(m_hWnd, message, wParam, lParam);
        // The codes from HTLEFT to HTBOTTOMRIGHT are consecutive and cover the edges and corners,
        // so the range test catches them all.
        return hit >= HTLEFT && hit <= HTBOTTOMRIGHT ? HTCLIENT : hit;
    }
    case WM_SIZE:
        // The width is in the low word and the height in the high word: 0x00C80190 means 400 by
        // 200.
        CheckBackBufferSize(LOWORD(static_cast<std::uintptr_t>(lParam)),
                            HIWORD(static_cast<std::uintptr_t>(lParam)));
        if (!m_bNotInitialised)
        {
            LayoutControls();
            // Keeps m_rcWnd in step with the window once set-up is over.
            GetWindowRect(m_hWnd, &m_rcWnd);
        }
        return DefaultProc(message, wParam, lParam);
    case WM_SYSCOMMAND:
    case WM_SHOWWINDOW:
        return DefWindowProcW(m_hWnd, message, wParam, lParam);
    case WM_QUERYDRAGICON:
        return 0;
    case WM_ACTIVATE:
    {
        // The focus back where it was, then, where it was nowhere, on the
        // control the window starts with.
        const LRESULT result = WindowObject::WindowProc(message, wParam, lParam);
        // A non-zero high word means the window is minimised. Focus on the window itself means
        // that no control has taken it.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && GetFocus() == m_hWnd)
        {
            FocusFirstControl();
        }
        return result;
    }
    default:
        return WindowObject::WindowProc(message, wParam, lParam);
    }
}

void CPopupWnd::AnswerProductWindowsRequest(bool bHide)
{
    CWndMgt* registry = CWndMgt::GetInstance();
    // The main window's watcher keeps it hidden until the request to show it.
    if (registry->m_pMainWnd.load() == this)
    {
        registry->SetHiddenOnRequest(bHide);
    }
    if (bHide)
    {
        // Only a window that was visible is marked, so the request to show brings back just those
        // this request had hidden. A second request to hide finds the window hidden and leaves the
        // mark in place.
        if (IsWindowVisible(m_hWnd))
        {
            ShowWindow(m_hWnd, SW_HIDE);
            m_bHiddenOnRequest = true;
        }
        return;
    }
    // Shown as it was; the watcher then keeps it as the open windows ask.
    if (std::exchange(m_bHiddenOnRequest, false))
    {
        // The mark has been cleared by the test above, so a repeated request to show does not pull
        // the window to the front again.
        ShowWindow(m_hWnd, SW_SHOW);
        SetForegroundWindow(m_hWnd);
    }
}

void CPopupWnd::FocusFirstControl()
{
    // A window of its own keeps the focus itself.
}

LRESULT CPopupWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    switch (Route(message, wParam, lParam, result))
    {
    case Outcome::Handled:
        return result;
    case Outcome::NotHandled:
        return DefWindowProcW(m_hWnd, message, wParam, lParam);
    default:
        return Framework(message, wParam, lParam);
    }
}
