// What the sync window shows: its controls, made once, and each report of
// the sync's threads applied to them on the UI thread.

#include "app/sync/SyncUtils.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/sync/SyncWindowRecords.h"
#include "app/windows/sync/TextCut.h"
#include "app/windows/sync/TimeLeft.h"
#include "platform/base/format.h"
#include "platform/ui/controls/static.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace
{
constexpr NotifyBinding kButtonBinding[] = {{0, kEventSyncButton}, {0, 0}};
constexpr DWORD kPictureStyle = 0xE;
constexpr COLORREF kWhite = 0xFFFFFF;
// Status and title texts longer than this are not shown when loaded whole; texts that go through
// Cut are shortened to it.
constexpr std::size_t kLongestText = 259;
// The pictures of the phases 0 to 3, in the order they are made.
constexpr UINT kPhaseImages[4] = {142, 139, 138, 140};

// The status text of an item kind and phase; 0 leaves the line as it is.
UINT StatusTextId(std::int32_t kind, std::int32_t phase)
{
    // The row is the item kind, the second column is for phase 2 and the first for every other
    // phase: kind 1 gives 141 in phase 2 and 136 otherwise.
    static constexpr UINT kIds[5][2] = {{137, 142}, {136, 141}, {139, 144}, {140, 145}, {353, 147}};
    if (kind < 0 || kind > 4)
    {
        return 0;
    }
    return phase == 2 ? kIds[kind][1] : kIds[kind][0];
}

UINT TaskTitleId(std::int32_t type)
{
    switch (type)
    {
    case enumSyncTask_Media:
        return 333;
    case enumSyncTask_Contacts:
        return 334;
    case enumSyncTask_Fitness:
        return 699;
    case enumSyncTask_Wait:
        return 405;
    case enumSyncTask_ModeSwitch:
        return 332;
    default:
        return 133;
    }
}
} // namespace

void CSyncWindow::CreateControls()
{
    const int W = ClientWidth();
    const int H = ClientHeight();
    // The records belong to the window and not to this call, so the pointers handed to the
    // controls stay valid after it returns.
    SyncWindowRecords& r = *m_pRecords;
    // This value stands if the window's property call leaves it untouched.
    COLORREF grey = 0xF0F0F0;
    GetWndProperty(enumWndProp_BkColor, &grey);
    SetBackground(kWhite);
    r.left = {137, kPictureStyle, 0, 0, 128, 128, 0};
    for (int i = 0; i < 4; ++i)
    {
        r.phase[i] = {kPhaseImages[i], kPictureStyle, 0, 0, 96, 96, 0};
    }
    r.right = {141, kPictureStyle, 0, 0, 128, 128, 0};
    r.pictures = {1, kWhite, kWhite, 16, 18, 432, 128, 1};
    r.title = {0, SS_LEFT, 0, 0, 300, 20, 0};
    r.bar = {kProgressMarquee, 16, H - 90, W - 38, 20, 0};
    r.status = {0, SS_CENTER, 0, 148, W, 20, 0};
    r.count = {0, SS_CENTER, 0, 170, W, 20, 0};
    r.button = {114, 0, 0, 0, 88, 25, 0};
    r.bottom = {1, grey, grey, 0, H - 52, W, 52, 1};
    auto make = [this](INT type, const void* record, const NotifyBinding* bindings = nullptr)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* left = make(enumCtrlType_Static, &r.left);
    // Made in the order 0, 2, 1, 3.
    for (int i : {0, 2, 1, 3})
    {
        m_pPhase[i] = make(enumCtrlType_Static, &r.phase[i]);
    }
    CBaseControl* right = make(enumCtrlType_Static, &r.right);
    CBaseControl* pictures = make(enumCtrlType_Panel, &r.pictures);
    if (pictures)
    {
        const COLORREF colors[2] = {kWhite, kWhite};
        static_cast<void>(pictures->SetProperty(enumPanelProp_Colors, colors, 0));
        // Moves a control into the pictures panel at the panel's own coordinates, as a square; a
        // control that wasn't made is passed over.
        auto host = [pictures](CBaseControl* control, int x, int y, int size)
        {
            if (control)
            {
                PanelHostValue value{control, x, y, size, size};
                static_cast<void>(pictures->SetProperty(enumPanelProp_HostWindow, &value, 0));
            }
        };
        // Left spans 20 to 148, the phases 168 to 264 and right 264 to 392, within the panel's
        // 432. The four phases share one place, so only one may be visible at a time.
        host(left, 20, 0, 128);
        for (CBaseControl* phase : m_pPhase)
        {
            host(phase, 168, 16, 96);
        }
        host(right, 264, 10, 128);
    }
    m_pTitle = make(enumCtrlType_Static, &r.title);
    m_pProgress = make(enumCtrlType_ProgressBar, &r.bar);
    m_pStatus = make(enumCtrlType_Static, &r.status);
    m_pCount = make(enumCtrlType_Static, &r.count);
    m_pButton = make(enumCtrlType_Button, &r.button, kButtonBinding);
    SetStaticBackgrounds(kWhite);
    const LOGFONTW& first = g_lfRegular12[g_nFontIndex];
    const LOGFONTW& second = g_lfBold16[g_nFontIndex];
    for (CBaseControl* control : {m_pTitle, m_pCount})
    {
        if (control)
        {
            static_cast<void>(control->SetProperty(enumStaticProp_Font, &first, 0));
        }
    }
    if (m_pButton)
    {
        static_cast<void>(m_pButton->SetProperty(enumButtonProp_Font, &first, 0));
    }
    if (m_pStatus)
    {
        static_cast<void>(m_pStatus->SetProperty(enumStaticProp_Font, &second, 0));
    }
    // The title sits on the grey bottom panel, so it takes grey after the statics were given
    // white.
    if (m_pTitle)
    {
        static_cast<void>(m_pTitle->SetProperty(enumStaticProp_BkColor, &grey, 0));
    }
    SetMarquee(true);
    ShowPhase(0);
    CBaseControl* bottom = make(enumCtrlType_Panel, &r.bottom);
    if (bottom)
    {
        const COLORREF colors[2] = {grey, grey};
        static_cast<void>(bottom->SetProperty(enumPanelProp_Colors, colors, 0));
        // Coordinates are relative to the bottom panel. The button ends at W - 110 + 88 = W - 22,
        // in line with the progress bar's right edge at 16 + W - 38.
        for (auto [control, x, y, cx, cy] :
             {std::tuple{m_pButton, W - 110, 12, 88, 25}, std::tuple{m_pTitle, 16, 12, 300, 20}})
        {
            if (control)
            {
                PanelHostValue value{control, x, y, cx, cy};
                static_cast<void>(bottom->SetProperty(enumPanelProp_HostWindow, &value, 0));
            }
        }
    }
}

void CSyncWindow::ApplyUpdates()
{
    std::vector<Update> updates;
    {
        // The lock is held only for the swap, so the sync's threads can go on queuing while the
        // controls are updated. Reports are applied in the order they were queued, and those that
        // come meanwhile wait for the next call.
        std::lock_guard guard(m_updateLock);
        updates.swap(m_updates);
    }
    m_lastUpdateThread = std::this_thread::get_id();
    for (const Update& update : updates)
    {
        Apply(update);
    }
}

void CSyncWindow::Apply(const Update& update)
{
    switch (update.code)
    {
    case enumSyncCallback_Prepared:
        if (m_pProgress)
        {
            // The marquee gives way to a bar with real positions: it is stopped first, then style,
            // range and a start at 0 are set.
            const DWORD smooth = kProgressSmooth;
            const ProgressRangeValue range{0, 100};
            m_nPos = 0;
            SetMarquee(false);
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_StyleKind, &smooth, 0));
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Range, &range, 0));
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
        }
        break;
    case enumSyncCallback_Progress:
        // The fraction is cut off and the ends are held: 57.9 shows as 57, 103.2 as 100.
        m_nPos = static_cast<int>(std::clamp(update.progress, 0.0, 100.0));
        if (m_pProgress)
        {
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
        }
        break;
    case enumSyncCallback_CurrentItem:
    {
        const UINT id = StatusTextId(update.itemKind, update.phase);
        // Reports for items of the same kind and phase share a text, so it is loaded only when the
        // id changes. The id is noted before loading, so a text that fails to load isn't tried
        // again with each item.
        if (id && id != m_nStatusId)
        {
            m_nStatusId = id;
            if (std::optional<std::u16string> text = LoadWholeString(m_pResModule, id);
                text && text->size() <= kLongestText)
            {
                SetCtrlText(m_pStatus, enumStaticProp_Text, *text);
            }
        }
        // A phase outside 0 to 3 leaves the current picture.
        if (update.phase >= 0 && update.phase <= 3)
        {
            ShowPhase(update.phase);
        }
        break;
    }
    case enumSyncCallback_RemainingTime:
        m_bTimeKnown = true;
        m_dEstimate = update.seconds;
        // The moment is kept with the estimate so that later count reports can tell how old it is.
        m_estimateAt = std::chrono::steady_clock::now();
        SetCountLine(update);
        break;
    case enumSyncCallback_TotalCount:
        // Only the first total of a task starts the clock; SyncStart clears it for the next one.
        if (!m_transferStart)
        {
            m_transferStart = std::chrono::steady_clock::now();
        }
        SetCountLine(update);
        break;
    case enumSyncCallback_DoneCount:
        SetCountLine(update);
        break;
    case enumSyncCallback_TaskStart:
        SyncStart(update.taskType);
        break;
    case enumSyncCallback_SyncOver:
        SetCtrlText(m_pButton, enumButtonProp_Text, ResText(128));
        EnableCtrl(m_pButton, TRUE);
        // Return closes the window once the sync is over, never cancels it.
        static_cast<void>(MakeDefaultButton(m_pButton));
        // The bar is filled whatever the last progress report said.
        m_nPos = 100;
        if (m_pProgress)
        {
            static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
        }
        SetTitle(180);
        // The state is set before the reload starts, so the reload begins in a window already
        // marked as finished.
        m_nState = enumSyncWnd_Finished;
        StartLoadData();
        break;
    default:
        break;
    }
}

void CSyncWindow::SetMarquee(bool on)
{
    if (!m_pProgress)
    {
        return;
    }
    // Only switching on sets the style; whoever switches off must choose the next style, as the
    // Prepared report does.
    if (on)
    {
        const DWORD marquee = kProgressMarquee;
        static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_StyleKind, &marquee, 0));
    }
    const ProgressMarqueeValue value{on ? 1u : 0u, 30};
    static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Marquee, &value, 0));
}

void CSyncWindow::ShowPhase(int phase)
{
    m_nPhase = phase;
    for (int i = 0; i < 4; ++i)
    {
        // For 0 to 3 one picture shows and the other three are hidden; any other value hides all
        // four.
        if (m_pPhase[i])
        {
            m_pPhase[i]->Show(i == phase);
        }
    }
}

void CSyncWindow::SetTitle(UINT id)
{
    // A text that is missing or too long leaves the title as it was.
    if (std::optional<std::u16string> text = LoadWholeString(m_pResModule, id);
        text && text->size() <= kLongestText)
    {
        SetCtrlText(m_pTitle, enumStaticProp_Text, *text);
    }
}

void CSyncWindow::ShowWorkBegun()
{
    SetMarquee(true);
    ShowPhase(0);
    m_nPos = 0;
    if (m_pProgress)
    {
        static_cast<void>(m_pProgress->SetProperty(enumProgressBarProp_Pos, &m_nPos, 0));
    }
    SetCtrlText(m_pStatus, enumStaticProp_Text, u"");
    SetCtrlText(m_pCount, enumStaticProp_Text, u"");
}

void CSyncWindow::SyncStart(std::int32_t taskType)
{
    SyncMgtDebug(u"CSyncWindow::SyncStart");
    ShowWorkBegun();
    // The status line was just emptied, so the remembered id must go too; otherwise a first item
    // with the same text as the last task's would leave the line blank.
    m_nStatusId = 0;
    m_transferStart.reset();
    m_dEstimate = 0;
    SetTitle(TaskTitleId(taskType));
    // Media fills the line at once; for other tasks it stays empty until an item report brings a
    // text.
    if (taskType == enumSyncTask_Media)
    {
        SetCtrlText(m_pStatus, enumStaticProp_Text, Cut(ResText(700), kLongestText));
    }
}

std::u16string CSyncWindow::TimeText(double seconds) const
{
    std::int32_t h = 0;
    std::int32_t m = 0;
    std::int32_t s = 0;
    // As the time has always been split: the seconds are the rest rounded up.
    h = static_cast<std::int32_t>(std::floor(seconds / 3600));
    // 3725.4 seconds split into 1 hour, 2 minutes from the remaining 125.4, and 5.4 rounded up to
    // 6 seconds.
    m = static_cast<std::int32_t>(std::floor((seconds - h * 3600.0) / 60));
    s = static_cast<std::int32_t>(std::ceil(seconds - h * 3600.0 - m * 60.0));
    // Leading units that are zero are left out, while zeros after the first unit stay: 3600 gives
    // 1, 0 and 0.
    if (h > 0)
    {
        return Cut(platform::base::Format(ResText(151).c_str(), h, m, s), kLongestText);
    }
    if (m > 0)
    {
        return Cut(platform::base::Format(ResText(153).c_str(), m, s), kLongestText);
    }
    return Cut(platform::base::Format(ResText(154).c_str(), s), kLongestText);
}

void CSyncWindow::SetCountLine(const Update& update)
{
    // One reading of the clock serves both spans, so they are measured to the same moment.
    const auto now = std::chrono::steady_clock::now();
    const auto seconds = [now](std::chrono::steady_clock::time_point since)
    { return std::chrono::duration<double>(now - since).count(); };
    // The counts come from this report and the estimate from the last time report, so a count
    // report also refreshes the time shown.
    TimeLeftFacts facts;
    facts.estimate = m_dEstimate;
    facts.sinceEstimate = seconds(m_estimateAt);
    facts.sinceStart = m_transferStart ? seconds(*m_transferStart) : 0.0;
    facts.done = update.done;
    facts.total = update.total;
    // Until a first estimate has come the time is a fixed text, and the facts gathered above go
    // unused.
    const std::u16string time =
        m_bTimeKnown ? TimeText(TimeLeft(facts)) : Cut(ResText(148), kLongestText);
    const std::u16string count =
        Cut(platform::base::Format(ResText(130).c_str(), update.done, update.total), kLongestText);
    SetCtrlText(m_pCount, enumStaticProp_Text,
                platform::base::Format(u"%s - %s", count.c_str(), time.c_str()));
}
