/*
 * Lets the user pick the phone's volume to work with and moves the program to that volume's
 * profile. OnInitWnd turns the plain message box into a window with a taskbar button and adds two
 * radio buttons, where a volume the phone lacks is greyed out. OK comes through OnCtrlEvent, which
 * applies the choice before the base class handles the event. The opener reads the outcome from
 * the object after its loop. The button records are shared by the whole file and get their x at
 * each opening with two volumes.
 */
#include "app/windows/status/CMultipeStorageWindow.h"

#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
constexpr UINT kCaption = 286;
constexpr UINT kMessage = 559;
constexpr DWORD kRadioKind = 1;
constexpr int kMargin = 16;
constexpr int kMessageHeight = 70;
constexpr WPARAM kIconSmall = 0;
constexpr WPARAM kIconBig = 1;

// Not const, since OnInitWnd writes x before it creates the buttons. The rows start at 93 and 118,
// which leaves 5 between two buttons 20 high.
ButtonCreateParams g_internalRecord{281, kRadioKind, 0, 93, 200, 20, 0};
ButtonCreateParams g_removableRecord{282, kRadioKind, 0, 118, 200, 20, 0};
} // namespace

CMultipeStorageWindow::CMultipeStorageWindow(const MsgBoxParams* pParams)
    : CMsgBoxWnd(pParams, kCaption, kMessage)
{
    // A request to close every window (the session's end) reaches it by
    // the type it registers.
    m_dwTypeMask |= enumWndType_MultipleStorage;
    static_cast<void>(CWndMgt::GetInstance()->Register(this, enumWndType_MultipleStorage));
    // The two choices lie under the message.
    m_bFitsShortMessage = false;
}

CMultipeStorageWindow::~CMultipeStorageWindow()
{
    CWndMgt::GetInstance()->Unregister(enumWndType_MultipleStorage);
}

BOOL CMultipeStorageWindow::OnInitWnd()
{
    CMsgBoxWnd::OnInitWnd();
    HICON icon = m_pResModule ? m_pResModule->LoadIcon(101, 16, 16) : nullptr;
    // Ends the set-up with both button pointers still null and both present flags false.
    if (!icon)
    {
        return FALSE;
    }
    SendMessageW(m_hWnd, WM_SETICON, kIconBig, reinterpret_cast<LPARAM>(icon));
    SendMessageW(m_hWnd, WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(icon));
    const LONG style = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, (style & ~WS_EX_TOOLWINDOW) | WS_EX_APPWINDOW);

    // The message is the box's second control, after its button panel.
    if (const CtrlRecord* message = GetCtrlRecord(1); message && message->pCtrl)
    {
        RECT rect{};
        if (GetWindowRect(message->pCtrl->GetSafeHwnd(), &rect))
        {
            const INT size[2] = {rect.right - rect.left, kMessageHeight};
            static_cast<void>(message->pCtrl->SetProperty(enumStaticProp_Size, size, 0));
        }
    }

    IDeviceMgtLink* devices = GetDeviceMgtLink();
    // Without two volumes this stays a plain message box: no buttons, and with both present flags
    // false ApplyChoice changes nothing.
    if (!devices || !devices->GetIsSupportedDualVolumes())
    {
        return TRUE;
    }
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    m_bInternalPresent = device && device->GetInternalDrive();
    m_bRemovablePresent = device && device->GetExternalDrive();
    if (CProfileMgt* profiles = CProfileMgt::GetInstance())
    {
        m_bCurrentIsInternal = profiles->GetCurrentVolumeType() == 1;
    }
    // Centres a button 200 wide in the width left between the margins: a window 400 wide gives
    // (400 - 32 - 200) / 2 = 84.
    const int x = (m_rcWnd.right - m_rcWnd.left - 2 * kMargin - 200) / 2;
    g_internalRecord.x = x;
    g_removableRecord.x = x;
    m_pInternal = CreateControl(enumCtrlType_Button, &g_internalRecord, nullptr, 0, 0, 0,
                                m_pResModule, nullptr);
    m_pRemovable = CreateControl(enumCtrlType_Button, &g_removableRecord, nullptr, 0, 0, 0,
                                 m_pResModule, nullptr);
    const COLORREF white = 0xFFFFFF;
    for (CBaseControl* button : {m_pInternal, m_pRemovable})
    {
        if (button)
        {
            static_cast<void>(button->SetProperty(enumButtonProp_BkColor, &white, 0));
            static_cast<void>(
                button->SetProperty(enumButtonProp_Font, &g_lfRegular12[g_nFontIndex], 0));
        }
    }
    EnableCtrl(m_pInternal, m_bInternalPresent);
    EnableCtrl(m_pRemovable, m_bRemovablePresent);
    // Checks the volume in use if the phone has it. With only the internal one present, that one
    // is checked whatever is in use; with only the card present while the internal one is in use,
    // neither is checked and OK changes nothing. With neither present the internal button is
    // checked but disabled, and ApplyChoice passes over it.
    CBaseControl* checked = nullptr;
    if (m_bInternalPresent && m_bCurrentIsInternal)
    {
        checked = m_pInternal;
    }
    else if (!m_bRemovablePresent)
    {
        checked = m_pInternal;
    }
    else if (!m_bCurrentIsInternal)
    {
        checked = m_pRemovable;
    }
    if (checked)
    {
        const DWORD on = 1;
        static_cast<void>(checked->SetProperty(enumButtonProp_Check, &on, 0));
    }
    return TRUE;
}

void CMultipeStorageWindow::ApplyChoice()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!CurrentDevice() || !profiles)
    {
        return;
    }
    auto checked = [](CBaseControl* button)
    {
        DWORD state = 0;
        return button && button->GetProperty(enumButtonProp_Check, &state, 0) == 0 && state == 1;
    };
    if (m_bInternalPresent && checked(m_pInternal))
    {
        // The profile is asked for even when this volume is already in use, but only a successful
        // move from the other volume counts as switched.
        const bool switched = profiles->SwitchProfile(true);
        m_nChosenVolume = 1;
        m_bSwitched = switched && !m_bCurrentIsInternal;
    }
    else if (m_bRemovablePresent && checked(m_pRemovable))
    {
        const bool switched = profiles->SwitchProfile(false);
        m_nChosenVolume = 0;
        m_bSwitched = switched && m_bCurrentIsInternal;
    }
}

bool CMultipeStorageWindow::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    if (dwEventId == kEventMsgBoxOk)
    {
        ApplyChoice();
    }
    return CMsgBoxWnd::OnCtrlEvent(dwEventId, dwValue);
}
