// The wizard's device pages: register the phone with the account or let
// it replace one of the account's devices, set up the phone's Wi-Fi, and
// finish.

#include "app/ui/controls/CNButton.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/fitness/WizardPages.h"
#include "platform/base/format.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
using K = PageCtrlSpec;

constexpr UINT kTextNotReplaced = 3903;
constexpr int kReplaceWorker = 2;
constexpr int kAddWorker = 3;
constexpr int kPageScanWorker = 4;
constexpr int kPageConnectWorker = 5;

// The last field is the event OnCtrlEvent receives. The grid has 0 because OnInitWnd binds its
// notifications one by one.
constexpr PageCtrlSpec kReplaceCtrls[] = {
    {K::Grid, 0, 55, 375, 440, 110, 0},
    {K::Title, 591, 36, 55, 700, 45, 0},
    {K::Text, 649, 36, 130, 400, 30, 0},
    {K::Secondary, 650, 36, 170, 600, 80, 0},
    {K::Option, 727, 36, 245, 400, 20, kEventReplaceAdd},
    {K::Secondary, 653, 55, 268, 500, 40, 0},
    {K::Option, 654, 36, 303, 450, 20, kEventReplaceReplace},
    {K::Secondary, 655, 55, 325, 450, 50, 0},
    {K::Button, 117, 509, 525, 115, 25, kEventReplaceBack},
    {K::DefaultButton, 603, 639, 525, 115, 25, kEventReplaceNext},
};
constexpr UINT kTextReplaceSummary = 650;
constexpr UINT kTextDeviceRow = 728;
// The grid is 440 wide; the column leaves two pixels of that free.
constexpr int kDeviceColumn = 438;

// The status line and the marquee lie inside the grid's area (216 to 392 down), so ShowBusy shows
// either them or the grid. The button with text 706 has no event, as this page hides it.
constexpr PageCtrlSpec kSetupCtrls[] = {
    {K::Title, 637, 36, 55, 700, 45, 0},
    // Two lines high, so that the label below it shows.
    {K::Secondary, 638, 36, 130, 500, 40, 0},
    {K::Text, 639, 36, 170, 300, 30, 0},
    {K::Grid, 0, 36, 216, 315, 176, 0},
    {K::Centred, 707, 36, 270, 304, 20, 0},
    {K::Marquee, 0, 36, 290, 315, 20, 0},
    {K::Text, 617, 37, 410, 197, 20, 0},
    {K::Password, 0, 37, 436, 197, 22, kEventSetupKeyChanged},
    {K::Button, 256, 267, 403, 85, 25, kEventSetupScan},
    {K::Button, 641, 37, 470, 85, 25, kEventSetupConnect},
    {K::Button, 706, 137, 470, 85, 25, 0},
    {K::Button, 619, 30, 525, 140, 25, kEventSetupSkip},
    {K::Button, 602, 509, 525, 115, 25, kEventSetupBack},
    {K::DefaultButton, 603, 639, 525, 115, 25, kEventSetupNext},
};
// The grid's 315 pixels less the one-pixel margin that SetUpGrid puts on either side.
constexpr int kSetupTextColumn = 313;

constexpr PageCtrlSpec kFinishCtrls[] = {
    {K::Title, 647, 36, 55, 700, 45, 0},
    {K::Centred, 721, 0, 275, 800, 55, 0},
    {K::CentredSecondary, 722, 0, 315, 800, 20, 0},
    {K::CentredSecondary, 723, 0, 335, 800, 20, 0},
    {K::Text, 645, 190, 360, 200, 40, 0},
    {K::Secondary, 724, 190, 400, 190, 80, 0},
    {K::Text, 643, 572, 360, 200, 40, 0},
    {K::Secondary, 725, 572, 400, 190, 80, 0},
    {K::Link, 720, 190, 465, 100, 25, kEventFinishLink},
    {K::Picture, 222, 239, 120, 300, 160, 0},
    {K::Picture, 223, 30, 365, 143, 95, 0},
    {K::Picture, 224, 405, 365, 152, 95, 0},
    {K::Button, 602, 509, 525, 115, 25, kEventFinishBack},
    {K::DefaultButton, 648, 639, 525, 115, 25, kEventFinish},
};
} // namespace

// ---- replace device

CReplaceIDWnd::CReplaceIDWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardInputPage(pParent, pResModule, enumWndType_ReplaceID, kReplaceCtrls,
                       std::size(kReplaceCtrls))
{
}

CReplaceIDWnd::~CReplaceIDWnd()
{
    JoinWorkers();
}

// The page opens with adding chosen, so the device grid starts disabled and covered until the
// replace option is checked. The rows are filled even so, ready for that switch.
BOOL CReplaceIDWnd::OnInitWnd()
{
    CWizardInputPage::OnInitWnd();
    SetChecked(Control(AddOption), true);
    CBaseControl* grid = Control(Devices);
    EnableCtrl(grid, FALSE);
    if (grid)
    {
        grid->SetCovered(TRUE);
        grid->BindNotifyEvent(2, kEventReplaceRowSelected, 0);
        grid->BindNotifyEvent(3, kEventReplaceRowUnselected, 0);
        grid->BindNotifyEvent(1, kEventReplaceRowOther, 0);
        // Notification 0 shares the Next button's event, so the grid can move the wizard on as
        // well.
        grid->BindNotifyEvent(0, kEventReplaceNext, 0);
    }
    if (Control(Hidden))
    {
        Control(Hidden)->Show(FALSE);
    }
    // The serials are joined into one text of no fixed length, so the result is cut to
    // kWizardFieldChars; a shorter text passes whole.
    SetText(Control(Explanation), platform::base::Format(ResText(kTextReplaceSummary).c_str(),
                                                         m_pClient->DeviceSerials().c_str())
                                      .substr(0, kWizardFieldChars));
    if (grid)
    {
        GridCellData column{0, 0, static_cast<ULONG_PTR>(kDeviceColumn), 0};
        static_cast<void>(grid->SetProperty(kGridInsertColumn, &column, 0));
        GridCellData all{-1, 0, 0, 0};
        static_cast<void>(grid->SetProperty(kGridDeleteRow, &all, 0));
        const std::vector<DeviceListEntry> devices = m_pClient->DeviceList();
        const std::u16string format = ResText(kTextDeviceRow);
        m_rowTexts.clear();
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            const int row = static_cast<int>(i);
            GridCellData insert{row, 0, 0, 0};
            static_cast<void>(grid->SetProperty(kGridInsertRow, &insert, 0));
            // The label is kept in m_rowTexts because pszText takes a bare pointer, and a
            // temporary would be gone by the end of the statement.
            const std::u16string& label = m_rowTexts.emplace_back(
                platform::base::Format(format.c_str(), devices[i].serial.c_str()));
            CellCtrlDesc text{};
            text.dwKind = 1;
            // Six pixels are kept free on both sides, so the text runs from 6 to 432.
            text.rect = RECT{6, 0, kDeviceColumn - 6, 22};
            text.text.pszText = label.c_str();
            text.text.clrText = 0x4D4D4D;
            text.text.clrBack = 0xFFFFFFFF;
            text.text.font = g_lfRegular12[g_nFontIndex];
            text.text.uFormat = 0x8024;
            // The trailing 1 is the item's key, the same one OnCtrlEvent uses to recolour the row.
            GridCellData add{row, 0, reinterpret_cast<ULONG_PTR>(&text), 1};
            static_cast<void>(grid->SetProperty(kGridAddControl, &add, 0));
        }
    }
    return TRUE;
}

bool CReplaceIDWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    // Recolours the text item with key 1 that OnInitWnd added; a negative row is ignored.
    auto color = [this](int row, COLORREF clr)
    {
        CellCtrlDesc change{};
        change.dwMask = kCellChangeTextColor;
        change.dwKind = 1;
        change.text.clrText = clr;
        GridCellData data{row, 0, 1, reinterpret_cast<ULONG_PTR>(&change)};
        if (Control(Devices) && row >= 0)
        {
            static_cast<void>(Control(Devices)->SetProperty(kGridChangeControl, &data, 0));
        }
    };
    switch (dwEventId)
    {
    case kEventReplaceAdd:
        // Acts only when the option is now checked, so an event from an option that has just lost
        // its mark changes nothing.
        if (IsChecked(Control(AddOption)))
        {
            EnableCtrl(Control(Devices), FALSE);
            if (Control(Devices))
            {
                Control(Devices)->SetCovered(TRUE);
            }
            EnableCtrl(Control(Next), TRUE);
        }
        return true;
    case kEventReplaceReplace:
        if (IsChecked(Control(ReplaceOption)))
        {
            EnableCtrl(Control(Devices), TRUE);
            if (Control(Devices))
            {
                Control(Devices)->SetCovered(FALSE);
            }
            // With no device to replace Next stays off, and checking the add option turns it on
            // again.
            EnableCtrl(Control(Next), m_pClient->DeviceList().empty() ? FALSE : TRUE);
        }
        return true;
    case kEventReplaceRowSelected:
        // Unselecting a row does not clear this index, so GoNext still has the last chosen row
        // when the grid drops its highlight.
        m_nSelected = RowOf(dwValue);
        color(m_nSelected, 0xFFFFFF);
        return true;
    case kEventReplaceRowUnselected:
        color(RowOf(dwValue), 0x4D4D4D);
        return true;
    case kEventReplaceRowOther:
        return true;
    case kEventReplaceNext:
        GoNext();
        return true;
    case kEventReplaceBack:
        GoBack();
        return true;
    default:
        return CQuillonWndBase::OnCtrlEvent(dwEventId, dwValue);
    }
}

// OnClose can refuse, and then the page stays open.
void CReplaceIDWnd::GoBack()
{
    if (OnClose())
    {
        EndDialog(0);
    }
}

// Hands the choice to the process page, which keeps only a bare pointer to it. A new DeviceChoice
// is therefore made only while no such page exists; otherwise the present one is updated in place,
// so the page's pointer stays good. This page owns the choice and has to outlive the other's use
// of it.
void CReplaceIDWnd::GoNext()
{
    if (!m_replacing.page)
    {
        m_pChoice = std::make_unique<DeviceChoice>();
    }
    m_pChoice->bReplace = IsChecked(Control(ReplaceOption)) ? 1 : 0;
    m_pChoice->nDeviceIndex = m_nSelected;
    OpenPage(
        m_replacing, [this] { return new CReplaceIDProcessWnd(m_pParent, m_pResModule); }, this,
        true, m_pChoice.get());
}

CReplaceIDProcessWnd::CReplaceIDProcessWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardProgressPage(pParent, pResModule, enumWndType_ReplaceIDProcess, 742)
{
}

// Joined in this destructor so that no worker started by the page is still running when its
// members go.
CReplaceIDProcessWnd::~CReplaceIDProcessWnd()
{
    JoinWorkers();
}

// The status id is changed before the base call so that the base sees the replace text; without a
// choice, or when adding, the constructor's 742 stays.
BOOL CReplaceIDProcessWnd::OnInitWnd()
{
    if (m_pChoice && m_pChoice->bReplace == 1)
    {
        m_nStatusId = 747;
    }
    return CWizardProgressPage::OnInitWnd();
}

// Receiving the choice is what starts the work. The worker gets copies of the client pointer and
// the index, so it needs neither the page nor the DeviceChoice, and a later change to the choice
// cannot reach a running call.
void CReplaceIDProcessWnd::SetPageData(void* pData)
{
    m_pChoice = static_cast<DeviceChoice*>(pData);
    if (!m_pChoice)
    {
        return;
    }
    CQuillonWrapper* client = m_pClient;
    if (m_pChoice->bReplace == 1)
    {
        const std::int32_t index = m_pChoice->nDeviceIndex;
        StartWorker(
            kReplaceWorker,
            [client, index]
            {
                // No chosen row counts as a failure: 1 is not 0, so OnUserMessage shows the error
                // and the client is never called.
                const std::int32_t result =
                    index < 0 ? 1 : client->ReplaceDevice(static_cast<std::size_t>(index));
                return WorkerResult{WM_QUILLON_REPLACE_RESULT, static_cast<WPARAM>(result), 0};
            });
    }
    else
    {
        // Adding posts a message of its own, which lets OnUserMessage pick the matching failure
        // text.
        StartWorker(kAddWorker,
                    [client] {
                        return WorkerResult{WM_QUILLON_ADD_RESULT,
                                            static_cast<WPARAM>(client->AddDevice()), 0};
                    });
    }
}

void CReplaceIDProcessWnd::GoNext()
{
    OpenPage(
        m_wifi, [this] { return new CSetupWiFiWnd(m_pParent, m_pResModule); }, this, false,
        nullptr);
}

// Runs when a worker has finished: 0 goes on to the Wi-Fi page, anything else shows a failure
// text. False means the message was not one of this page's two.
bool CReplaceIDProcessWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_QUILLON_REPLACE_RESULT && message != WM_QUILLON_ADD_RESULT)
    {
        return false;
    }
    if (wParam == 0)
    {
        GoNext();
    }
    else
    {
        ShowAddFailure(message == WM_QUILLON_REPLACE_RESULT ? kTextNotReplaced
                                                            : kWizardTextNotAdded);
    }
    return true;
}

// ---- Wi-Fi set-up and finish

CSetupWiFiWnd::CSetupWiFiWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardInputPage(pParent, pResModule, enumWndType_SetupWiFi, kSetupCtrls,
                       std::size(kSetupCtrls)),
      m_list(pResModule, m_pClient, kSetupTextColumn)
{
}

// The order matters: a scan or connect still running works on the client, so its list may be
// cleared only after the join.
CSetupWiFiWnd::~CSetupWiFiWnd()
{
    JoinWorkers();
    m_pClient->ClearWifiList();
}

// The controls exist only after the base call, and m_list needs them before SetUpGrid, which does
// nothing without a grid. The page then goes straight into its first scan, so the user never has
// to ask for one.
BOOL CSetupWiFiWnd::OnInitWnd()
{
    CWizardInputPage::OnInitWnd();
    if (CBaseControl* grid = Control(List))
    {
        grid->BindNotifyEvent(2, kEventSetupRowSelected, 0);
        grid->BindNotifyEvent(3, kEventSetupRowUnselected, 0);
        grid->BindNotifyEvent(1, kEventSetupRowOther, 0);
    }
    m_list.SetCtrls({Control(List), Control(KeyLabel), Control(Key), Control(Connect), nullptr});
    m_list.SetUpGrid();
    if (Control(List))
    {
        Control(List)->Show(FALSE);
    }
    if (Control(Delete))
    {
        Control(Delete)->Show(FALSE);
    }
    // None of SetUiState's states touches Back, so it stays off when a scan or connect ends.
    EnableCtrl(Control(Back), FALSE);
    SetUiState(0, false);
    StartScan();
    return TRUE;
}

// The list and the busy pair share the same place, so exactly one of them is shown.
void CSetupWiFiWnd::ShowBusy(bool bBusy)
{
    if (Control(List))
    {
        Control(List)->Show(bBusy ? FALSE : TRUE);
    }
    for (std::size_t busy : {std::size_t{Busy}, std::size_t{Status}})
    {
        if (Control(busy))
        {
            Control(busy)->Show(bBusy ? TRUE : FALSE);
        }
    }
}

// Switches the buttons for a phase of the work. States 0 and 1 treat the controls alike, 1
// including Next; 2 is a connect and 3 the end of a scan. In 2 and 3 Next and Skip exclude each
// other: with Wi-Fi configured Next is on and Skip off, otherwise the reverse. Closing the page
// follows bEnable in every state, so it is barred while a worker runs.
void CSetupWiFiWnd::SetUiState(int nState, bool bEnable)
{
    const BOOL on = bEnable ? TRUE : FALSE;
    const BOOL configured = m_pClient->IsWifiConfigured() ? TRUE : FALSE;
    switch (nState)
    {
    case 0:
    case 1:
        for (std::size_t ctrl : {std::size_t{Connect}, std::size_t{KeyLabel}, std::size_t{Key},
                                 std::size_t{Refresh}, std::size_t{Skip}})
        {
            EnableCtrl(Control(ctrl), on);
        }
        if (nState == 1)
        {
            EnableCtrl(Control(Next), on);
        }
        break;
    case 2:
        // Disabling means the connect is starting, so the busy display is the opposite of bEnable.
        ShowBusy(!bEnable);
        for (std::size_t ctrl :
             {std::size_t{Connect}, std::size_t{KeyLabel}, std::size_t{Key}, std::size_t{Refresh}})
        {
            EnableCtrl(Control(ctrl), on);
        }
        // While the connect runs both ways forward are off, whatever the client says about its
        // configuration.
        EnableCtrl(Control(Next), bEnable ? configured : FALSE);
        EnableCtrl(Control(Skip), bEnable ? !configured : FALSE);
        break;
    case 3:
    {
        // The scan's end calls this with bEnable true: found networks turn the connect controls
        // on, an empty list turns them off. Refresh stays on either way, so the user can scan
        // again.
        const BOOL rows = m_pClient->WifiNetworks().empty() ? !on : on;
        for (std::size_t ctrl : {std::size_t{Connect}, std::size_t{KeyLabel}, std::size_t{Key}})
        {
            EnableCtrl(Control(ctrl), rows);
        }
        EnableCtrl(Control(Next), configured);
        EnableCtrl(Control(Skip), !configured);
        EnableCtrl(Control(Refresh), on);
        break;
    }
    default:
        break;
    }
    EnableClose(bEnable);
}

// The status line also serves the connect, so its text is set again for every scan. The worker
// captures the client alone and never touches the page; its result comes back as a message.
void CSetupWiFiWnd::StartScan()
{
    ++m_nScans;
    SetText(Control(Status), ResText(707));
    ShowBusy(true);
    SetUiState(1, false);
    CQuillonWrapper* client = m_pClient;
    StartWorker(kPageScanWorker, [client] { return CWifiNetworkList::Scan(client); });
}

void CSetupWiFiWnd::StartConnect()
{
    // Connect before any row was chosen has no network to use.
    if (m_list.Selected() < 0)
    {
        return;
    }
    SetText(Control(Status), ResText(742));
    SetUiState(2, false);
    // The key is taken here, on the user-interface thread, because it reads and empties the field.
    // The worker gets just the row and finds the key in the client's record.
    const int row = m_list.TakeKey();
    CQuillonWrapper* client = m_pClient;
    StartWorker(kPageConnectWorker,
                [client, row] { return CWifiNetworkList::Connect(client, row); });
}

// SetUiState comes first because it turns Connect and the key on without looking at the network;
// MarkConnected then narrows them to what the row allows. The key is dropped before the result is
// looked at, so it goes after a failure too.
void CSetupWiFiWnd::OnConnectResult(std::int32_t nResult)
{
    SetUiState(2, true);
    const int row = m_list.Selected();
    m_list.ForgetKey(row);
    if (nResult == 0)
    {
        if (row >= 0)
        {
            m_list.MarkConnected(row, true);
            EnableCtrl(Control(Connect), FALSE);
            m_nConnectedRow = row;
        }
        return;
    }
    // The row still fits the list, since Refresh was off during the connect and no scan could
    // replace it.
    if (row >= 0)
    {
        ShowConnectError(nResult, m_list.Networks()[static_cast<std::size_t>(row)].ssid);
    }
}

bool CSetupWiFiWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventSetupBack:
        GoBack();
        return true;
    // Both buttons lead to the finish page; they differ only in when SetUiState enables them.
    case kEventSetupNext:
    case kEventSetupSkip:
        GoNext();
        return true;
    case kEventSetupScan:
        StartScan();
        return true;
    case kEventSetupConnect:
        StartConnect();
        return true;
    // The first call paints the row, the second makes it the chosen network that Connect will use.
    case kEventSetupRowSelected:
        m_list.SetRowSelected(RowOf(dwValue), true);
        m_list.UpdateKeyControls(RowOf(dwValue));
        return true;
    case kEventSetupRowUnselected:
        // Only the look changes; the network stays chosen until another row is selected or the
        // list is filled again.
        m_list.SetRowSelected(RowOf(dwValue), false);
        return true;
    case kEventSetupRowOther:
        return true;
    case kEventSetupKeyChanged:
        if (m_list.HasNetworks())
        {
            m_list.OnKeyChanged();
        }
        return true;
    default:
        return CQuillonWndBase::OnCtrlEvent(dwEventId, dwValue);
    }
}

bool CSetupWiFiWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_QUILLON_WIFI_SCAN_RESULT:
        // Fill comes after SetUiState, which knows only whether there are rows. Should selecting
        // the first row raise the grid's event, UpdateKeyControls then has the last word on
        // Connect and the key.
        ShowBusy(false);
        SetUiState(3, true);
        // Row numbers of the previous scan mean nothing in the new list.
        m_nConnectedRow = -1;
        m_list.Fill();
        return true;
    case WM_QUILLON_WIFI_CONNECT_RESULT:
        // The cast to 32 bits brings back the negative results that Connect widened into WPARAM,
        // such as -1.
        OnConnectResult(static_cast<std::int32_t>(wParam));
        return true;
    default:
        return false;
    }
}

void CSetupWiFiWnd::GoNext()
{
    OpenPage(
        m_finish, [this] { return new CSetupFinishWnd(m_pParent, m_pResModule); }, this, false,
        nullptr);
}

CSetupFinishWnd::CSetupFinishWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardInputPage(pParent, pResModule, 0, kFinishCtrls, std::size(kFinishCtrls))
{
}

bool CSetupFinishWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventFinish:
        GoNext();
        return true;
    case kEventFinishBack:
        GoBack();
        return true;
    case kEventFinishLink:
        OpenStridexSite(m_hWnd);
        return true;
    default:
        return CQuillonWndBase::OnCtrlEvent(dwEventId, dwValue);
    }
}

// There is no page after this one, so going on ends the dialog, provided OnClose agrees.
void CSetupFinishWnd::GoNext()
{
    if (OnClose())
    {
        EndDialog(0);
    }
}
