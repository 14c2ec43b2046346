// Packhold's backups through its exports on the simulated mass-storage
// phone: the cabinets it writes are read by gcab and cabextract, a restore
// gives back every file byte for byte (md5sum), a cancel or a full disk
// leave the previous backup whole, and what cannot be run is refused.

#include "outside/Packhold/tests/packhold_fixture.h"

#include <sys/stat.h>

namespace packhold_test
{
namespace
{
// The steps build on each other: the backup is read by two other programs, its size is asked of a
// fresh session, and the same backup then restores a phone changed in three ways. The listing, the
// extraction and the size all look at Backup1.cab alone, so the phone's files must fit in one
// cabinet.
TEST_F(PackholdTest, BacksUpIntoCabinetsThatOtherToolsReadAndRestoresEveryFile)
{
    // Contents and md5 lines are both taken before the backup, because the phone is changed
    // further down and the restored state is compared with these two.
    const auto original = FillPhone(1);
    const std::string originalSums = Md5Lines(m_phone.Folder());
    RunLog backup;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, backup), 0);
    ASSERT_EQ(backup.codes.front(), enumBRCallback_Start);
    ASSERT_EQ(backup.codes.back(), enumBRCallback_Finish);
    EXPECT_EQ(backup.finish.lStatus, enumBRRunStatus_Done);
    EXPECT_FLOAT_EQ(backup.finish.fPercent, 100);

    const stdfs::path cabinet = BackupFolder() / "Backup1.cab";
    const auto listed = RunForOutput({"gcab", "-t", cabinet.string()});
    ASSERT_TRUE(listed.Succeeded());
    for (const auto& [name, content] : original)
    {
        std::string inCabinet = name;
        // Names are stored in the cabinet with backslashes while the map uses slashes, so
        // DCIM/Camera/file-1.bin is looked for as DCIM\Camera\file-1.bin.
        std::replace(inCabinet.begin(), inCabinet.end(), '/', '\\');
        EXPECT_NE(listed.output.find(inCabinet), std::string::npos) << name;
    }
    EXPECT_TRUE(RunForOutput({"cabextract", "-q", "-t", cabinet.string()}).Succeeded());
    const stdfs::path extracted = m_root.Root() / "extracted";
    stdfs::create_directories(extracted);
    ASSERT_TRUE(
        RunForOutput({"gcab", "-x", "-C", extracted.string(), cabinet.string()}).Succeeded());
    EXPECT_EQ(Md5Lines(extracted), originalSums);

    LastBackupInfo last{};
    // This session gets no callback and no Init: the source path and the cabinet name are enough
    // to ask for the last backup.
    PackholdHandle session = m_api.Create(nullptr, nullptr);
    const std::u16string root = platform::base::Utf8ToUtf16(m_backupRoot.string());
    ASSERT_EQ(m_api.SetParam(session, enumCabinetParam_SourcePath, root.c_str()), 0);
    ASSERT_EQ(m_api.SetParam(session, enumCabinetParam_Cabinet, m_name.c_str()), 0);
    ASSERT_EQ(m_api.GetInfo(session, enumCabinetInfo_LastBackup, &last), 0);
    EXPECT_EQ(last.lExists, 1);
    EXPECT_EQ(last.i64Size, static_cast<std::int64_t>(stdfs::file_size(cabinet)));
    EXPECT_EQ(m_api.Destroy(session), 0);

    // The phone changes; the restore brings back every file as it was.
    Put("DCIM/Camera/file-1.bin", "changed");
    // One file is overwritten, one removed and one added, so the restore has to replace, recreate
    // and leave alone within a single run.
    stdfs::remove(m_phone.Folder() / "Music/Album 0/file-0.bin");
    Put("Notes/new.txt", "kept");
    RunLog restore;
    ASSERT_EQ(RunOperation(enumBROperation_Restore, restore), 0);
    EXPECT_EQ(restore.finish.lStatus, enumBRRunStatus_Done);
    auto now = ReadPhone();
    EXPECT_EQ(now.at("Notes/new.txt"), "kept");
    // The added file was never in the backup, so it is taken out of the map here, and off the
    // phone below, before each comparison with the original state.
    now.erase("Notes/new.txt");
    EXPECT_EQ(now, original);
    stdfs::remove(m_phone.Folder() / "Notes/new.txt");
    EXPECT_EQ(Md5Lines(m_phone.Folder()), originalSums);
}

// A phone file whose path does not fit the progress record is reported
// without it, never under a cut path that would name another file.
TEST_F(PackholdTest, APathTooLongForTheRecordIsLeftOutOfIt)
{
    // The relative path is 120 + 1 + 120 + 4 = 245 characters, so the phone's folder and its
    // separator must add at least 15 for the check below to hold. Neither part is longer than 124,
    // which keeps each within the 255 bytes usual for one file name.
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + ".bin";
    ASSERT_GE((m_phone.Folder() / deep).string().size(), 260u);
    Put(deep, "deep");
    Put("short.bin", "short");
    // The backup has to come first, since the restore in the second pass reads what the first pass
    // wrote.
    for (const std::int32_t operation : {enumBROperation_Backup, enumBROperation_Restore})
    {
        std::vector<std::u16string> paths;
        RunLog run;
        run.onProgress = [&](const BRProgressRecord& record)
        { paths.emplace_back(record.wszFilePath); };
        ASSERT_EQ(RunOperation(operation, run), 0) << operation;
        EXPECT_EQ(run.finish.lStatus, enumBRRunStatus_Done);
        for (const std::u16string& path : paths)
        {
            // Two outcomes are accepted: an empty path, or one that names an existing file. A cut
            // path would name nothing on this phone and fail here.
            EXPECT_TRUE(path.empty() || stdfs::is_regular_file(platform::base::Utf16ToUtf8(path)))
                << platform::base::Utf16ToUtf8(path);
        }
        // The loop above would also pass if no path had been left out, so each operation must give
        // at least one record with an empty path.
        EXPECT_NE(std::find(paths.begin(), paths.end(), u""), paths.end()) << operation;
    }
    EXPECT_EQ(ReadPhone().at(deep), "deep");
}

// A backup holds the whole phone: its folder and files are the user's
// alone whatever the umask, in the suite's backup folder and in one the
// user picked elsewhere.
TEST_F(PackholdTest, ABackupIsTheUsersAloneWhereverItLies)
{
    FillPhone(4, 6);
    // With a umask of 0 nothing is masked, so narrow permissions can come only from the modes
    // Packhold itself sets.
    const mode_t umaskBefore = umask(0);
    for (const stdfs::path& root :
         {m_root.Root() / "home/Documents/CorvanaTessaly/Back-up", m_root.Root() / "Elsewhere"})
    {
        SCOPED_TRACE(root.string());
        m_backupRoot = root;
        for (int run = 0; run < 2; ++run) // a new backup, then one over it
        {
            RunLog backup;
            ASSERT_EQ(RunOperation(enumBROperation_Backup, backup), 0);
            ASSERT_EQ(backup.finish.lStatus, enumBRRunStatus_Done);
            std::vector<std::string> open;
            // The lock file lies in the root beside the backup's folder, under a name with a
            // leading dot, so listing the folder would not find it and it is named here.
            std::vector<stdfs::path> made = {
                BackupFolder(),
                root / ("." + platform::base::Utf16ToUtf8(m_name) + ".packhold-lock")};
            for (const auto& entry : stdfs::directory_iterator(BackupFolder()))
            {
                made.push_back(entry.path());
            }
            for (const stdfs::path& path : made)
            {
                const auto perms = stdfs::status(path).permissions();
                // The comparison is exact: 0700 for a folder and 0600 for a file. A missing owner
                // bit fails just as an extra group bit does.
                const auto own = stdfs::is_directory(path)
                                     ? stdfs::perms::owner_all
                                     : stdfs::perms::owner_read | stdfs::perms::owner_write;
                if (perms != own)
                {
                    open.push_back(path.string());
                }
            }
            EXPECT_THAT(open, IsEmpty());
        }
    }
    umask(umaskBefore);
}

// The cancel comes from inside the progress callback, while the run is still under way. A
// cancelled run still returns 0; only the finish record's status tells it from a completed one.
TEST_F(PackholdTest, CancelledBackupKeepsThePreviousBackup)
{
    FillPhone(2);
    RunLog first;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, first), 0);
    const std::string previous = Md5Lines(BackupFolder());

    // The phone is filled anew between the runs, so that a backup wrongly replaced by the second
    // one would show in the checksums.
    FillPhone(3, 40);
    RunLog second;
    int seen = 0;
    second.onProgress = [&](const BRProgressRecord&)
    {
        // Testing for exactly 10 makes the cancel happen once, even if more records arrive before
        // the run stops.
        if (++seen == 10)
        {
            EXPECT_EQ(m_api.Cancel(m_current), 0);
        }
    };
    EXPECT_EQ(RunOperation(enumBROperation_Backup, second), 0);
    EXPECT_EQ(second.finish.lStatus, enumBRRunStatus_Cancelled);
    EXPECT_EQ(second.codes.back(), enumBRCallback_Finish);
    EXPECT_EQ(Md5Lines(BackupFolder()), previous);
    EXPECT_THAT(Leftovers(), IsEmpty());
}

TEST_F(PackholdTest, FullDiskFailsTheBackupAndKeepsThePreviousOne)
{
    FillPhone(4, 6);
    RunLog first;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, first), 0);
    const std::string previous = Md5Lines(BackupFolder());
    FillPhone(5, 60);

    // The backup root on a file system with room for the old backup only.
    const stdfs::path after = m_root.Root() / "after";
    // The small file system exists only among the child's own mounts, with the previous backup
    // copied into it. The folder seen from this process stays as it was and would prove nothing,
    // so the child copies its result to "after" and the checks read that.
    const ChildRun run = RunChild("backup", {"--small", m_backupRoot.string(), "1m", "--copy-out",
                                             m_backupRoot.string(), after.string()});
    if (!run.prepared)
    {
        GTEST_SKIP() << "no private mount of a small file system here";
    }
    EXPECT_EQ(run.result, PACKHOLD_E_FAILED);
    EXPECT_EQ(run.status, enumBRRunStatus_Failed);
    EXPECT_EQ(run.error, ENOSPC);
    EXPECT_EQ(Md5Lines(after / BackupFolder().filename()), previous);
    // Besides the backup's folder only a lock file may remain in the root; any other entry counts
    // as a leftover of the failed run.
    for (const auto& entry : stdfs::directory_iterator(after))
    {
        EXPECT_TRUE(entry.path().filename() == BackupFolder().filename() ||
                    entry.path().filename().string().ends_with(".packhold-lock"))
            << "a half backup stayed: " << entry.path();
    }
}

// One session goes through every refusal, so none of them may start a run or make a callback,
// which the empty list of codes confirms near the end.
TEST_F(PackholdTest, RefusesWhatCannotBeRun)
{
    RunLog run;
    PackholdHandle session = m_api.Create(&RunLog::Callback, &run);
    const std::u16string root = platform::base::Utf8ToUtf16(m_backupRoot.string());
    // No backup yet: a restore cannot start, the last backup is not known.
    EXPECT_EQ(
        m_api.Init(session, root.c_str(), m_name.c_str(), m_drive.c_str(), enumBROperation_Restore),
        PACKHOLD_E_NOBACKUP);
    // A refused Init leaves the session not ready, so Apply is turned down for its state.
    EXPECT_EQ(m_api.Apply(session), PACKHOLD_E_STATE);
    // The names are a step up, one with a separator, an empty one and one with a control
    // character. In the last, the escape ends before the y, which is no hex digit, so the name has
    // three characters.
    for (const char16_t* name : {u"..", u"a/b", u"", u"x\x01y"})
    {
        EXPECT_EQ(m_api.Init(session, root.c_str(), name, m_drive.c_str(), enumBROperation_Backup),
                  PACKHOLD_E_PARAM)
            << platform::base::Utf16ToUtf8(name);
    }
    // Root and name are the ones a normal run uses, so only the drive can be the reason for this
    // refusal.
    EXPECT_EQ(m_api.Init(session, root.c_str(), m_name.c_str(), u"Q:\\", enumBROperation_Backup),
              PACKHOLD_E_PARAM);
    EXPECT_TRUE(run.codes.empty());
    EXPECT_EQ(m_api.Destroy(session), 0);
    // The old handle is passed again on purpose: a destroyed session must be answered with a
    // handle error, by Destroy and by Cancel alike.
    EXPECT_EQ(m_api.Destroy(session), PACKHOLD_E_HANDLE);
    EXPECT_EQ(m_api.Cancel(session), PACKHOLD_E_HANDLE);
}
} // namespace
} // namespace packhold_test
