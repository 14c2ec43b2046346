/*
 * Implements what dialogs share: placement, covering the parent, caption buttons, closing and
 * resource texts. The rectangle is computed in the constructor; OnInitWnd and OnUninitWnd then
 * cover and uncover the parent as a pair. The caption's close event ends the dialog at once,
 * whereas Escape, a registry request and the session's end post a message, so the closing runs
 * later from the window's queue.
 */
#include "app/ui/windows/CDlgWindow.h"

#include "app/ui/support/ResModule.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"

#include <vector>

using namespace platform::ui;

namespace
{
constexpr int kDefaultWidth = 370;
constexpr int kDefaultHeight = 230;
} // namespace

CDlgWindow::CDlgWindow(CPopupWnd* pParent, const WCHAR* pszCaption, CResModule* pResModule,
                       int nWidth, int nHeight, DWORD dwStyleFlags)
    : CPopupWnd(pParent, nullptr, pszCaption, TRUE), m_strDlgCaption(pszCaption ? pszCaption : u""),
      m_pResModule(pResModule), m_dwStyleFlags(dwStyleFlags)
{
    m_rcWnd = CenterOnDesktop(nWidth, nHeight);
}

CDlgWindow::~CDlgWindow()
{
    // The module is only forgotten, not deleted: the dialog does not own it.
    m_pResModule = nullptr;
    m_dwStyleFlags = 0;
}

RECT CDlgWindow::CenterIn(const RECT& desktop, int nWidth, int nHeight)
{
    // On a 1920 by 1080 desktop, sizes of 0 give 370 by 230: left 775, right 1145, top 425, bottom
    // 655.
    const int width = nWidth ? nWidth : kDefaultWidth;
    const int height = nHeight ? nHeight : kDefaultHeight;
    RECT rect;
    rect.left = ((desktop.right - desktop.left) - width) / 2;
    rect.right = rect.left + width;
    rect.top = ((desktop.bottom - desktop.top) - height) / 2;
    rect.bottom = rect.top + height;
    return rect;
}

RECT CDlgWindow::CenterOnDesktop(int nWidth, int nHeight)
{
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    return CenterIn(desktop, nWidth, nHeight);
}

bool CDlgWindow::ClosingEndsProgram() const
{
    return false;
}

void CDlgWindow::OnEscape()
{
    // Nothing while the window offers no close (no Close command, or a
    // greyed one: work it must finish first).
    HMENU menu =
        (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_SYSMENU) ? GetSystemMenu(m_hWnd, FALSE) : nullptr;
    // For a missing item GetMenuState returns -1, which has both bits set, so an absent Close is
    // refused just like a greyed one.
    if (menu && !(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)))
    {
        PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void CDlgWindow::FocusFirstControl()
{
    HWND first = GetDefaultPushButton(m_hWnd);
    if (!first)
    {
        // A null start makes this return the first tab stop.
        first = GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
    }
    if (first)
    {
        SetFocus(first);
    }
}

BOOL CDlgWindow::OnInitWnd()
{
    CPopupWnd::SetCovered(m_pParent, TRUE);
    SetWindowTextW(m_hWnd, m_strDlgCaption.c_str());
    return TRUE;
}

void CDlgWindow::OnUninitWnd()
{
    CPopupWnd::SetCovered(m_pParent, FALSE);
}

bool CDlgWindow::OnCtrlEvent(DWORD dwEventId, DWORD_PTR)
{
    switch (dwEventId)
    {
    case kEventClose:
        EndDialog(0);
        return true;
    case kEventMaximizeRestore:
    {
        WINDOWPLACEMENT placement;
        if (m_bSizable && GetWindowPlacement(m_hWnd, &placement))
        {
            ShowWindow(m_hWnd,
                       placement.showCmd == SW_SHOWMAXIMIZED ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
        }
        // Taken as handled even when the window is not sizable and nothing happened.
        return true;
    }
    case kEventMinimize:
        ShowWindow(m_hWnd, SW_SHOWMINIMIZED);
        return true;
    default:
        return false;
    }
}

void CDlgWindow::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    // One shared type bit is enough. The handle test matters because PostMessageW with a null
    // window posts to the calling thread's queue.
    if ((m_dwTypeMask & dwType) && dwState == kWndStateCloseRequested && m_hWnd)
    {
        CloseOpenBox();
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}

void CDlgWindow::CloseOpenBox()
{
    // Read once, so the handle tested is the handle posted to even if another thread exchanges it
    // meanwhile.
    if (const HWND box = m_hOpenBox.load())
    {
        PostMessageW(box, WM_CLOSE, 0, 0);
    }
}

void CDlgWindow::OnSessionEnd()
{
    // Passes through the type mask too, so a subclass that drops the dialog bit would not close
    // here.
    OnWndNotify(enumWndType_Dialog, kWndStateCloseRequested, 0);
}

CBaseControl* CDlgWindow::AddControl(const CtrlDesc* pDesc)
{
    if (!pDesc)
    {
        return nullptr;
    }
    return CreateControl(pDesc->nType, pDesc->pParams, pDesc->pBindings, pDesc->dwFlags,
                         pDesc->nRightDistance, pDesc->nBottomDistance, m_pResModule, nullptr);
}

bool CDlgWindow::SetCaptionFromRes(UINT nId)
{
    if (const std::optional<std::u16string> text = LoadWholeString(m_pResModule, nId))
    {
        SetWindowTextW(m_hWnd, text->c_str());
    }
    // True even when no text was found; the caption then stays as it was.
    return true;
}

int CDlgWindow::LoadResString(UINT nId, WCHAR* pBuffer, int nCapacity)
{
    if (!m_pResModule)
    {
        return 0;
    }
    // One more for the terminator: a text of 9 characters needs a buffer of 10.
    int needed = m_pResModule->GetStringLength(nId) + 1;
    if (needed > nCapacity)
    {
        return 0;
    }
    return m_pResModule->LoadString(nId, pBuffer, nCapacity) ? needed : 0;
}

bool CDlgWindow::EnableCloseItem(HWND hWnd, BOOL bEnable)
{
    // These are the bits OnEscape tests, so disabling the item turns Escape off as well.
    EnableMenuItem(GetSystemMenu(hWnd, FALSE), SC_CLOSE,
                   MF_BYCOMMAND | (bEnable ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
    return true;
}

std::u16string LoadResWString(UINT nId, CResModule* pResModule)
{
    constexpr int kCapacity = 256;
    // A length of 254 passes, since 255 is below 256; 255 gives an empty string, not a shortened
    // one.
    if (!pResModule || pResModule->GetStringLength(nId) + 1 >= kCapacity)
    {
        return {};
    }
    WCHAR buffer[kCapacity] = {};
    return pResModule->LoadString(nId, buffer, kCapacity) ? std::u16string(buffer)
                                                          : std::u16string();
}
