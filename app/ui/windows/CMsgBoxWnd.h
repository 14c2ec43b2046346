#pragma once

// The program's own message box: a white box with an optional icon, the
// message, an optional underlined link and a bottom panel with OK, Cancel
// or both. Shown modal; its result is 1 for OK and 2 for Cancel or close.
// The box takes the height its message needs: taller than asked for a
// message longer than its place, shorter (never below the icon's height)
// for one that leaves the place half empty.
// The link opens only web addresses (http and https), handed to the
// desktop's opener without a shell.

#include "app/ui/windows/CDlgWindow.h"

#include <string>

struct MsgBoxParams
{
    HWND hOwner;
    CResModule* pResModule;
    DWORD dwButtons; // 0 OK, 1 Cancel, 2 OK and Cancel, other: none
    DWORD dwStyleFlags;
    INT nWidth;
    INT nHeight;
    DWORD dwIcon; // 0 none, 1 image 136, 2 image 135
    DWORD bShowLink;
    DWORD dwLinkTextId;
    const WCHAR* pszLinkTarget;
    COLORREF clrLink;
    DWORD dwLinkStyle;
};

// Writes the defaults of fields 2 to 11; a null pointer comes back as it is.
MsgBoxParams* InitMsgBoxParams(MsgBoxParams* pParams);

// The box's buttons as every box lays them out: a constructor puts the
// defaults back, and a caller may change them before Show for that box.
struct MsgBoxButton
{
    DWORD dwTextId;
    INT nWidth;
    INT nHeight;
};
struct MsgBoxButtonTemplate
{
    MsgBoxButton ok;
    MsgBoxButton cancel;
    // The button Return presses when none has the focus: 1 OK (the
    // default), 2 Cancel (a box whose OK would delete something).
    DWORD dwDefaultResult;
};
extern MsgBoxButtonTemplate g_MsgBoxButtonTemplate;

constexpr DWORD kEventMsgBoxOk = 770;
constexpr DWORD kEventMsgBoxCancel = 771;
constexpr DWORD kEventMsgBoxLink = 772;

class CMsgBoxWnd : public CDlgWindow
{
public:
    CMsgBoxWnd(const MsgBoxParams* pParams, const WCHAR* pszCaption, const WCHAR* pszMessage);
    CMsgBoxWnd(const MsgBoxParams* pParams, UINT nCaptionId, UINT nMessageId);

    INT_PTR ShowModal();
    DWORD GetResult() const { return m_dwResult; }

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;

    // Whether the link target is one the box hands to the opener.
    static bool IsOpenableLink(const std::u16string& target);

protected:
    // A box that lays more controls under its message keeps the height it
    // was given when its message is shorter.
    bool m_bFitsShortMessage = true;
    // Closing the box is its Cancel: it ends the box, never the program.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The box is modal over the window that asks (the description's owner,
    // when it names a window); the window under it takes no click meanwhile,
    // and its close waits for the box's.
    HWND ModalOwner() const override;

private:
    MsgBoxParams m_params;
    std::u16string m_strMessage;
    std::u16string m_strLoadedCaption;
    bool m_bHasLoadedCaption = false;
    CBaseControl* m_pPanel = nullptr;
    CBaseControl* m_pMessage = nullptr;
    CBaseControl* m_pLink = nullptr;
    CBaseControl* m_pIcon = nullptr;
    CBaseControl* m_pOk = nullptr;
    CBaseControl* m_pCancel = nullptr;
    DWORD m_dwResult = 0;
    std::u16string m_strLinkTarget;
    // The dialog the box is shown over, told of the box while it is open,
    // and the box it had open before.
    CDlgWindow* m_pShownOver = nullptr;
    HWND m_hBoxBefore = nullptr;
};
