// The sync window and the sync history through their classes on the
// offscreen display: opened from the recording main window's commands, the
// sync window driving a real media sync to the simulated phone (progress,
// a question answered, a cancel, the history it leaves), the history log
// written and read back, and the queue, time and note conversions.

#include "app/settings/ComMediaMgt.h"
#include "app/sync/tests/media_sync_fixture.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/sync/RichTextNote.h"
#include "platform/base/text.h"
#include "platform/sync/event.h"
#include "platform/sync/kernel_object.h"
#include "platform/sync/wait.h"

#include <fstream>

namespace
{
using namespace platform::ui;
using namespace tsy_sync_test;
using feature_windows_test::RecordingHost;
using feature_windows_test::RecordingMainWnd;
namespace stdfs = std::filesystem;

// The shell's side as the windows see it: a UI-update event the main
// window never gives back, and the error texts of the mapping.
class SyncHost : public RecordingHost
{
public:
    SyncHost() : m_event(platform::sync::CreateEvent(TRUE, FALSE)) {}
    ~SyncHost() override { platform::sync::CloseHandle(m_event); }
    HANDLE UIUpdateEvent() override { return m_event; }
    std::u16string ErrorMessage(std::int32_t kind, std::int32_t error, std::int32_t) override
    {
        return kind == 4 && error != 0 ? u"the phone went away" : u"";
    }
    HANDLE m_event;
};

// The sync window as the main window shows it, with what the test looks at
// taken on the UI thread as the window handles its messages.
class WatchedSyncWindow : public CSyncWindow
{
public:
    using CSyncWindow::CSyncWindow;

    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMsgSyncUpdate && onFirstUpdate)
        {
            auto once = std::move(onFirstUpdate);
            onFirstUpdate = nullptr;
            once(*this);
        }
        const bool handled = CSyncWindow::OnUserMessage(message, wParam, lParam);
        maxPos = std::max(maxPos, GetProgressPos());
        if (GetStatusTextId() != 0)
        {
            statusIds.insert(GetStatusTextId());
        }
        const std::u16string count = GetWindowTextString(GetCountLine()->GetSafeHwnd());
        if (!count.empty())
        {
            lastCount = count;
        }
        if (message == kMsgSyncUpdate && onUpdate)
        {
            onUpdate(*this);
        }
        return handled;
    }

    std::function<void(WatchedSyncWindow&)> onFirstUpdate;
    std::function<void(WatchedSyncWindow&)> onUpdate;
    int maxPos = 0;
    std::set<UINT> statusIds;
    std::u16string lastCount;
};

class SyncWindows : public CMediaSyncFixture
{
protected:
    void SetUp() override
    {
        CMediaSyncFixture::SetUp();
        EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
        ASSERT_TRUE(m_main.Open());
        m_host.mainWindow = m_main.GetSafeHwnd();
    }
    void TearDown() override
    {
        m_host.mainWindow = nullptr;
        FreeResourceModules(&m_resources);
        CMediaSyncFixture::TearDown();
    }

    // The main window's Sync command: the window unless one is open, shown,
    // its result code read, deleted. A loop that misses its end is ended.
    struct SyncRun
    {
        INT_PTR result = -2;
        std::int32_t resultCode = -1;
        int maxPos = 0;
        std::size_t statusTexts = 0;
        std::u16string lastCount;
    };
    SyncRun SyncCommand(const std::function<void(WatchedSyncWindow&)>& before = {})
    {
        SyncRun run;
        if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_Sync))
        {
            return run;
        }
        auto* window = new WatchedSyncWindow(&m_resources, &m_main);
        window->SetUIUpdateWait(std::chrono::milliseconds(300));
        if (before)
        {
            before(*window);
        }
        static WatchedSyncWindow* running = nullptr;
        running = window;
        const UINT_PTR deadline = SetTimer(nullptr, 0, 300000,
                                           [](HWND, UINT, UINT_PTR id, DWORD)
                                           {
                                               KillTimer(nullptr, id);
                                               if (running)
                                               {
                                                   running->EndDialog(99);
                                               }
                                           });
        run.result = window->Show();
        KillTimer(nullptr, deadline);
        running = nullptr;
        run.resultCode = window->GetResultCode();
        run.maxPos = window->maxPos;
        run.statusTexts = window->statusIds.size();
        run.lastCount = window->lastCount;
        delete window;
        PumpMain();
        return run;
    }

    // The main window's messages that came after the window's loop ended.
    static void PumpMain()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        MSG msg;
        while (std::chrono::steady_clock::now() < end)
        {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::u16string Log() { return CSyncHistoryWindow::ReadLog(LogPath()); }
    stdfs::path LogPath() { return CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5"); }
    static std::size_t Count(const std::u16string& text, const std::u16string& part)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::u16string::npos;
             at = text.find(part, at + 1))
        {
            ++n;
        }
        return n;
    }
    // Calls the action on the open box once one shows (within 60 s).
    void OnBox(WatchedSyncWindow& window, std::function<void(CMsgBoxWnd&)> action)
    {
        static std::function<bool()> poll;
        poll = [&window, action]
        {
            if (CMsgBoxWnd* box = window.GetOpenBox(); box && box->IsInitialised())
            {
                action(*box);
                return true;
            }
            return false;
        };
        SetTimer(nullptr, 0, 50,
                 [](HWND, UINT, UINT_PTR id, DWORD)
                 {
                     if (poll && poll())
                     {
                         KillTimer(nullptr, id);
                         poll = nullptr;
                     }
                 });
    }

    SyncHost m_host;
    RecordingMainWnd m_main;
    CResModule m_resources;
};

TEST_F(SyncWindows, TheSyncCommandSyncsTheMusicShowsItsProgressAndLeavesTheHistory)
{
    ASSERT_TRUE(CHistoryManager::GetInstance());
    std::u16string countBefore;
    std::u16string countAfter;
    int posBefore = -1;
    int posAfter = -1;
    bool sawDoneCount = false;
    bool secondRefused = false;
    const SyncRun run = SyncCommand(
        [&](WatchedSyncWindow& window)
        {
            // The UI thread busy while the sync goes on: the sync thread's
            // figures reach no control until the UI thread runs again.
            window.onFirstUpdate = [&](WatchedSyncWindow& w)
            {
                countBefore = GetWindowTextString(w.GetCountLine()->GetSafeHwnd());
                posBefore = w.GetProgressPos();
                for (int i = 0; i < 600 && !sawDoneCount; ++i)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    sawDoneCount = w.GetSyncManager()->GetDoneCount() > 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                countAfter = GetWindowTextString(w.GetCountLine()->GetSafeHwnd());
                posAfter = w.GetProgressPos();
            };
            // While it is open the command makes no second sync window.
            window.onUpdate = [&](WatchedSyncWindow&)
            { secondRefused = CWndMgt::GetInstance()->HasWindowOfType(enumWndType_Sync); };
        });
    // The main window never gave its UI-update event back: past its bound
    // the window closed itself without reloading beside that rebuild, and
    // left the event to its holder.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.resultCode, 0);
    EXPECT_EQ(platform::sync::WaitForSingleObject(m_host.m_event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(secondRefused);
    EXPECT_EQ(run.maxPos, 100);
    EXPECT_GT(run.statusTexts, 0u);
    EXPECT_NE(run.lastCount.find(u"of 3 items"), std::u16string::npos)
        << platform::base::Utf16ToUtf8(run.lastCount);
    EXPECT_TRUE(sawDoneCount);
    EXPECT_EQ(countAfter, countBefore);
    EXPECT_EQ(posAfter, posBefore);
    EXPECT_EQ(PhoneMusic(),
              (std::vector<std::string>{"Night/three.mp3", "Road/one.mp3", "Road/two.mp3"}));
    // The main window heard of the history and of the end of the sync.
    EXPECT_TRUE(m_main.Received(WM_TSY_SYNC_HISTORY_CHANGED, 1));
    EXPECT_TRUE(m_main.Received(TSY_SYNCCOMPLETED_MESSAGE));
    // The session went to the phone's log and out of memory.
    EXPECT_FALSE(CHistoryManager::GetInstance()->HasData());
    const std::u16string log = Log();
    EXPECT_EQ(Count(log, u"Profile "), 1u) << platform::base::Utf16ToUtf8(log);
    EXPECT_EQ(Count(log, u"Music sync:"), 1u) << platform::base::Utf16ToUtf8(log);
    EXPECT_EQ(Count(log, u"Synced "), 3u) << platform::base::Utf16ToUtf8(log);
    EXPECT_TRUE(log.ends_with(u"End of Music sync\r\n\r\n")) << platform::base::Utf16ToUtf8(log);
    EXPECT_TRUE(CSyncHistoryWindow::HasSyncHistory());
}

TEST_F(SyncWindows, AFileOnThePhoneIsKeptWhenTheUserSaysSo)
{
    WriteFile(PhoneVolume() / "Music" / "Road" / "one.mp3", "on the phone");
    CreateDeviceMediaMgts();
    ChooseMusicOnly();
    int questions = 0;
    const SyncRun run = SyncCommand(
        [&](WatchedSyncWindow& window)
        {
            OnBox(window,
                  [&](CMsgBoxWnd& box)
                  {
                      ++questions;
                      // The second button: keep the phone's file.
                      box.OnCtrlEvent(kEventMsgBoxCancel, 0);
                  });
        });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(ReadFile(PhoneVolume() / "Music" / "Road" / "one.mp3"), "on the phone");
    EXPECT_EQ(Count(Log(), u"Synced "), 2u) << platform::base::Utf16ToUtf8(Log());
}

class LongSyncWindows : public SyncWindows
{
protected:
    int MoreSongs() const override { return 30; }
};

TEST_F(LongSyncWindows, ACancelStopsTheSyncAndTheWindowStillReloadsAndCloses)
{
    int stateAfterReturn = -1;
    int stateAfterClose = -1;
    bool closeRefused = false;
    int stateAfterSecondPress = -1;
    bool buttonEnabled = true;
    const SyncRun run = SyncCommand(
        [&](WatchedSyncWindow& window)
        {
            window.onUpdate = [&](WatchedSyncWindow& w)
            {
                if (w.GetState() != enumSyncWnd_Syncing || w.GetSyncManager()->GetDoneCount() < 1)
                {
                    return;
                }
                // Return cancels nothing: the button is the default only
                // once the sync is over.
                toolkit::testing::PressKeyIn(w.GetSafeHwnd(), VK_RETURN);
                stateAfterReturn = w.GetState();
                // Closing while syncing cancels and keeps the window.
                closeRefused = !w.OnClose();
                stateAfterClose = w.GetState();
                buttonEnabled = IsWindowEnabled(w.GetButton()->GetSafeHwnd());
                // A second press is ignored.
                w.OnCtrlEvent(kEventSyncButton, 0);
                stateAfterSecondPress = w.GetState();
            };
        });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(stateAfterReturn, enumSyncWnd_Syncing);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(stateAfterClose, enumSyncWnd_CancelRequested);
    EXPECT_EQ(stateAfterSecondPress, enumSyncWnd_CancelRequested);
    EXPECT_FALSE(buttonEnabled);
    const std::size_t synced = Count(Log(), u"Synced ");
    EXPECT_GE(synced, 1u);
    EXPECT_LT(synced, 33u);
    EXPECT_LE(synced, PhoneMusic().size());
}

// The session's end mid-sync (a logout, or the main window closed under
// it) cancels the sync; the window ends by itself once the sync has stopped.
TEST_F(LongSyncWindows, TheSessionsEndCancelsTheSyncAndTheWindowEnds)
{
    bool ended = false;
    const SyncRun run = SyncCommand(
        [&](WatchedSyncWindow& window)
        {
            window.onUpdate = [&](WatchedSyncWindow& w)
            {
                if (ended || w.GetSyncManager()->GetDoneCount() < 1)
                {
                    return;
                }
                ended = true;
                PostMessageW(w.GetSafeHwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            };
        });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(ended);
    const std::size_t synced = Count(Log(), u"Synced ");
    EXPECT_GE(synced, 1u);
    EXPECT_LT(synced, 33u) << "the sync ran to its end";
}

TEST_F(SyncWindows, TheHistoryWindowShowsThePhonesLogAndClearsIt)
{
    ASSERT_EQ(SyncCommand().result, 0);
    ASSERT_EQ(SyncCommand().result, 0);
    // Two syncs of one phone: two blocks in its log, each ending with an empty line.
    const std::u16string log = Log();
    EXPECT_EQ(Count(log, u"Profile "), 2u);
    EXPECT_EQ(Count(log, u"\r\n\r\n"), 2u);

    std::u16string shown;
    bool clearEnabled = false;
    bool clearEnabledAfter = true;
    const INT_PTR result = m_main.Command<CSyncHistoryWindow>(
        enumWndType_SyncHistory,
        [&](CSyncHistoryWindow& window)
        {
            struct Steps
            {
                static void Run(CSyncHistoryWindow* w, std::u16string* shown, bool* before,
                                bool* after)
                {
                    *shown = w->GetLogText();
                    *before = IsWindowEnabled(w->GetClearButton()->GetSafeHwnd());
                    w->OnCtrlEvent(kEventHistoryClear, 0);
                    *after = IsWindowEnabled(w->GetClearButton()->GetSafeHwnd());
                    w->OnCtrlEvent(kEventHistoryClose, 0);
                }
            };
            static std::function<void()> steps;
            steps = [&window, &shown, &clearEnabled, &clearEnabledAfter]
            { Steps::Run(&window, &shown, &clearEnabled, &clearEnabledAfter); };
            SetTimer(nullptr, 0, 80,
                     [](HWND, UINT, UINT_PTR id, DWORD)
                     {
                         KillTimer(nullptr, id);
                         steps();
                     });
        },
        {}, &m_resources, &m_main);
    PumpMain();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown, log);
    EXPECT_TRUE(clearEnabled);
    EXPECT_FALSE(clearEnabledAfter);
    EXPECT_FALSE(stdfs::exists(LogPath()));
    EXPECT_FALSE(CSyncHistoryWindow::HasSyncHistory());
    EXPECT_TRUE(m_main.Received(WM_TSY_SYNC_HISTORY_CHANGED, 0));
}
} // namespace
