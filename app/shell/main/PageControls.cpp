// The page controller's control tables and their making: the frame (the
// navigation list, the five tab controls, the device and Sync panels with
// the Sync button) row by row, every control kept in its slot.

#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/MainMenu.h"
#include "app/shell/main/PageController.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNTabCtrl.h"
#include "app/ui/windows/CPopupWnd.h"

namespace
{
// The main window's own event of the menu button.
constexpr DWORD kEventMenuButton = 0x5107;

constexpr TabCtrlCreateParams<2> kMediaTab{{256, 8, 401, 380, 2}, {241, 242}};
constexpr TabCtrlCreateParams<1> kContactsTab{{256, 8, 401, 380, 1}, {717}};
constexpr PanelCreateParams kDevicePanel{2, 0x999694, 0x858280, 0, 388, 495, 137, 0};
constexpr PanelCreateParams kSyncPanel{2, 0xC0BEBC, 0x999694, 497, 388, 157, 137, 0};
constexpr PanelCreateParams kSeparator{5, 0x696969, 0xFFFFFF, 495, 388, 2, 137, 0};
constexpr ButtonCreateParams kSyncButton{105, 0, 27, 56, 104, 25, 0};
// The menu opens below its button in the Sync panel.
constexpr ButtonCreateParams kMenuButton{3910, 0, 27, 90, 104, 25, 0};
constexpr NotifyBinding kSyncBinding[] = {{0, enumMenuCmd_Sync}, {0, 0}};
constexpr NotifyBinding kMenuBinding[] = {{0, kEventMenuButton}, {0, 0}};
// Notification 1 a row's check box, 2 a row selected, 3 a row left.
constexpr NotifyBinding kNavigationBinding[] = {{1, enumPageEvent_RowChecked},
                                                {2, enumPageEvent_RowSelected},
                                                {3, enumPageEvent_RowLeft},
                                                {0, 0}};
constexpr INT kNavigationRowHeight = 76;
constexpr ComplexCtrlCreateParams kNavigation{0, 8, 256, 380, 35, kNavigationRowHeight};

// The table flags of a control.
constexpr DWORD kHidden = 0x1;
constexpr DWORD kTabBorder = 0x2;
// In a panel: the Sync panel (kInSyncPanel) instead of the window.
constexpr DWORD kInSyncPanel = 0x4;

struct ControlRow
{
    CBaseControl* PageControls::*slot;
    INT type;
    const void* params;
    const NotifyBinding* bindings;
    DWORD flags;
};

// In this order: the navigation list comes last of the frame, once the
// controls its first row shows exist.
constexpr ControlRow kFrame[] = {
    {&PageControls::pMusicTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pVideoTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pPhotoTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pPodcastTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pContactsTab, enumCtrlType_TabCtrl, &kContactsTab, nullptr,
     kHidden | kTabBorder},
    {&PageControls::pDevicePanel, enumCtrlType_Panel, &kDevicePanel, nullptr, 0},
    {&PageControls::pSyncPanel, enumCtrlType_Panel, &kSyncPanel, nullptr, 0},
    {&PageControls::pSeparator, enumCtrlType_Panel, &kSeparator, nullptr, 0},
    {&PageControls::pSyncButton, enumCtrlType_Button, &kSyncButton, kSyncBinding, kInSyncPanel},
    {&PageControls::pMenuButton, enumCtrlType_Button, &kMenuButton, kMenuBinding, kInSyncPanel},
    {&PageControls::pNavigation, enumCtrlType_Grid, &kNavigation, kNavigationBinding, 0},
};

// The frames of the tabs' items on each page's tab control: tab 0, tab 1.
struct TabFrames
{
    CBaseControl* PageControls::*tab;
    RECT frames[2]; // x, y, width, height; a zero width: no such tab
};
constexpr TabFrames kTabFrames[] = {
    {&PageControls::pMusicTab, {{26, 52, 346, 256}, {26, 52, 346, 282}}},
    {&PageControls::pPhotoTab, {{26, 77, 346, 270}, {26, 52, 346, 282}}},
    {&PageControls::pVideoTab, {{26, 77, 346, 256}, {26, 52, 346, 282}}},
    {&PageControls::pPodcastTab, {{26, 52, 346, 287}, {26, 52, 346, 287}}},
    {&PageControls::pContactsTab, {{26, 94, 346, 250}, {0, 0, 0, 0}}},
};
constexpr COLORREF kTabBorderColor = 0xA0A0A0;
} // namespace

bool CPageController::BuildControls()
{
    if (m_pOwner == nullptr)
    {
        return false;
    }
    for (const ControlRow& row : kFrame)
    {
        HWND parent = (row.flags & kInSyncPanel) != 0 && m_ctrls.pSyncPanel != nullptr
                          ? m_ctrls.pSyncPanel->GetSafeHwnd()
                          : nullptr;
        CBaseControl* control = m_pOwner->CreateControl(row.type, row.params, row.bindings, 0, 0, 0,
                                                        m_pResModule, parent);
        m_ctrls.*row.slot = control;
        if (control == nullptr)
        {
            continue;
        }
        if ((row.flags & kTabBorder) != 0)
        {
            const TabBorderPenValue pen{1, kTabBorderColor};
            static_cast<void>(control->SetProperty(enumTabCtrlProp_BorderPen, &pen, 0));
        }
        if ((row.flags & kHidden) != 0)
        {
            control->Show(FALSE);
        }
        if (&(m_ctrls.*row.slot) == &m_ctrls.pNavigation)
        {
            StyleNavigationList();
            FillNavigationList();
            SelectStartRow();
        }
    }
    for (const TabFrames& tab : kTabFrames)
    {
        CBaseControl* control = m_ctrls.*tab.tab;
        for (DWORD item = 0; control != nullptr && item < 2; ++item)
        {
            const RECT& frame = tab.frames[item];
            if (frame.right == 0)
            {
                continue;
            }
            const TabPageFrameValue value{item,         frame.left, frame.top, frame.right,
                                          frame.bottom, 0,          0};
            static_cast<void>(control->SetProperty(enumTabCtrlProp_PageFrame, &value, 0));
        }
    }
    // Nothing to sync until a phone is there.
    if (!CDeviceMgt::GetInstance()->HasCurrentDevice() && m_ctrls.pSyncButton != nullptr)
    {
        m_ctrls.pSyncButton->Enable(FALSE);
    }
    return true;
}
