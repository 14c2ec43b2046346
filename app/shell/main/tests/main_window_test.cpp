// The main window as the program opens it, on the offscreen display over a
// device layer without a phone: another program of the phone maker ends its
// start with a box, it keeps its size, shows the program's icon and lets go
// of the thread manager when it closes, its start shows the
// device-disconnected window, a page update that meets a rebuild of the
// pages waits it out and runs after it, the data-refresh window stands while
// the pages are reloaded, the registry's watcher lives as long as the
// window, and device events are left to the phone's software update while
// it runs.

#include "app/settings/TransferMgt.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ScheduleManager.h"
#include "app/shell/main/ShellMessages.h"
#include "app/ui/support/SystemQueries.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "platform/msg/queue.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"
#include "platform/wpd/device.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/child_process.h"
#include "testing/message_pump.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using corvana::testing::PumpMessagesUntil;

// What opened on the main window while the test ran: the types seen, and
// the types the watcher closes as a person would.
struct OpenWindows
{
    std::atomic<DWORD> seen{0};
    std::atomic<DWORD> closed{enumWndType_DeviceDisconnected};
};
OpenWindows& Opened()
{
    static OpenWindows opened;
    return opened;
}

void WatchWindows(HWND, UINT, UINT_PTR, DWORD)
{
    CWndMgt* registry = CWndMgt::GetInstance();
    for (DWORD type : {DWORD{enumWndType_DeviceDisconnected}, DWORD{enumWndType_DataRefresh}})
    {
        if (registry->HasWindowOfType(type))
        {
            Opened().seen |= type;
            if ((Opened().closed & type) != 0)
            {
                registry->CloseAllWindows();
            }
        }
    }
}

// The texts of each message box shown meanwhile (its caption first), each
// answered OK as a person would.
std::vector<std::vector<std::u16string>>& ToldBoxes()
{
    static std::vector<std::vector<std::u16string>> told;
    return told;
}

void AnswerBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    auto* box =
        dynamic_cast<CMsgBoxWnd*>(CWndMgt::GetInstance()->FindWindowByType(enumWndType_MsgBox));
    if (box == nullptr || !box->IsInitialised() || box->GetResult() != 0)
    {
        return;
    }
    std::vector<std::u16string> texts{platform::ui::GetWindowTextString(box->GetSafeHwnd())};
    for (std::size_t slot = 0; slot < kMaxControls && box->GetCtrlRecord(slot); ++slot)
    {
        if (const CtrlRecord* record = box->GetCtrlRecord(slot); record->pCtrl)
        {
            texts.push_back(platform::ui::GetWindowTextString(record->pCtrl->GetSafeHwnd()));
        }
    }
    ToldBoxes().push_back(std::move(texts));
    box->OnCtrlEvent(kEventMsgBoxOk, 0);
}

// The program's start up to its main window: a device layer without a
// phone, the PIM store registered, the windows that open watched.
class MainWindowStart : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        m_devices = platform::device::SimulatedBackend::FromText(
            "", (m_root.Root() / "volumes").string(), &error);
        m_phones = platform::wpd::SimulatedBackend::FromText(
            "", (m_root.Root() / "phone-data").string(), &error);
        ASSERT_TRUE(m_devices && m_phones) << error;
        platform::device::SetBackend(m_devices);
        platform::wpd::SetBackend(m_phones);
        // The PIM store is registered in the root's own registry.
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
        ASSERT_TRUE(registerServer && SUCCEEDED(registerServer()));
        Opened().seen = 0;
        Opened().closed = enumWndType_DeviceDisconnected;
        m_watch = platform::ui::SetTimer(nullptr, 0, 50, &WatchWindows);
    }
    void TearDown() override
    {
        platform::ui::KillTimer(nullptr, m_watch);
        CRemoteCommandController::GetInstance()->Reset();
        platform::wpd::SetBackend(nullptr);
        platform::device::SetBackend(nullptr);
        WindowTest::TearDown();
    }

    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    UINT_PTR m_watch = 0;
};

class MainWindow : public MainWindowStart
{
protected:
    void SetUp() override
    {
        MainWindowStart::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_window = std::make_unique<CMainWnd>(&m_resources, u"", nullptr);
        const BYTE yes = 1;
        m_window->SetWndProperty(enumWndProp_Modeless, &yes);
        m_window->SetUIUpdateWait(200ms);
        ASSERT_EQ(m_window->Show(), 0);
        // The deferred start, with its disconnected window, is over.
        ASSERT_TRUE(PumpMessagesUntil(
            [] { return (Opened().seen & enumWndType_DeviceDisconnected) != 0; }));
        ASSERT_TRUE(
            PumpMessagesUntil([] { return CWndMgt::GetInstance()->GetWindowCount() == 0; }));
    }
    void TearDown() override
    {
        if (m_window && m_window->m_hWnd)
        {
            platform::ui::DestroyWindow(m_window->m_hWnd);
        }
        m_window.reset();
        MainWindowStart::TearDown();
    }

    // The phone's switch reported done: the window connects and loads what
    // there is (no phone) into its pages.
    void Connect()
    {
        platform::ui::PostMessageW(m_window->m_hWnd, WM_TSY_MODESWITCH_SUCCEED, 0, 0);
        ASSERT_TRUE(PumpMessagesUntil([&] { return m_window->IsUIPrepared(); }));
    }
    // Takes the UI-update event as a feature window's reload does.
    void HoldRebuild()
    {
        HANDLE event = m_window->UIUpdateEvent();
        ASSERT_EQ(platform::sync::WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
        platform::sync::ResetEvent(event);
    }
    void EndRebuild() { platform::sync::SetEvent(m_window->UIUpdateEvent()); }

    std::unique_ptr<CMainWnd> m_window;
};

TEST_F(MainWindowStart, AnotherProgramOfThePhoneIsToldOnceAndTheWindowDoesNotOpen)
{
    // The phone update application: a program of that name that runs.
    const std::filesystem::path updaterFile = m_root.Root() / "wpx.exe";
    std::filesystem::copy_file("/bin/sleep", updaterFile);
    const auto text = [&](UINT id) { return LoadWholeString(&m_resources, id).value_or(u"-"); };
    const struct Case
    {
        const char* name;
        bool serviceTool;
        bool updater;
        UINT told;
    } cases[] = {
        {"the service tool", true, false, 578},
        {"the phone update application", false, true, 577},
        {"both: the update application is named", true, true, 577},
    };
    CWndMgt* registry = CWndMgt::GetInstance();
    for (const Case& c : cases)
    {
        HANDLE serviceTool =
            c.serviceTool ? platform::sync::CreateMutex(TRUE, u"CorvanaVLK") : nullptr;
        std::optional<corvana::testing::SpawnedProgram> updater;
        if (c.updater)
        {
            updater.emplace(std::vector<std::string>{updaterFile.string(), "60"});
            ASSERT_TRUE(updater->Started()) << c.name;
            ASSERT_TRUE(PumpMessagesUntil([] { return IsWpxRunning(); })) << c.name;
        }
        ToldBoxes().clear();
        Opened().seen = 0;
        const UINT_PTR answer = platform::ui::SetTimer(nullptr, 0, 50, &AnswerBoxes);
        {
            CMainWnd window(&m_resources, u"", nullptr);
            toolkit::testing::LoopDeadline deadline(window);
            EXPECT_EQ(window.Show(), -1) << c.name;
        }
        platform::ui::KillTimer(nullptr, answer);
        ASSERT_EQ(ToldBoxes().size(), 1u) << c.name;
        const std::vector<std::u16string>& box = ToldBoxes().front();
        EXPECT_EQ(box.front(), text(453)) << c.name;
        EXPECT_NE(std::find(box.begin(), box.end(), text(c.told)), box.end()) << c.name;
        // The window ended before its deferred start and let go of the registry.
        EXPECT_EQ(Opened().seen.load(), 0u) << c.name;
        EXPECT_EQ(registry->m_pMainWnd.load(), nullptr) << c.name;
        EXPECT_EQ(registry->m_hWatcherThread, nullptr) << c.name;
        if (serviceTool != nullptr)
        {
            platform::sync::ReleaseMutex(serviceTool);
            platform::sync::CloseHandle(serviceTool);
        }
        updater.reset();
        ASSERT_TRUE(PumpMessagesUntil([] { return !IsWpxRunning(); })) << c.name;
    }
}

// A program-update check where the settings name no update server, as the
// build and the package ship them: the person is told so, and which file
// sets it, not that a server could not be reached.
TEST_F(MainWindow, AProgramUpdateCheckWithoutAServerSaysNoneIsSet)
{
    ToldBoxes().clear();
    const UINT_PTR answer = platform::ui::SetTimer(nullptr, 0, 50, &AnswerBoxes);
    m_window->CheckProgramUpdate();
    platform::ui::KillTimer(nullptr, answer);
    ASSERT_EQ(ToldBoxes().size(), 1u);
    const std::vector<std::u16string>& box = ToldBoxes().front();
    EXPECT_EQ(box.front(), LoadWholeString(&m_resources, 214).value_or(u"-"));
    const std::u16string folder = platform::base::Utf8ToUtf16(
        std::filesystem::weakly_canonical(platform::fs::ExecutableFolder()).string());
    const std::u16string expected =
        platform::base::Format(LoadWholeString(&m_resources, 558).value_or(u"-").c_str(),
                               u"Renewgate.ini", folder.c_str());
    EXPECT_NE(std::find(box.begin(), box.end(), expected), box.end())
        << platform::base::Utf16ToUtf8(expected);
}

TEST_F(MainWindow, KeepsItsSizeShowsTheProgramsIconAndLetsGoOfTheThreadManagerWhenClosed)
{
    HWND hwnd = m_window->m_hWnd;
    // Dragged smaller than the main window can be.
    RECT dragged{10, 10, 110, 110};
    platform::ui::SendMessageW(hwnd, WM_SIZING, platform::ui::WMSZ_BOTTOMRIGHT,
                               reinterpret_cast<LPARAM>(&dragged));
    EXPECT_EQ(dragged.right - dragged.left, 654);
    EXPECT_EQ(dragged.bottom - dragged.top, 526);
    for (WPARAM kind : {WPARAM{0}, WPARAM{1}})
    {
        EXPECT_NE(platform::ui::SendMessageW(hwnd, WM_GETICON, kind, 0), 0) << kind;
    }
    EXPECT_EQ(platform::ui::GetWindowTextString(hwnd), u"CORVANA TESSALY    Powered by Halden");
    // A sync made the thread manager; the window's end unloads it.
    ASSERT_NE(GetLoomwork(), nullptr);
    platform::ui::DestroyWindow(hwnd);
    EXPECT_EQ(ExistingLoomwork(), nullptr);
}

TEST_F(MainWindow, StartsWithTheDisconnectedWindowAndTheRegistrysWatcher)
{
    // SetUp saw the disconnected window of a start without a phone.
    CWndMgt* registry = CWndMgt::GetInstance();
    EXPECT_EQ(registry->m_pMainWnd.load(), m_window.get());
    EXPECT_NE(registry->m_hWatcherThread, nullptr);
    // The watcher's messages show and hide the window.
    for (WPARAM shown : {0, 1, 1, 0})
    {
        EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_CHECK_VISIBILITY, shown, 0));
        EXPECT_EQ(platform::ui::IsWindowVisible(m_window->m_hWnd) != FALSE, shown == 1);
    }
    // Asked for once the phone is known to be away, the disconnected
    // window shows again.
    Opened().seen = 0;
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_SHOW_DISCONNECTED_CHECKED, 0, 0));
    EXPECT_NE(Opened().seen & enumWndType_DeviceDisconnected, 0u);
    platform::ui::DestroyWindow(m_window->m_hWnd);
    EXPECT_EQ(registry->m_hWatcherThread, nullptr);
    EXPECT_EQ(registry->m_pMainWnd.load(), nullptr);
}

TEST_F(MainWindow, APageUpdateThatMeetsARebuildRunsOnlyOnceTheRebuildHasEnded)
{
    // The load of a connection waits for the rebuild, well past its bound.
    HoldRebuild();
    platform::ui::PostMessageW(m_window->m_hWnd, WM_TSY_MODESWITCH_SUCCEED, 0, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_window->IsLoadingData(); }));
    PumpFor(1000ms);
    EXPECT_TRUE(m_window->IsLoadingData());
    EXPECT_FALSE(m_window->IsUIPrepared());
    EXPECT_EQ(m_window->UpdateCount(), 0);
    EndRebuild();

    // Its page update meets the next rebuild: it gives up the wait, and
    // takes the pages in once that one has ended too.
    const auto loaded = std::chrono::steady_clock::now() + 30s;
    while (m_window->IsLoadingData() && std::chrono::steady_clock::now() < loaded)
    {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(m_window->IsLoadingData());
    HoldRebuild();
    PumpFor(1500ms);
    EXPECT_FALSE(m_window->IsUIPrepared());
    EXPECT_EQ(m_window->UpdateCount(), 0);
    EndRebuild();
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_window->IsUIPrepared(); }));
    EXPECT_EQ(m_window->UpdateCount(), 1);
    // The update gave the event back.
    EXPECT_EQ(platform::sync::WaitForSingleObject(m_window->UIUpdateEvent(), 0), WAIT_OBJECT_0);
}

TEST_F(MainWindow, AReloadShowsTheDataRefreshWindowUntilThePagesAreIn)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const int before = m_window->UpdateCount();
    Opened().closed = 0;
    // Should the page update never close it, the test still ends.
    const UINT_PTR late = platform::ui::SetTimer(nullptr, 0, 30000,
                                                 [](HWND, UINT, UINT_PTR id, DWORD)
                                                 {
                                                     platform::ui::KillTimer(nullptr, id);
                                                     Opened().closed = enumWndType_DataRefresh;
                                                 });
    // The command returns once its window has gone: the pages are in by then.
    EXPECT_TRUE(m_window->OnCommand(enumMenuCmd_Reload, 0));
    platform::ui::KillTimer(nullptr, late);
    EXPECT_EQ(m_window->UpdateCount(), before + 1);
    EXPECT_EQ(Opened().closed.load(), 0u) << "closed by the test, not by the page update";
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_DataRefresh));
}

// The sync and the restore windows show their own progress to their end:
// the pages take the new data in after them with no wait window over them.
TEST_F(MainWindow, TheRefreshAfterASyncOrARestoreShowsNoWaitWindow)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    for (UINT message : {TSY_SYNCCOMPLETED_MESSAGE, TSY_BR_COMPLETED_MESSAGE})
    {
        const int before = m_window->UpdateCount();
        Opened().seen = 0;
        // A wait window that opens all the same is closed, so the test ends.
        Opened().closed = enumWndType_DataRefresh;
        platform::ui::PostMessageW(m_window->m_hWnd, message, 0, 0);
        ASSERT_TRUE(PumpMessagesUntil([&] { return m_window->UpdateCount() > before; }));
        EXPECT_EQ(Opened().seen & enumWndType_DataRefresh, 0u) << message;
    }
}

// The refresh after a sync leaves a window the user opened meanwhile open.
struct Meanwhile
{
    std::function<void()> tick;
};
Meanwhile& Watching()
{
    static Meanwhile watching;
    return watching;
}

TEST_F(MainWindow, TheRefreshAfterASyncLeavesAWindowOpenedMeanwhileOpen)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    HoldRebuild();
    const int before = m_window->UpdateCount();
    platform::ui::PostMessageW(m_window->m_hWnd, TSY_SYNCCOMPLETED_MESSAGE, 0, 0);
    bool released = false;
    bool stayed = false;
    Watching().tick = [&]
    {
        CWndMgt* registry = CWndMgt::GetInstance();
        if (!registry->HasWindowOfType(enumWndType_About))
        {
            return;
        }
        if (!released)
        {
            released = true;
            EndRebuild();
        }
        else if (m_window->UpdateCount() > before)
        {
            stayed = true;
            registry->CloseAllWindows();
        }
    };
    const UINT_PTR timer = platform::ui::SetTimer(
        nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) { Watching().tick(); });
    // Should the update close it all the same, the command still returns.
    EXPECT_TRUE(m_window->OnCommand(enumMenuCmd_About, 0));
    platform::ui::KillTimer(nullptr, timer);
    Watching().tick = nullptr;
    EXPECT_TRUE(released);
    EXPECT_TRUE(stayed) << "the page update closed the About window";
}

// A Sync asked for while the providers are read again (the refresh after a
// sync) is not lost: it waits, greyed, for the pages' update to start it.
TEST_F(MainWindow, ASyncAskedForDuringARebuildWaitsForIt)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    HoldRebuild();
    EXPECT_TRUE(m_window->OnCommand(enumMenuCmd_Sync, 0));
    EXPECT_TRUE(m_window->IsAutoSyncPending());
    EXPECT_FALSE(m_window->IsSyncRunning());
    EndRebuild();
}

// A Sync given before the phone's pages are up (its button still enabled,
// or its menu item) is not lost either: it waits, greyed, for them.
TEST_F(MainWindow, ASyncGivenBeforeThePagesAreUpWaitsForThem)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    platform::ui::PostMessageW(m_window->m_hWnd, WM_TSY_SET_UI_DISCONNECTED, 0, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_window->IsUIPrepared(); }));
    EXPECT_TRUE(m_window->OnCommand(enumMenuCmd_Sync, 0));
    EXPECT_TRUE(m_window->IsAutoSyncPending());
    EXPECT_FALSE(m_window->IsSyncEnabled());
    EXPECT_FALSE(m_window->IsSyncRunning());
}

TEST_F(MainWindow, DeviceEventsAreLeftToThePhonesSoftwareUpdateWhileItRuns)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    Opened().seen = 0;
    // A disconnect while the update restarts the phone: the pages stay,
    // no window is closed or opened.
    m_window->SetUpdatingDeviceSoftware(true);
    platform::ui::PostMessageW(m_window->m_hWnd, WM_TSY_DEVICE_EVENT, enumDeviceEvent_Disconnect,
                               0);
    PumpFor(2000ms);
    EXPECT_TRUE(m_window->IsUIPrepared());
    EXPECT_EQ(Opened().seen.load(), 0u);
    // Once it has ended, a disconnect takes the pages down.
    m_window->SetUpdatingDeviceSoftware(false);
    platform::ui::PostMessageW(m_window->m_hWnd, WM_TSY_DEVICE_EVENT, enumDeviceEvent_Disconnect,
                               0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_window->IsUIPrepared(); }));
    ASSERT_TRUE(
        PumpMessagesUntil([] { return (Opened().seen & enumWndType_DeviceDisconnected) != 0; }));
}
// The phone goes during a sync, and the sync's end hears it go too: the
// second notice comes while the box that tells of the cut is up. The box
// stays until the person answers it, the no-phone window follows, and a
// phone plugged in again takes it away, none left standing in for it.
struct GoneTwice
{
    int phase = 0;
    int ticks = 0;
    HWND main = nullptr;
    std::vector<std::u16string> told;
    bool noPhoneShown = false;
    bool noPhoneStayed = false;
};
GoneTwice& Twice()
{
    static GoneTwice twice;
    return twice;
}

void TellTheGoingTwice(HWND, UINT, UINT_PTR, DWORD)
{
    GoneTwice& t = Twice();
    CWndMgt* registry = CWndMgt::GetInstance();
    auto* box = dynamic_cast<CMsgBoxWnd*>(registry->FindWindowByType(enumWndType_MsgBox));
    const bool boxUp = box != nullptr && box->IsInitialised() && box->GetResult() == 0;
    ++t.ticks;
    switch (t.phase)
    {
    case 0: // the box is up: the sync's end hears the phone go
        if (boxUp)
        {
            platform::ui::PostMessageW(t.main, WM_TSY_DEVICE_EVENT, enumDeviceEvent_Disconnect, 0);
            t.phase = 1;
            t.ticks = 0;
        }
        break;
    case 1: // the person reads it, then answers
        if (t.ticks >= 10)
        {
            if (boxUp)
            {
                for (std::size_t slot = 0; slot < kMaxControls && box->GetCtrlRecord(slot); ++slot)
                {
                    if (const CtrlRecord* record = box->GetCtrlRecord(slot); record->pCtrl)
                    {
                        t.told.push_back(
                            platform::ui::GetWindowTextString(record->pCtrl->GetSafeHwnd()));
                    }
                }
                box->OnCtrlEvent(kEventMsgBoxOk, 0);
            }
            t.phase = 2;
        }
        break;
    case 2: // the no-phone window, then the phone plugged in again
        if (registry->HasWindowOfType(enumWndType_DeviceDisconnected))
        {
            t.noPhoneShown = true;
            platform::ui::PostMessageW(t.main, WM_TSY_MODESWITCH_SUCCEED, 0, 0);
            t.phase = 3;
            t.ticks = 0;
        }
        break;
    case 3: // none stays: closed here only so that the test ends
        if (t.ticks >= 100 && registry->HasWindowOfType(enumWndType_DeviceDisconnected))
        {
            t.noPhoneStayed = true;
            registry->CloseAllWindows();
        }
        break;
    default:
        break;
    }
}

TEST_F(MainWindow, TheCutToldOfOnceThoughThePhonesGoingIsHeardTwice)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    Opened().closed = 0;
    Twice() = GoneTwice{};
    Twice().main = m_window->m_hWnd;
    // A sync window open as the phone goes: its job is cut short.
    struct SyncStandIn : IWndObserver
    {
        void OnWndNotify(DWORD, DWORD, DWORD) override {}
    } sync;
    CWndMgt* registry = CWndMgt::GetInstance();
    ASSERT_EQ(registry->Register(&sync, enumWndType_Sync), 0);
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_DEVICE_EVENT, enumDeviceEvent_Disconnect, 0));
    registry->Unregister(enumWndType_Sync);
    const UINT_PTR timer = platform::ui::SetTimer(nullptr, 0, 50, &TellTheGoingTwice);
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            return Twice().phase == 3 && m_window->IsUIPrepared() &&
                   registry->GetWindowCount() == 0;
        },
        60s));
    platform::ui::KillTimer(nullptr, timer);
    const std::u16string cut = LoadWholeString(&m_resources, 3990).value_or(u"-");
    EXPECT_NE(std::find(Twice().told.begin(), Twice().told.end(), cut), Twice().told.end())
        << "the box of the cut closed before it was answered";
    EXPECT_TRUE(Twice().noPhoneShown);
    EXPECT_FALSE(Twice().noPhoneStayed) << "a no-phone window stayed with the phone back";
}

TEST_F(MainWindow, TheSchedulesTimersArmedTwiceTickOnce)
{
    // The UI prepared twice, 300 ms apart: the second arming replaces the
    // first. The fast timer's ticks are counted, not handled, until just
    // before its second tick would come: one.
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_UI_PREPARED, 0, 0));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_UI_PREPARED, 0, 0));
    int ticks = 0;
    const auto end = std::chrono::steady_clock::now() + 1600ms;
    while (std::chrono::steady_clock::now() < end)
    {
        MSG msg;
        while (platform::msg::PeekMessageW(&msg, m_window->m_hWnd, WM_TIMER, WM_TIMER,
                                           platform::msg::PM_REMOVE))
        {
            ticks += msg.wParam == kTimerScheduleFast ? 1 : 0;
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ticks, 1);
    // Each timer is there once.
    for (UINT_PTR timer : {kTimerScheduleSlow, kTimerScheduleFast})
    {
        EXPECT_TRUE(platform::ui::KillTimer(m_window->m_hWnd, timer)) << timer;
        EXPECT_FALSE(platform::ui::KillTimer(m_window->m_hWnd, timer)) << timer;
    }
}
} // namespace
