// How a run ends as Packhold's finish record tells it, in the progress
// window and in the sync history: failed, cancelled or never started, an
// interrupted restore finished or undone, and each file a restore
// restored or kept.

#include "app/windows/backup/tests/backup_windows_fixture.h"

namespace backup_windows_test
{
namespace
{
// The window ends as Packhold's finish record tells: a failed, cancelled
// or never-started run says so, with the bar where it stopped and why; a
// restore says how many files it restored.
TEST_F(ScriptedBackupWindows, ARunEndsSayingHowItEnded)
{
    // The first fields are what the scripted Packhold is told to report; shown is what the
    // progress window must then display.
    struct Case
    {
        const char* name;
        std::int32_t operation;
        // Makes the session refuse to start. The two rows that set it keep the status at Done, yet
        // the window must say the run could not be started, so the refusal has to win over the
        // status.
        bool refuseInit;
        std::int32_t status;
        // An errno value that the window turns into a reason after the percentage, as ENOSPC into
        // "the disk is full". In the cancelled row it is 0 and the line stops at "52% done".
        std::int32_t error;
        // The fraction is cut, not rounded: 37.6 must appear as 37 both in the text and as the
        // bar's position, where rounding would give 38.
        float percent;
        // For a failed restore these choose the result line: 0 of 5 gives "No file on the phone
        // was changed.", 3 of 5 gives "3 of 5 files were restored; the others are as they were." A
        // failed backup shows no counts: 3 of 9 still reads "The previous backup is kept."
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
        // Twice the free bytes the run requires, so that a lack of space does not decide how a
        // case ends.
        m_script->space = {2000000, 1000000};
        // The script object lasts for the whole test, so each field the cases vary is set again on
        // each pass; one left out would carry over from the case before.
        m_script->refuseInit = c.refuseInit;
        m_script->status = c.status;
        m_script->error = c.error;
        m_script->percent = c.percent;
        m_script->filesDone = c.done;
        m_script->filesTotal = c.total;
        Shown shown;
        std::vector<std::u16string> uncut;
        // Command returns only once the window has closed. NoteTheEnd has filled both locals by
        // then, and closes the window itself, so the checks below need no waiting.
        m_main.Command<CBRProcessWindow>(enumWndType_BRProcess, NoteTheEnd(shown, &uncut), nullptr,
                                         &m_resources, &m_main, c.operation);
        EXPECT_EQ(shown.operation, c.shown.operation);
        EXPECT_EQ(shown.progress, c.shown.progress);
        EXPECT_EQ(shown.result, c.shown.result);
        EXPECT_EQ(shown.position, c.shown.position);
        // Expected to be empty: the longest reasons and results must still fit their controls, and
        // a text that does not is named in the failure.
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
        // The path of each file with whether the interrupted restore put it in. The trues give the
        // first number of the history's count: two trues make "2 of 2", two falses "0 of 2".
        std::vector<std::pair<std::u16string, bool>> results;
        // The first entry is only the end of the header line, because that line begins with text
        // that varies; the other two are whole lines that must follow it directly.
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
        // The log is appended to across windows, so without this the second case would find the
        // first case's block as well and count two restores instead of one. Removing a log that
        // does not exist yet is no error.
        stdfs::remove(log);
        // Drops the messages recorded in the case before, or the refresh of the finished restore
        // would still be found in the undone case, which expects none.
        m_main.received.clear();
        m_script->interruptedStatus = c.status;
        m_script->interruptedResults = c.results;
        Shown shown;
        m_main.Command<CBRProcessWindow>(enumWndType_BRProcess, NoteTheEnd(shown), nullptr,
                                         &m_resources, &m_main, enumBROperation_Backup);
        // The progress window speaks only of the backup it was opened for; how the older restore
        // ended is left to the history, in both cases.
        EXPECT_EQ(shown.operation, u"Backup of the phone") << "the backup's own end";
        const auto history = HistoryLines();
        EXPECT_EQ(CountStarting(history, u"Restore of the phone, "), 1u);
        const auto header = RestoreHeader(history);
        ASSERT_NE(header, history.end());
        EXPECT_TRUE(header->ends_with(c.block.front())) << platform::base::Utf16ToUtf8(*header);
        // Takes the two lines after the header, header + 1 and header + 2, against the last two of
        // the three entries in block. The count comes straight after the header, so this block
        // lists no single files, unlike that of a restore the window ran itself.
        EXPECT_EQ(std::vector<std::u16string>(header + 1, std::min(header + 3, history.end())),
                  std::vector<std::u16string>(c.block.begin() + 1, c.block.end()));
        // The refresh is looked for only after the main loop has run for a while, so that a
        // message still waiting in the queue reaches the recording window. The undone case needs
        // the same wait, or its missing refresh would prove nothing.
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
    // The last file is the one not restored, which agrees with 2 of 3 above. The history must list
    // the files in this order.
    m_script->results = {{u"DCIM/1.jpg", true}, {u"Music/2.mp3", true}, {u"Music/3.mp3", false}};
    Shown shown;
    m_main.Command<CBRProcessWindow>(enumWndType_BRProcess, NoteTheEnd(shown), nullptr,
                                     &m_resources, &m_main, enumBROperation_Restore);
    const auto history = HistoryLines();
    const auto header = RestoreHeader(history);
    ASSERT_NE(header, history.end());
    EXPECT_TRUE(header->ends_with(u": The restore failed."));
    // Six lines follow the header: three files, the count, the end line and an empty one.
    // HistoryLines adds no entry for the line break that ends the log, so the empty string stands
    // for a real blank line closing the block.
    EXPECT_EQ(std::vector<std::u16string>(header + 1, header + 7),
              (std::vector<std::u16string>{
                  u"Restored: DCIM/1.jpg", u"Restored: Music/2.mp3", u"Kept as it was: Music/3.mp3",
                  u"2 of 3 files of the backup restored; every other file kept as it was",
                  u"End of restore", u""}));
}
} // namespace
} // namespace backup_windows_test
