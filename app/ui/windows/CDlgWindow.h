#pragma once

// The base of every feature window and of the message box: a fixed-size
// window centred on the desktop, with a caption string, the resource
// module its controls take texts and images from, and a window-type mask
// for the window registry. A registry request to close a window of its
// type makes it post itself WM_CLOSE, and closes first the message box
// open over it (its answer Cancel), so that a question never outlives the
// window that asks it. While it is open it covers its parent window. Events 1, 2 and 3 are the
// caption buttons: close, maximize or restore, minimize.

#include "app/ui/windows/CPopupWnd.h"

#include <atomic>
#include <string>

// The first six arguments of CPopupWnd::CreateControl.
struct CtrlDesc
{
    INT nType;
    const CtrlCreateParams* pParams;
    const NotifyBinding* pBindings;
    DWORD dwFlags;
    INT nRightDistance;
    INT nBottomDistance;
};

constexpr DWORD kEventClose = 1;
constexpr DWORD kEventMaximizeRestore = 2;
constexpr DWORD kEventMinimize = 3;

class CDlgWindow : public CPopupWnd
{
public:
    CDlgWindow(CPopupWnd* pParent, const WCHAR* pszCaption, CResModule* pResModule, int nWidth,
               int nHeight, DWORD dwStyleFlags);
    ~CDlgWindow() override;

    // The outer rectangle of a window of the size centred on the desktop
    // (0 means 370 wide or 230 high).
    static RECT CenterOnDesktop(int nWidth, int nHeight);
    static RECT CenterIn(const RECT& desktop, int nWidth, int nHeight);

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;
    // The session's end closes a dialog as the registry's request to close
    // every dialog does (no question asked, work cancelled).
    void OnSessionEnd() override;

    CBaseControl* AddControl(const CtrlDesc* pDesc);
    bool SetCaptionFromRes(UINT nId);
    // The characters needed (with the terminator) when the text fits, else 0.
    int LoadResString(UINT nId, WCHAR* pBuffer, int nCapacity);
    static bool EnableCloseItem(HWND hWnd, BOOL bEnable);

    DWORD GetTypeMask() const { return m_dwTypeMask; }
    CResModule* GetResModule() const { return m_pResModule; }

    // The message box shown over this dialog names itself while it is open
    // (null once it has gone); the one it was shown over comes back.
    HWND ExchangeOpenBox(HWND hBox) { return m_hOpenBox.exchange(hBox); }

protected:
    // Closing a dialog ends the dialog, never the program (a message box
    // shown before the main window has no owner).
    bool ClosingEndsProgram() const override;
    // Escape closes a dialog as its frame's close button does, and does
    // nothing while that close is not offered.
    void OnEscape() override;
    // A dialog opens with the focus on its default button (the one Return
    // presses), else on its first control in Tab's order, as a person
    // expects Space and the focus mark to be there.
    void FocusFirstControl() override;
    // Closes the message box open over the dialog, as its Cancel; from any
    // thread (the registry asks on the thread that closes windows).
    void CloseOpenBox();

    std::u16string m_strDlgCaption;
    CResModule* m_pResModule;
    DWORD m_dwStyleFlags;
    DWORD m_dwTypeMask = enumWndType_Dialog;

private:
    std::atomic<HWND> m_hOpenBox{nullptr};
};

// The text of the id, or empty for no module or a text of 255 characters or more.
std::u16string LoadResWString(UINT nId, CResModule* pResModule);
