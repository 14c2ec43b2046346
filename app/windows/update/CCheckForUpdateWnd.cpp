/*
 * Keeps the user informed while a worker thread asks the update service about new program
 * versions. OnInitWnd builds the controls and then starts the worker, which publishes its client
 * under m_clientLock, runs the query, stores the results and posts WM_TSY_UPDATE_CHECKED. That
 * message is what ends the dialog, after EndCheck has joined the worker. Each way to cancel leads
 * to CancelCheck, which only asks the client to stop and never waits, so the window's thread stays
 * responsive until the message arrives.
 */
#include "app/windows/update/CCheckForUpdateWnd.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/ui/window.h"

#include <chrono>

using namespace platform::ui;

namespace
{
// CreateControl gets this table as a bare pointer without a length, so the zero pair marks its
// end.
constexpr NotifyBinding kCancelBinding[] = {{0, kEventCheckForUpdateCancel}, {0, 0}};
constexpr UINT kPicture = 177;
constexpr UINT kTextChecking = 526;
constexpr UINT kTextCancel = 117;

// Positions and widths left at 0 here depend on the client size; CreateControls fills them in
// before it makes the controls.
struct CheckRecords
{
    PanelCreateParams picture{0, 0xFFFFFF, 0xFFFFFF, 0, 16, 183, 115, 1};
    StaticCreateParams image{kPicture, kStaticBitmapStyle, 0, 0, 183, 115, 0};
    StaticCreateParams status{kTextChecking, 0x1, 20, 146, 0, 40, 0};
    ProgressBarCreateParams bar{2, 40, 192, 0, 18, 0};
    // A solid band without a frame: a panel of kind 0 paints nothing.
    PanelCreateParams band{1, 0xDEDFE0, 0xDEDFE0, 0, 0, 0, 48, 1};
    ButtonCreateParams cancel{kTextCancel, 0, 0, 0, 88, 25, 0};
};
} // namespace

CCheckForUpdateWnd::CCheckForUpdateWnd(CResModule* pResModule, CPopupWnd* pParent)
    : CFeatureWnd(pParent, pResModule, enumWndType_CheckForUpdate)
{
}

CCheckForUpdateWnd::~CCheckForUpdateWnd()
{
    // The window normally ends only after the query; one that ended
    // otherwise still must not leave its worker writing into it.
    if (m_worker.joinable())
    {
        EndCheck();
    }
}

void CCheckForUpdateWnd::CreateControls()
{
    // One set of records serves each window of this class, so the size-dependent fields are
    // written anew on each call.
    static CheckRecords records;
    const int W = ClientWidth();
    const int H = ClientHeight();
    // Centres the picture: a client width of 400 gives (400 - 183) / 2 = 108.
    records.picture.x = (W - 183) / 2;
    records.status.cx = W - 40;
    records.bar.cx = W - 80;
    records.band.y = H - 48;
    records.band.cx = W;
    auto make = [this](INT type, const void* record, const NotifyBinding* bindings = nullptr)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* panel = make(enumCtrlType_Panel, &records.picture);
    CBaseControl* image = make(enumCtrlType_Static, &records.image);
    if (panel && image)
    {
        const COLORREF colors[2] = {0xFFFFFF, 0xFFFFFF};
        static_cast<void>(panel->SetProperty(enumPanelProp_Colors, colors, 0));
        PanelHostValue host{image, 0, 0, 183, 115};
        static_cast<void>(panel->SetProperty(enumPanelProp_HostWindow, &host, 0));
    }
    const LOGFONTW& body = g_lfRegular12[g_nFontIndex];
    m_pStatus = make(enumCtrlType_Static, &records.status);
    if (m_pStatus)
    {
        static_cast<void>(m_pStatus->SetProperty(enumStaticProp_Font, &body, 0));
    }
    if (CBaseControl* bar = make(enumCtrlType_ProgressBar, &records.bar))
    {
        const ProgressMarqueeValue marquee{1, 30};
        static_cast<void>(bar->SetProperty(enumProgressBarProp_Marquee, &marquee, 0));
    }
    m_pCancel = make(enumCtrlType_Button, &records.cancel, kCancelBinding);
    CBaseControl* band = make(enumCtrlType_Panel, &records.band);
    if (m_pCancel)
    {
        static_cast<void>(m_pCancel->SetProperty(enumButtonProp_Font, &body, 0));
    }
    // The button is 88 wide and starts at W - 110, which leaves 22 to its right; 12 above and 25
    // of height leave 11 below it in the 48 high band.
    if (band && m_pCancel)
    {
        const COLORREF colors[2] = {0xDEDFE0, 0xDEDFE0};
        static_cast<void>(band->SetProperty(enumPanelProp_Colors, colors, 0));
        PanelHostValue host{m_pCancel, W - 110, 12, 88, 25};
        static_cast<void>(band->SetProperty(enumPanelProp_HostWindow, &host, 0));
    }
    SetStaticBackgrounds(0xFFFFFF);
}

BOOL CCheckForUpdateWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    CreateControls();
    // Assigning to a std::thread that is still joinable would terminate the program, so a repeated
    // call starts no second worker.
    if (!m_worker.joinable())
    {
        m_worker = std::thread([this] { Work(); });
        // Gives the worker a short head start to publish its client; nothing guarantees that it
        // has, so the cancel paths still test for null.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return TRUE;
}

// The lock covers only the reading of the pointer. The client outlives it because EndCheck alone
// resets it, after the join.
CUpdateServiceClient* CCheckForUpdateWnd::Client()
{
    std::lock_guard guard(m_clientLock);
    return m_pClient.get();
}

void CCheckForUpdateWnd::Work()
{
    CUpdateServiceClient* client = nullptr;
    {
        std::lock_guard guard(m_clientLock);
        if (m_pClient)
        {
            return;
        }
        m_pClient = std::make_unique<CUpdateServiceClient>();
        client = m_pClient.get();
    }
    // Runs without the lock; otherwise CancelCheck would block the window's thread until the query
    // had returned.
    UpdateCheckResult result = CheckForProgramUpdate(*client);
    m_nErrorCount += result.errorCount;
    m_bServerUnset = result.serverUnset;
    // The flag starts true and is only ever lowered, so a cancel stays in force even if the query
    // then finds an update.
    if (!result.updateAvailable)
    {
        m_bUpdateAvailable = false;
    }
    m_updates = std::move(result.updates);
    // Posted last, when the results are stored; the join in EndCheck then makes the plain members
    // readable from the window's thread.
    PostMessageW(m_hWnd, WM_TSY_UPDATE_CHECKED, 0, 0);
}

void CCheckForUpdateWnd::CancelCheck()
{
    m_bUpdateAvailable = false;
    m_bCancelled = true;
    std::lock_guard guard(m_clientLock);
    if (m_pClient)
    {
        EnableCtrl(m_pCancel, FALSE);
        m_pClient->Cancel();
    }
}

void CCheckForUpdateWnd::EndCheck()
{
    if (!m_worker.joinable())
    {
        return;
    }
    if (CUpdateServiceClient* client = Client())
    {
        client->Cancel();
    }
    // Joined without holding m_clientLock, which the worker itself takes at its start; holding it
    // here could deadlock.
    m_worker.join();
    std::lock_guard guard(m_clientLock);
    if (m_pClient)
    {
        m_pClient->Unload();
        m_pClient.reset();
    }
}

bool CCheckForUpdateWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    // The caption's close is a cancel too: the window waits for the query.
    if (dwEventId == kEventCheckForUpdateCancel || dwEventId == kEventClose)
    {
        CancelCheck();
        return true;
    }
    return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
}

bool CCheckForUpdateWnd::OnUserMessage(UINT message, WPARAM, LPARAM)
{
    if (message != WM_TSY_UPDATE_CHECKED)
    {
        return false;
    }
    // The worker must be gone before the dialog ends, because the caller reads the results right
    // after that. The dialog's result is 0 for a cancel too; IsCancelled tells them apart.
    EndCheck();
    EndDialog(0);
    return true;
}

bool CCheckForUpdateWnd::OnClose()
{
    CancelCheck();
    // Refuses the close; the worker's message ends the window later.
    return false;
}

void CCheckForUpdateWnd::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    if (dwState == kWndStateCloseRequested && (dwType & m_dwTypeMask))
    {
        CancelCheck();
    }
}
