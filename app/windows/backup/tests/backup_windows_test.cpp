// Backup and restore through the choice and progress windows over the real
// Packhold: a run from the main window's command and back, its Cancel and
// the session's end, a file question, the processors' ends, the time left,
// a cancel after Packhold finished, a damaged backup and a restore killed
// in its renames.

#include "app/windows/backup/tests/backup_windows_fixture.h"

namespace backup_windows_test
{
namespace
{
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
} // namespace
} // namespace backup_windows_test
