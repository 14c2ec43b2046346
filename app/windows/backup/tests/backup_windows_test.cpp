// Backup and restore through the choice and progress windows, opened from
// the recording main window's backup command, over the real Packhold (or
// one that answers as the test scripts it) and the simulated mass-storage
// phone, with a profile made as the main window makes it; and the
// binding's and the processors' edges.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/tests/settings_fixture.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/backup/BRMgtLogger.h"
#include "app/windows/backup/CBRProcessWindow.h"
#include "app/windows/backup/CBRWindow.h"
#include "app/windows/backup/tests/scripted_packhold.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/msg/windows.h"
#include "platform/ui/dc.h"
#include "testing/child_process.h"
#include "testing/device/mass_storage_phone.h"

#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <gmock/gmock.h>
#include <random>

namespace
{
namespace stdfs = std::filesystem;
using namespace platform::ui;
using feature_windows_test::RecordingHost;
using feature_windows_test::RecordingMainWnd;

class BackupWindows : public tsy_settings_test::SettingsTest
{
protected:
    explicit BackupWindows(bool ownProgramFolder = false) : SettingsTest(ownProgramFolder) {}

    void SetUp() override
    {
        SettingsTest::SetUp();
        EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
        ASSERT_TRUE(m_phone.Loaded());
        // The phone connected, its profile made as the main window makes it.
        m_devices.Connect(u"rw512", u"A1B2C3D4E5");
        const std::u16string drive = platform::base::Utf8ToUtf16(m_phone.DriveRoot());
        ASSERT_FALSE(drive.empty());
        DriveInfo& internal = m_devices.Device()->Drives().front();
        std::fill(std::begin(internal.wszDriveId), std::end(internal.wszDriveId), 0);
        std::copy(drive.begin(), drive.end(), internal.wszDriveId);
        ASSERT_TRUE(Profiles().Load());
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
        NewProfileRequest request{};
        const std::u16string name = u"A1B2C3D4E5";
        std::copy(name.begin(), name.end(), request.wszProfileName);
        const std::u16string library = u"None";
        std::copy(library.begin(), library.end(), request.wszMusicLinkLibrary);
        request.bIncludePodcast = true;
        ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
        ASSERT_TRUE(Profiles().CreateProfile(&request, m_devices.Device().get()));
        ASSERT_TRUE(m_main.Open());
        m_host.mainWindow = m_main.GetSafeHwnd();
    }
    void TearDown() override
    {
        // A restore rebuilt the media managers; they go before the libraries' own statics.
        DestoryShelverDev();
        DestoryShelverPC();
        m_host.mainWindow = nullptr;
        FreeResourceModules(&m_resources);
        SettingsTest::TearDown();
    }

    std::u16string BackupRoot() { return ProfileValue(u"BackupRootPath"); }
    stdfs::path BackupFolder()
    {
        WCHAR folder[MAX_PATH] = {};
        EXPECT_TRUE(Profiles().GetProfileFolder(folder));
        return stdfs::path(platform::base::Utf16ToUtf8(BackupRoot())) /
               platform::base::Utf16ToUtf8(folder);
    }

    std::map<std::string, std::string> FillPhone(unsigned seed, int count, int size = 40000)
    {
        std::mt19937 random(seed);
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i)
        {
            const std::string name =
                (i % 2 ? "DCIM/" : "Music/") + std::to_string(i) + (i % 2 ? ".jpg" : ".mp3");
            std::string content(static_cast<std::size_t>(size / 2 + random() % size), '\0');
            for (char& c : content)
            {
                c = static_cast<char>(random());
            }
            const stdfs::path path = m_phone.Folder() / name;
            stdfs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << content;
            files[name] = content;
        }
        return files;
    }
    std::map<std::string, std::string> ReadPhone()
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : stdfs::recursive_directory_iterator(m_phone.Folder()))
        {
            if (entry.is_regular_file())
            {
                std::ifstream in(entry.path(), std::ios::binary);
                files[entry.path().lexically_relative(m_phone.Folder()).string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }
    static std::string Md5Lines(const stdfs::path& folder)
    {
        std::vector<std::string> args = {"md5sum", "--"};
        for (const auto& entry : stdfs::recursive_directory_iterator(folder))
        {
            if (entry.is_regular_file())
            {
                args.push_back(entry.path().lexically_relative(folder).string());
            }
        }
        std::sort(args.begin() + 2, args.end());
        const stdfs::path here = stdfs::current_path();
        stdfs::current_path(folder);
        const auto result = corvana::testing::RunForOutput(args);
        stdfs::current_path(here);
        return result.OrFailed();
    }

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

    // Calls the action every 20 ms inside whatever loop runs, until it answers true.
    static void Every(std::function<bool()> action)
    {
        Pending() = std::move(action);
        SetTimer(nullptr, 0, 20,
                 [](HWND, UINT, UINT_PTR id, DWORD)
                 {
                     if (Pending() && Pending()())
                     {
                         KillTimer(nullptr, id);
                         Pending() = nullptr;
                     }
                 });
    }
    static std::function<bool()>& Pending()
    {
        static std::function<bool()> pending;
        return pending;
    }

    // The main window's backup command: the choice window, then, for the
    // chosen operation, the progress window.
    struct CommandRun
    {
        std::function<void(CBRWindow&)> choose;
        std::function<void(CBRProcessWindow&)> watch;
        std::int32_t chosen = -1;
        INT_PTR progressResult = -5;
    };
    void BackupCommand(CommandRun& run)
    {
        m_main.Command<CBRWindow>(
            enumWndType_BR, [&](CBRWindow& window) { run.choose(window); },
            [&](CBRWindow& window) { run.chosen = window.GetResult(); }, &m_resources, &m_main);
        if (run.chosen > 0)
        {
            run.progressResult = m_main.Command<CBRProcessWindow>(
                enumWndType_BRProcess, [&](CBRProcessWindow& window) { run.watch(window); },
                nullptr, &m_resources, &m_main, run.chosen);
        }
    }
    // Presses a button of the choice window, then OK in any message box it
    // shows (noted in asked); the line of the last backup as it was shown
    // before the press goes to lastBackup.
    static void Choose(CBRWindow& window, DWORD event, bool* asked = nullptr,
                       std::u16string* lastBackup = nullptr)
    {
        Every(
            [&window, event, asked, lastBackup]
            {
                if (lastBackup != nullptr && lastBackup->empty())
                {
                    *lastBackup = window.GetLastBackupLine();
                }
                if (CMsgBoxWnd* box = window.GetMessageBox())
                {
                    if (asked)
                    {
                        *asked = true;
                    }
                    box->OnCtrlEvent(kEventMsgBoxOk, 0);
                    return false;
                }
                window.OnCtrlEvent(event, 0);
                return true;
            });
    }
    // Waits for the end of the run and closes the window with its button.
    static void CloseWhenFinished(CBRProcessWindow& window)
    {
        Every(
            [&window]
            {
                if (!window.IsFinished())
                {
                    return false;
                }
                window.OnCtrlEvent(kEventBRProcessCancel, 0);
                return true;
            });
    }

    // The phone's sync history, line by line; kept in UTF-8 as the sync's
    // own sessions are.
    static std::vector<std::u16string> HistoryLines()
    {
        const std::filesystem::path path = CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5");
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find('\0'), std::string::npos) << "the log is not UTF-8";
        const std::u16string log = CSyncHistoryWindow::ReadLog(path);
        std::vector<std::u16string> lines;
        for (std::size_t start = 0; start < log.size();)
        {
            const std::size_t end = std::min(log.find(u"\r\n", start), log.size());
            lines.push_back(log.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    // The first line of the history's first restore block.
    static std::vector<std::u16string>::const_iterator
    RestoreHeader(const std::vector<std::u16string>& history)
    {
        return std::find_if(history.begin(), history.end(),
                            [](const std::u16string& line)
                            { return line.starts_with(u"Restore of the phone, "); });
    }
    static std::size_t CountStarting(const std::vector<std::u16string>& lines,
                                     std::u16string_view start)
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                      [&](const std::u16string& line)
                                                      { return line.starts_with(start); }));
    }
    // What the window showed once the run had ended, before its button closed it.
    struct Shown
    {
        std::u16string operation, progress, result;
        int position = -1;
    };
    static std::vector<std::u16string> TextsThatDoNotFit(CBRProcessWindow& window)
    {
        std::vector<std::u16string> cut;
        for (std::size_t slot = 0; slot < kMaxControls && window.GetCtrlRecord(slot); ++slot)
        {
            const CtrlRecord* record = window.GetCtrlRecord(slot);
            const HWND control = record->pCtrl ? record->pCtrl->GetSafeHwnd() : nullptr;
            const std::u16string text = control ? GetWindowTextString(control) : u"";
            if (record->nType != enumCtrlType_Static || text.empty())
            {
                continue;
            }
            RECT box{};
            GetClientRect(control, &box);
            HDC dc = GetDC(control);
            HGDIOBJ old = SelectObject(dc, GetCtrlFontObject(control));
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            if (extent.cx <= 0 || extent.cx > box.right - box.left)
            {
                cut.push_back(text);
            }
        }
        return cut;
    }
    // With `uncut`, the texts wider than their controls too.
    static std::function<void(CBRProcessWindow&)>
    NoteTheEnd(Shown& shown, std::vector<std::u16string>* uncut = nullptr)
    {
        return [&shown, uncut](CBRProcessWindow& window)
        {
            Every(
                [&]
                {
                    if (!window.IsFinished())
                    {
                        return false;
                    }
                    shown = {window.GetOperationText(), window.GetProgressText(),
                             window.GetResultText(), window.GetProgressPos()};
                    if (uncut)
                    {
                        *uncut = TextsThatDoNotFit(window);
                    }
                    window.OnCtrlEvent(kEventBRProcessCancel, 0);
                    return true;
                });
        };
    }

    CResModule m_resources;
    corvana::testing::MassStoragePhone m_phone{m_root.Root()};
    RecordingHost m_host;
    RecordingMainWnd m_main;
};

TEST_F(BackupWindows, BackupAndRestoreFromTheMainWindowsCommand)
{
    double reminderBefore = -1;
    ASSERT_TRUE(Profile().GetValue(u"BackupReminderDateTime", &reminderBefore));
    const auto original = FillPhone(1, 30);
    const std::string originalSums = Md5Lines(m_phone.Folder());
    CommandRun backup;
    backup.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
    backup.watch = &CloseWhenFinished;
    BackupCommand(backup);
    ASSERT_EQ(backup.chosen, enumBROperation_Backup) << "a first backup starts without a question";
    EXPECT_EQ(backup.progressResult, 0);
    const stdfs::path cabinet = BackupFolder() / "Backup1.cab";
    ASSERT_TRUE(stdfs::exists(cabinet)) << cabinet;
    EXPECT_TRUE(corvana::testing::RunForOutput({"gcab", "-t", cabinet.string()}).Succeeded());
    EXPECT_FALSE(m_main.Received(WM_TSY_REFRESH_AFTER_RESTORE));
    double reminderAfter = -1;
    ASSERT_TRUE(Profile().GetValue(u"BackupReminderDateTime", &reminderAfter));
    EXPECT_GT(reminderAfter, reminderBefore) << "the started backup moves the reminder on";

    // The phone changes; a restore over the known backup asks first.
    FillPhone(2, 30);
    CommandRun restore;
    bool asked = false;
    std::u16string lastBackup;
    restore.choose = [&](CBRWindow& window)
    { Choose(window, kEventBRRestore, &asked, &lastBackup); };
    std::u16string progressText;
    restore.watch = [&](CBRProcessWindow& window)
    {
        Every(
            [&]
            {
                if (!window.IsFinished())
                {
                    return false;
                }
                progressText = window.GetProgressText();
                window.OnCtrlEvent(kEventBRProcessCancel, 0);
                return true;
            });
    };
    BackupCommand(restore);
    // When (today) and how much.
    const SYSTEMTIME now = platform::base::GetLocalTime();
    char today[16];
    std::snprintf(today, sizeof today, "%02u/%02u/%04u ", now.wMonth, now.wDay, now.wYear);
    EXPECT_TRUE(lastBackup.starts_with(u"Last backup: " + platform::base::Utf8ToUtf16(today)))
        << platform::base::Utf16ToUtf8(lastBackup);
    EXPECT_TRUE(lastBackup.ends_with(u" MB)")) << platform::base::Utf16ToUtf8(lastBackup);
    EXPECT_TRUE(asked);
    ASSERT_EQ(restore.chosen, enumBROperation_Restore);
    EXPECT_EQ(restore.progressResult, 0);
    EXPECT_EQ(progressText, u"100% done - 0 s left");
    const auto history = HistoryLines();
    EXPECT_EQ(CountStarting(history, u"Restore of the phone, "), 1u);
    EXPECT_EQ(CountStarting(history, u"Restored: "), 0u) << "all of them: the count says so";
    EXPECT_THAT(history, testing::Contains(u"30 of 30 files of the backup restored; every other "
                                           u"file kept as it was"));
    EXPECT_EQ(ReadPhone(), original);
    EXPECT_EQ(Md5Lines(m_phone.Folder()), originalSums);
    PumpMain();
    EXPECT_TRUE(m_main.Received(WM_TSY_REFRESH_AFTER_RESTORE));
}

// Its Cancel and the session's end stop a run (the session does not wait
// for its end, as the registry's close does); Return does not: the button
// is the default only once the run is over.
TEST_F(BackupWindows, CancelFromTheProgressWindowKeepsThePreviousBackupAndClosesByItself)
{
    FillPhone(3, 6);
    CommandRun first;
    first.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
    first.watch = &CloseWhenFinished;
    BackupCommand(first);
    ASSERT_EQ(first.progressResult, 0);
    const std::string previous = Md5Lines(BackupFolder());

    const struct
    {
        const char* name;
        std::function<void(CBRProcessWindow&)> cancel;
    } cancels[] = {
        {"its Cancel", [](CBRProcessWindow& w) { w.OnCtrlEvent(kEventBRProcessCancel, 0); }},
        // Its answer (a close of its own) handled at once.
        {"the session's end",
         [](CBRProcessWindow& w)
         {
             SendMessageW(w.GetSafeHwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
             MSG close;
             while (PeekMessageW(&close, w.GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE))
             {
                 DispatchMessageW(&close);
             }
         }},
    };
    for (const auto& c : cancels)
    {
        SCOPED_TRACE(c.name);
        FillPhone(4, 200);
        CommandRun second;
        bool keptByReturn = false;
        bool stopped = false;
        second.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
        second.watch = [&](CBRProcessWindow& window)
        {
            Every(
                [&]
                {
                    toolkit::testing::PressKeyIn(window.GetSafeHwnd(), VK_RETURN);
                    keptByReturn = !window.IsStopRequested();
                    c.cancel(window);
                    stopped = window.IsStopRequested();
                    EXPECT_FALSE(IsWindowEnabled(window.GetCancelButton()->GetSafeHwnd()));
                    return true;
                });
        };
        BackupCommand(second);
        ASSERT_EQ(second.chosen, enumBROperation_Backup);
        EXPECT_EQ(second.progressResult, 0) << "the window did not close by itself";
        EXPECT_TRUE(keptByReturn) << "Return stopped the run";
        EXPECT_TRUE(stopped);
        EXPECT_EQ(Md5Lines(BackupFolder()), previous);
    }
}

TEST_F(BackupWindows, AFileQuestionIsAskedOnTheUserInterfaceThread)
{
    FillPhone(5, 8);
    CommandRun backup;
    backup.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
    backup.watch = &CloseWhenFinished;
    BackupCommand(backup);
    ASSERT_EQ(backup.progressResult, 0);
    // A folder where the backup has a file: that file cannot be restored.
    const stdfs::path blocked = m_phone.Folder() / "DCIM/1.jpg";
    stdfs::remove(blocked);
    stdfs::create_directories(blocked / "inside");
    std::ofstream(blocked / "inside/x") << "x";

    const DWORD uiThread = platform::msg::GetCurrentThreadId();
    DWORD boxThread = 0;
    CommandRun restore;
    restore.choose = [](CBRWindow& window) { Choose(window, kEventBRRestore); };
    restore.watch = [&](CBRProcessWindow& window)
    {
        Every(
            [&]
            {
                CMsgBoxWnd* box = window.GetMessageBox();
                if (!box || !box->GetSafeHwnd())
                {
                    return false;
                }
                boxThread = platform::msg::GetWindowThreadId(box->GetSafeHwnd());
                box->OnCtrlEvent(kEventMsgBoxCancel, 0); // stop the run
                return true;
            });
    };
    BackupCommand(restore);
    ASSERT_EQ(restore.chosen, enumBROperation_Restore);
    EXPECT_EQ(restore.progressResult, 0) << "a refused file closes the window after the finish";
    EXPECT_EQ(boxThread, uiThread);
    EXPECT_TRUE(stdfs::is_directory(blocked));
}

TEST_F(BackupWindows, AFolderTheSettingsRefuseStartsNoRun)
{
    FillPhone(6, 4);
    const std::u16string before = BackupRoot();
    const stdfs::path file = m_root.Root() / "a-file";
    std::ofstream(file) << "not a folder";
    const std::u16string refused = platform::base::Utf8ToUtf16((file / "Back-up").string());
    CommandRun run;
    run.choose = [&](CBRWindow& window)
    {
        Every(
            [&]
            {
                CBaseControl* folder = window.GetCtrlRecord(7)->pCtrl;
                std::u16string text = refused;
                CtrlText value{text.data(), static_cast<INT>(text.size())};
                EXPECT_EQ(folder->SetProperty(enumEditProp_Text, &value, 0), 0);
                window.OnCtrlEvent(kEventBRBackup, 0);
                EXPECT_EQ(window.GetResult(), 0);
                window.OnCtrlEvent(kEventBRCancel, 0);
                return true;
            });
    };
    BackupCommand(run);
    EXPECT_EQ(run.chosen, 0) << "a run went ahead on another folder than the one checked";
    EXPECT_EQ(BackupRoot(), before);
    EXPECT_FALSE(stdfs::exists(BackupFolder()));
}

TEST_F(BackupWindows, ProcessorsEndEveryRunAndReportAFolderTheyCannotMake)
{
    auto* provider = new CAPIProvider();
    ASSERT_TRUE(provider->Create(nullptr, nullptr));
    EXPECT_TRUE(provider->Create(nullptr, nullptr)) << "a held session answers true";
    BackupInfo info{};
    const std::u16string unmakeable =
        platform::base::Utf8ToUtf16((m_root.Root() / "a-file" / "Back-up").string());
    std::ofstream(m_root.Root() / "a-file") << "x";
    std::copy(unmakeable.begin(), unmakeable.end(), info.wszBackupRoot);
    {
        CProcessorBLL* processor = CreateProcessor(0, provider, &info);
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(CurrentBROperation, enumBROperation_Backup);
        EXPECT_EQ(CreateProcessor(1, provider, &info), nullptr);
        EXPECT_FALSE(processor->Preparation());
        processor->SetEndWindow(m_main.GetSafeHwnd(), WM_TSY_BR_FINISHED);
        processor->Start();
        processor->Start();
        for (int i = 0; i < 100 && !m_main.Received(WM_TSY_BR_FINISHED); ++i)
        {
            PumpMain();
        }
        EXPECT_TRUE(m_main.Received(WM_TSY_BR_FINISHED)) << "the window would wait for ever";
        // Only the window ends the run, once it has handled the end.
        EXPECT_TRUE(processor->IsRunning());
        processor->MarkFinished();
        EXPECT_FALSE(processor->IsRunning());
        ReleaseProcessor();
    }

    // A folder that can be made, but no phone: Init is refused, the run still ends.
    m_main.received.clear();
    const std::u16string root = platform::base::Utf8ToUtf16((m_root.Root() / "ok").string());
    std::fill(std::begin(info.wszBackupRoot), std::end(info.wszBackupRoot), 0);
    std::copy(root.begin(), root.end(), info.wszBackupRoot);
    m_devices.Disconnect();
    CProcessorBLL* processor = CreateProcessor(1, provider, &info);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(CurrentBROperation, enumBROperation_Restore);
    processor->SetEndWindow(m_main.GetSafeHwnd(), WM_TSY_BR_FINISHED);
    processor->Start();
    ReleaseProcessor();
    PumpMain();
    EXPECT_TRUE(m_main.Received(WM_TSY_BR_FINISHED));
    EXPECT_TRUE(stdfs::is_directory(m_root.Root() / "ok"));
    provider->Destroy();

    // Without a session every call fails without reaching Packhold.
    auto* empty = new CAPIProvider();
    LastBackupInfo last{};
    EXPECT_FALSE(empty->SetSourcePath(u"/x"));
    EXPECT_FALSE(empty->GetLastBackupInfo(&last));
    EXPECT_FALSE(empty->Apply());
    EXPECT_FALSE(empty->Cancel());
    EXPECT_EQ(last.lExists, 0);
    empty->Destroy();
}

TEST_F(BackupWindows, TheTimeLeftIsShownInItsLargestUnits)
{
    CBRProcessWindow window(&m_resources, &m_main, enumBROperation_Backup);
    struct Case
    {
        std::uint32_t ms;
        std::u16string text;
    };
    for (const Case& c : {Case{3725500, u"1 h 2 min 6 s left"}, Case{59000, u"59 s left"},
                          Case{0, u"0 s left"}, Case{61000, u"1 min 1 s left"}})
    {
        EXPECT_EQ(window.TimeText(c.ms), c.text) << c.ms;
    }
}

// Packhold has finished and the worker is done, but the window has not yet
// handled either when the user cancels: the restore is still handled (the
// media managers and data providers rebuilt) before the window closes.
TEST_F(BackupWindows, ACancelAfterPackholdFinishedStillRebuildsTheDataAfterARestore)
{
    // Enough to restore that the UI thread is idle, and the watch's first
    // tick comes, while the run goes: a small restore can post its end and
    // have it handled before any tick.
    FillPhone(7, 120, 200000);
    CommandRun backup;
    backup.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
    backup.watch = &CloseWhenFinished;
    BackupCommand(backup);
    ASSERT_EQ(backup.progressResult, 0);
    DestoryShelverDev();
    DestoryShelverPC();
    ASSERT_EQ(GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music), nullptr);

    CommandRun restore;
    restore.choose = [](CBRWindow& window) { Choose(window, kEventBRRestore); };
    bool cancelledBeforeTheEnd = false;
    restore.watch = [&](CBRProcessWindow& window)
    {
        Every(
            [&]
            {
                // Held here, the UI thread leaves the run's end in its queue.
                // Generous: a restore on a loaded two-core run takes seconds.
                MSG msg;
                bool ended = false;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
                while (!ended && std::chrono::steady_clock::now() < end)
                {
                    ended = PeekMessageW(&msg, window.GetSafeHwnd(), WM_TSY_BR_RUN_END,
                                         WM_TSY_BR_RUN_END, PM_NOREMOVE) != 0;
                    if (!ended)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
                cancelledBeforeTheEnd = ended && !window.IsFinished();
                window.OnCtrlEvent(kEventBRProcessCancel, 0);
                return true;
            });
    };
    BackupCommand(restore);
    ASSERT_EQ(restore.chosen, enumBROperation_Restore);
    EXPECT_TRUE(cancelledBeforeTheEnd) << "the worker never posted the end of the run";
    EXPECT_EQ(restore.progressResult, 0) << "the window did not close by itself";
    EXPECT_NE(GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music), nullptr)
        << "the window closed before it handled the restore";
    PumpMain();
    EXPECT_TRUE(m_main.Received(WM_TSY_REFRESH_AFTER_RESTORE));
}

// A restore from a damaged backup fails, says so where it stopped, changes
// no phone file, and the sync history keeps which files were kept.
TEST_F(BackupWindows, ARestoreFromADamagedBackupEndsSayingSoAndChangesNoFile)
{
    FillPhone(8, 30);
    CommandRun backup;
    backup.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
    backup.watch = &CloseWhenFinished;
    BackupCommand(backup);
    ASSERT_EQ(backup.progressResult, 0);
    const stdfs::path cabinet = BackupFolder() / "Backup1.cab";
    stdfs::resize_file(cabinet, stdfs::file_size(cabinet) / 2);
    const auto before = FillPhone(9, 30);

    CommandRun restore;
    restore.choose = [](CBRWindow& window) { Choose(window, kEventBRRestore); };
    Shown shown;
    restore.watch = NoteTheEnd(shown);
    BackupCommand(restore);
    ASSERT_EQ(restore.chosen, enumBROperation_Restore);
    EXPECT_EQ(shown.operation, u"The restore failed.");
    EXPECT_TRUE(shown.progress.ends_with(u"% done - the backup is damaged or incomplete"))
        << platform::base::Utf16ToUtf8(shown.progress);
    EXPECT_GT(shown.position, 0);
    EXPECT_LT(shown.position, 100);
    EXPECT_EQ(shown.result, u"No file on the phone was changed.");
    EXPECT_EQ(ReadPhone(), before);
    const auto history = HistoryLines();
    const auto header = RestoreHeader(history);
    ASSERT_NE(header, history.end());
    EXPECT_TRUE(header->ends_with(u": The restore failed."));
    EXPECT_EQ(CountStarting(history, u"Restored: "), 0u);
    EXPECT_EQ(CountStarting(history, u"Kept as it was: "), 0u)
        << "none restored: the count says so";
    EXPECT_THAT(history, testing::Contains(u"0 of 30 files of the backup restored; every other "
                                           u"file kept as it was"));
}

// A restore killed (as by kill -9) while it replaced the phone's files, in
// a program of its own, is finished by the next backup from the window:
// the phone has every file of the backup, the sync history says which
// restore that was, and the pages are refreshed as after a restore.
TEST_F(BackupWindows, ARestoreKilledInItsRenamesIsFinishedByTheNextBackupAndToldInTheHistory)
{
    constexpr int kFiles = 30;
    const auto backedUp = FillPhone(10, kFiles);
    CommandRun first;
    first.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
    first.watch = &CloseWhenFinished;
    BackupCommand(first);
    ASSERT_EQ(first.progressResult, 0);
    FillPhone(11, kFiles);
    {
        // Held after its files were staged and half of them renamed.
        corvana::testing::SpawnedProgram killed(
            {(platform::fs::ExecutableFolder() / "packhold_run").string(), "restore",
             platform::base::Utf16ToUtf8(BackupRoot()), BackupFolder().filename().string(),
             m_phone.Folder().string(), "--hold-after", std::to_string(kFiles + kFiles / 2)});
        ASSERT_EQ(killed.ReadLine(std::chrono::seconds(60)), "holding");
        killed.Signal(SIGKILL);
        EXPECT_FALSE(killed.Wait().has_value());
    }
    ASSERT_FALSE(ReadPhone() == backedUp) << "the kill came after the restore's end";

    CommandRun next;
    next.choose = [](CBRWindow& window) { Choose(window, kEventBRBackup); };
    next.watch = &CloseWhenFinished;
    BackupCommand(next);
    ASSERT_EQ(next.chosen, enumBROperation_Backup);
    EXPECT_EQ(next.progressResult, 0);
    EXPECT_TRUE(ReadPhone() == backedUp) << "the phone is not as the backup";
    const auto history = HistoryLines();
    EXPECT_EQ(CountStarting(history, u"Restore of the phone, "), 1u);
    const auto header = RestoreHeader(history);
    ASSERT_NE(header, history.end());
    EXPECT_TRUE(header->ends_with(u": The restore that was interrupted has been finished."))
        << platform::base::Utf16ToUtf8(*header);
    EXPECT_EQ(std::vector<std::u16string>(header + 1, std::min(header + 3, history.end())),
              (std::vector<std::u16string>{u"30 of 30 files of the backup restored; every other "
                                           u"file kept as it was",
                                           u"End of restore"}));
    PumpMain();
    EXPECT_TRUE(m_main.Received(WM_TSY_REFRESH_AFTER_RESTORE));
}

// The next reminder day as the choice window computes it from today: local
// midnight plus a week, or the same day of the next month (its last day
// when that month is shorter).
double NextReminderDay(int period)
{
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    if (period == 0)
    {
        return static_cast<double>(std::mktime(&day) + 7 * 86400);
    }
    std::tm last = day; // day 0 of the month after next: next month's last day
    last.tm_mon += 2;
    last.tm_mday = 0;
    std::mktime(&last);
    day.tm_mon += 1;
    day.tm_mday = std::min(day.tm_mday, last.tm_mday);
    day.tm_isdst = -1;
    return static_cast<double>(std::mktime(&day));
}

// OK writes the reminder as the window shows it; it moves the next reminder
// day only when the reminder was turned on or, while on, given another
// period. Unticking disables the period list at once.
TEST_F(BackupWindows, OkMovesTheNextReminderOnlyForANewReminderOrPeriod)
{
    constexpr double kKept = 1234567.0;
    struct Case
    {
        const char* name;
        bool onBefore;
        LONG periodBefore;
        bool on;
        INT period;
        bool moves;
    };
    const Case cases[] = {
        {"unticked", true, 0, false, 0, false},
        {"weekly made monthly", true, 0, true, 1, true},
        {"monthly made weekly", true, 1, true, 0, true},
        {"unchanged", true, 1, true, 1, false},
        {"ticked", false, 1, true, 1, true},
        {"left off", false, 0, false, 0, false},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Profile().SetValue(u"IsBackupReminder", c.onBefore));
        ASSERT_TRUE(Profile().SetValue(u"BackupReminder", c.periodBefore));
        ASSERT_TRUE(Profile().SetValue(u"BackupReminderDateTime", kKept));
        bool periodEnabled = !c.on;
        const double dayBefore = NextReminderDay(c.period);
        CommandRun run;
        run.choose = [&](CBRWindow& window)
        {
            Every(
                [&]
                {
                    CBaseControl* reminder = window.GetCtrlRecord(4)->pCtrl;
                    CBaseControl* period = window.GetCtrlRecord(5)->pCtrl;
                    const DWORD check = c.on ? 1 : 0;
                    EXPECT_EQ(reminder->SetProperty(enumButtonProp_Check, &check, 0), 0);
                    window.OnCtrlEvent(kEventBRReminder, 0);
                    periodEnabled = IsWindowEnabled(period->GetSafeHwnd()) != 0;
                    EXPECT_EQ(period->SetProperty(enumComboBoxProp_CurSel, &c.period, 0), 0);
                    window.OnCtrlEvent(kEventBROk, 0);
                    return true;
                });
        };
        BackupCommand(run);
        const double dayAfter = NextReminderDay(c.period);
        EXPECT_EQ(run.chosen, 0) << c.name;
        EXPECT_EQ(periodEnabled, c.on) << c.name;
        bool on = !c.on;
        LONG period = -1;
        double next = 0;
        ASSERT_TRUE(Profile().GetValue(u"IsBackupReminder", &on));
        ASSERT_TRUE(Profile().GetValue(u"BackupReminder", &period));
        ASSERT_TRUE(Profile().GetValue(u"BackupReminderDateTime", &next));
        EXPECT_EQ(on, c.on) << c.name;
        EXPECT_EQ(period, c.period) << c.name;
        if (c.moves)
        {
            // Either side of a midnight the test may have run across.
            EXPECT_THAT(next, testing::AnyOf(dayBefore, dayAfter)) << c.name;
        }
        else
        {
            EXPECT_EQ(next, kKept) << c.name;
        }
    }
}

// The windows over the scripted Packhold, in a program folder of the
// test's own that holds the installed program otherwise.
class ScriptedBackupWindows : public BackupWindows
{
protected:
    ScriptedBackupWindows() : BackupWindows(true) {}

    void SetUp() override
    {
        const stdfs::path installed = std::getenv("CORVANA_BIN_DIR");
        for (const auto& entry : stdfs::directory_iterator(installed))
        {
            // The settings fixture copies the installed defaults itself.
            const stdfs::path name = entry.path().filename();
            if (name != "Packhold.so" && name != "AppSettings.config" && name != "configs")
            {
                stdfs::create_symlink(entry.path(), ProgramFolder() / name);
            }
        }
        const stdfs::path packhold = ProgramFolder() / "Packhold.so";
        stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "scripted_packhold" / "Packhold.so",
                         packhold);
        // Held for the whole test, so the script outlives the windows' sessions.
        m_module = dlopen(packhold.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        auto script = reinterpret_cast<PFN_ScriptedPackhold_Script>(
            dlsym(m_module, "ScriptedPackhold_Script"));
        ASSERT_NE(script, nullptr);
        m_script = script();
        BackupWindows::SetUp();
    }
    void TearDown() override
    {
        BackupWindows::TearDown();
        if (m_module)
        {
            dlclose(m_module);
        }
    }

    void* m_module = nullptr;
    ScriptedPackhold* m_script = nullptr;
};

// The last backup's line: its local time as "%m/%d/%Y %I:%M %p" followed
// at once by its size in "(%s)"; without a last backup, "None".
TEST_F(ScriptedBackupWindows, TheLastBackupShowsItsTimeThenItsSizeInParentheses)
{
    struct Case
    {
        SYSTEMTIME time;
        std::int64_t size;
        const char16_t* line;
    };
    const Case cases[] = {
        {{2026, 12, 5, 25, 15, 7, 41, 0}, 1572864, u"Last backup: 12/25/2026 03:07 PM(1.5 MB)"},
        {{2027, 1, 0, 3, 0, 5, 0, 0}, 3072, u"Last backup: 01/03/2027 12:05 AM(3.0 KB)"},
        {{2027, 7, 0, 4, 12, 0, 0, 0}, 3221225472, u"Last backup: 07/04/2027 12:00 PM(3.0 GB)"},
        {{2027, 7, 0, 4, 23, 59, 59, 0}, 512, u"Last backup: 07/04/2027 11:59 PM(512.0 B)"},
        {{}, 0, u"Last backup: None"},
    };
    for (const Case& c : cases)
    {
        m_script->last = LastBackupInfo{};
        if (c.size != 0)
        {
            m_script->last.lExists = 1;
            ASSERT_TRUE(platform::base::SystemTimeToVariantTime(c.time, &m_script->last.dTime));
            m_script->last.i64Size = c.size;
        }
        std::u16string line;
        CommandRun run;
        run.choose = [&](CBRWindow& window)
        {
            Every(
                [&]
                {
                    line = window.GetLastBackupLine();
                    window.OnCtrlEvent(kEventBRCancel, 0);
                    return true;
                });
        };
        BackupCommand(run);
        EXPECT_EQ(line, c.line);
    }
}

// A backup needs more free bytes than it requires: as many is not enough.
TEST_F(ScriptedBackupWindows, ABackupStartsOnlyWithMoreFreeBytesThanItRequires)
{
    struct Case
    {
        std::int64_t free;
        bool starts;
    };
    constexpr std::int64_t kRequired = 5000000;
    for (const Case& c :
         {Case{kRequired + 1, true}, Case{kRequired, false}, Case{kRequired - 1, false}})
    {
        m_script->space = {c.free, kRequired};
        bool refused = false;
        CommandRun run;
        run.choose = [&](CBRWindow& window)
        {
            Every(
                [&]
                {
                    if (CMsgBoxWnd* box = window.GetMessageBox())
                    {
                        refused = true;
                        box->OnCtrlEvent(kEventMsgBoxOk, 0);
                        return false;
                    }
                    window.OnCtrlEvent(kEventBRBackup, 0);
                    if (window.GetResult() == 0)
                    {
                        window.OnCtrlEvent(kEventBRCancel, 0);
                    }
                    return true;
                });
        };
        run.watch = &CloseWhenFinished;
        BackupCommand(run);
        EXPECT_EQ(run.chosen, c.starts ? enumBROperation_Backup : 0) << c.free;
        EXPECT_EQ(refused, !c.starts) << c.free;
        EXPECT_EQ(m_script->runs.size(), c.starts ? 1u : 0u) << c.free;
        m_script->runs.clear();
    }
}

// A folder typed into the window is the one its space is checked on, the
// one saved, and the one the progress window runs on.
TEST_F(ScriptedBackupWindows, ARunGoesToTheFolderItsSpaceWasCheckedOn)
{
    m_script->space = {2000000, 1000000};
    const std::u16string elsewhere =
        platform::base::Utf8ToUtf16((m_root.Root() / "elsewhere" / "Back-up").string());
    ASSERT_NE(BackupRoot(), elsewhere);
    CommandRun run;
    run.choose = [&](CBRWindow& window)
    {
        Every(
            [&]
            {
                CBaseControl* folder = window.GetCtrlRecord(7)->pCtrl;
                std::u16string text = elsewhere;
                CtrlText value{text.data(), static_cast<INT>(text.size())};
                EXPECT_EQ(folder->SetProperty(enumEditProp_Text, &value, 0), 0);
                window.OnCtrlEvent(kEventBRBackup, 0);
                return true;
            });
    };
    run.watch = &CloseWhenFinished;
    BackupCommand(run);
    ASSERT_EQ(run.chosen, enumBROperation_Backup);
    EXPECT_EQ(run.progressResult, 0);
    EXPECT_THAT(m_script->spaceChecks, testing::Each(elsewhere));
    EXPECT_FALSE(m_script->spaceChecks.empty());
    EXPECT_EQ(m_script->runs, std::vector<std::u16string>{elsewhere});
    EXPECT_EQ(BackupRoot(), elsewhere);
}
// The window ends as Packhold's finish record tells: a failed, cancelled
// or never-started run says so, with the bar where it stopped and why; a
// restore says how many files it restored.
TEST_F(ScriptedBackupWindows, ARunEndsSayingHowItEnded)
{
    struct Case
    {
        const char* name;
        std::int32_t operation;
        bool refuseInit;
        std::int32_t status;
        std::int32_t error;
        float percent;
        std::uint32_t done, total;
        Shown shown;
    };
    const Case cases[] = {
        {"a whole backup",
         enumBROperation_Backup,
         false,
         enumBRRunStatus_Done,
         0,
         100,
         4,
         4,
         {u"Backup of the phone", u"100% done - 0 s left", u"", 100}},
        {"a full disk",
         enumBROperation_Backup,
         false,
         enumBRRunStatus_Failed,
         ENOSPC,
         37.6f,
         3,
         9,
         {u"The backup failed.", u"37% done - the disk is full", u"The previous backup is kept.",
          37}},
        {"a read-only folder",
         enumBROperation_Backup,
         false,
         enumBRRunStatus_Failed,
         EROFS,
         0,
         0,
         9,
         {u"The backup failed.", u"0% done - the folder cannot be written",
          u"The previous backup is kept.", 0}},
        {"a backup Packhold cancelled",
         enumBROperation_Backup,
         false,
         enumBRRunStatus_Cancelled,
         0,
         52,
         4,
         9,
         {u"The backup was cancelled.", u"52% done", u"The previous backup is kept.", 52}},
        {"a backup never started",
         enumBROperation_Backup,
         true,
         enumBRRunStatus_Done,
         0,
         0,
         0,
         0,
         {u"The backup could not be started.", u"0% done", u"", 0}},
        {"a damaged cabinet",
         enumBROperation_Restore,
         false,
         enumBRRunStatus_Failed,
         EIO,
         61,
         0,
         5,
         {u"The restore failed.", u"61% done - the backup is damaged or incomplete",
          u"No file on the phone was changed.", 61}},
        {"a phone gone while renaming",
         enumBROperation_Restore,
         false,
         enumBRRunStatus_Failed,
         ENODEV,
         100,
         3,
         5,
         {u"The restore failed.", u"100% done - the phone was disconnected",
          u"3 of 5 files were restored; the others are as they were.", 100}},
        {"a busy backup",
         enumBROperation_Restore,
         false,
         enumBRRunStatus_Failed,
         EBUSY,
         0,
         0,
         5,
         {u"The restore failed.", u"0% done - another backup or restore of this phone is running",
          u"No file on the phone was changed.", 0}},
        {"a restore never started",
         enumBROperation_Restore,
         true,
         enumBRRunStatus_Done,
         0,
         0,
         0,
         0,
         {u"The restore could not be started.", u"0% done", u"", 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_script->space = {2000000, 1000000};
        m_script->refuseInit = c.refuseInit;
        m_script->status = c.status;
        m_script->error = c.error;
        m_script->percent = c.percent;
        m_script->filesDone = c.done;
        m_script->filesTotal = c.total;
        Shown shown;
        std::vector<std::u16string> uncut;
        m_main.Command<CBRProcessWindow>(enumWndType_BRProcess, NoteTheEnd(shown, &uncut), nullptr,
                                         &m_resources, &m_main, c.operation);
        EXPECT_EQ(shown.operation, c.shown.operation);
        EXPECT_EQ(shown.progress, c.shown.progress);
        EXPECT_EQ(shown.result, c.shown.result);
        EXPECT_EQ(shown.position, c.shown.position);
        for (const std::u16string& text : uncut)
        {
            ADD_FAILURE() << "does not fit: " << platform::base::Utf16ToUtf8(text);
        }
    }
}

// A restore a kill interrupted, which Packhold ends at the start of a
// backup, gets its own block in the history; the pages are refreshed as
// after a restore only when its files were put in, not when it was undone.
TEST_F(ScriptedBackupWindows, AnInterruptedRestoreEndedByABackupHasItsOwnHistory)
{
    struct Case
    {
        std::int32_t status;
        std::vector<std::pair<std::u16string, bool>> results;
        std::vector<std::u16string> block;
        bool refreshed;
    };
    const Case cases[] = {
        {enumBRRunStatus_Done,
         {{u"DCIM/1.jpg", true}, {u"Music/2.mp3", true}},
         {u": The restore that was interrupted has been finished.",
          u"2 of 2 files of the backup restored; every other file kept as it was",
          u"End of restore"},
         true},
        {enumBRRunStatus_Failed,
         {{u"DCIM/1.jpg", false}, {u"Music/2.mp3", false}},
         {u": The restore that was interrupted has been undone; the phone's files are as they "
          u"were.",
          u"0 of 2 files of the backup restored; every other file kept as it was",
          u"End of restore"},
         false},
    };
    const stdfs::path log = CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(platform::base::Utf16ToUtf8(c.block.front()));
        stdfs::remove(log);
        m_main.received.clear();
        m_script->interruptedStatus = c.status;
        m_script->interruptedResults = c.results;
        Shown shown;
        m_main.Command<CBRProcessWindow>(enumWndType_BRProcess, NoteTheEnd(shown), nullptr,
                                         &m_resources, &m_main, enumBROperation_Backup);
        EXPECT_EQ(shown.operation, u"Backup of the phone") << "the backup's own end";
        const auto history = HistoryLines();
        EXPECT_EQ(CountStarting(history, u"Restore of the phone, "), 1u);
        const auto header = RestoreHeader(history);
        ASSERT_NE(header, history.end());
        EXPECT_TRUE(header->ends_with(c.block.front())) << platform::base::Utf16ToUtf8(*header);
        EXPECT_EQ(std::vector<std::u16string>(header + 1, std::min(header + 3, history.end())),
                  std::vector<std::u16string>(c.block.begin() + 1, c.block.end()));
        PumpMain();
        EXPECT_EQ(m_main.Received(WM_TSY_REFRESH_AFTER_RESTORE), c.refreshed);
    }
}

// A restore's history names each file as Packhold reported it.
TEST_F(ScriptedBackupWindows, TheHistoryOfARestoreNamesEachFileRestoredOrKept)
{
    m_script->status = enumBRRunStatus_Failed;
    m_script->error = ENODEV;
    m_script->filesDone = 2;
    m_script->filesTotal = 3;
    m_script->results = {{u"DCIM/1.jpg", true}, {u"Music/2.mp3", true}, {u"Music/3.mp3", false}};
    Shown shown;
    m_main.Command<CBRProcessWindow>(enumWndType_BRProcess, NoteTheEnd(shown), nullptr,
                                     &m_resources, &m_main, enumBROperation_Restore);
    const auto history = HistoryLines();
    const auto header = RestoreHeader(history);
    ASSERT_NE(header, history.end());
    EXPECT_TRUE(header->ends_with(u": The restore failed."));
    EXPECT_EQ(std::vector<std::u16string>(header + 1, header + 7),
              (std::vector<std::u16string>{
                  u"Restored: DCIM/1.jpg", u"Restored: Music/2.mp3", u"Kept as it was: Music/3.mp3",
                  u"2 of 3 files of the backup restored; every other file kept as it was",
                  u"End of restore", u""}));
}
} // namespace
