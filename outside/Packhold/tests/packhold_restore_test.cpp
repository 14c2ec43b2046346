// Packhold's restores through its exports: only the names checked are
// written, never through a link, and a restore that fails anywhere (a
// damaged backup, a cancel, a full or read-only phone, a rename that fails,
// an unplugged phone) changes no phone file or leaves each one whole.

#include "outside/Packhold/tests/packhold_fixture.h"

namespace packhold_test
{
namespace
{
TEST_F(PackholdTest, UnpluggedPhoneKeepsWholeFilesDuringARestore)
{
    const auto backedUp = FillPhone(6, 30);
    RunLog backup;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, backup), 0);
    const auto before = FillPhone(7, 30);

    RunLog restore;
    int seen = 0;
    restore.onProgress = [&](const BRProgressRecord&)
    {
        if (++seen == 12)
        {
            EXPECT_TRUE(m_phone.Unplug());
        }
    };
    EXPECT_EQ(RunOperation(enumBROperation_Restore, restore), PACKHOLD_E_FAILED);
    EXPECT_EQ(restore.finish.lStatus, enumBRRunStatus_Failed);
    EXPECT_EQ(restore.finish.lError, ENODEV);
    const auto after = ReadPhone();
    ASSERT_EQ(after.size(), before.size()) << "a temporary file stayed on the phone";
    for (const auto& [name, content] : after)
    {
        EXPECT_TRUE(content == before.at(name) || content == backedUp.at(name)) << name;
    }
}

// A cabinet's name is written as it was checked: a name gcab would write
// elsewhere (a trailing, leading or doubled backslash, a step up) is
// refused, asked about, reported kept, and nothing is written for it.
TEST_F(PackholdTest, ARestoreWritesOnlyTheNamesItChecked)
{
    Put("DCIM/kept.jpg", "phone's own");
    const auto before = ReadPhone();
    WriteBackup({{"DCIM\\", "trailing"},
                 {"Notes\\", "trailing, with no folder of that name"},
                 {"\\DCIM\\rooted.jpg", "leading"},
                 {"DCIM\\\\doubled.jpg", "doubled"},
                 {"..\\up.jpg", "up"},
                 {"DCIM\\.\\dot.jpg", "dot"},
                 {"Music\\good.mp3", "good"}});
    RunLog run;
    EXPECT_EQ(RunOperation(enumBROperation_Restore, run), 0);
    EXPECT_EQ(run.finish.lStatus, enumBRRunStatus_Done);
    EXPECT_EQ(run.queried.size(), 6u);
    EXPECT_THAT(run.restored, ElementsAre("Music/good.mp3"));
    EXPECT_EQ(run.kept.size(), 6u);
    auto expected = before;
    expected["Music/good.mp3"] = "good";
    EXPECT_EQ(ReadPhone(), expected);
    EXPECT_THAT(Leftovers(), IsEmpty());
    EXPECT_FALSE(stdfs::exists(m_phone.Folder().parent_path() / "up.jpg"));
}

// A folder or file link on the phone drive is never written through: the
// file is asked about and kept, and what the link points at is unchanged.
// A link at a restore's own temporary name goes, and the file is restored.
TEST_F(PackholdTest, ARestoreWritesNothingThroughALink)
{
    Put("DCIM/1.jpg", "backed up");
    Put("Music/a.mp3", "backed up too");
    Put("Music/b.mp3", "restored");
    RunLog backup;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, backup), 0);

    const stdfs::path outside = m_root.Root() / "outside";
    stdfs::create_directories(outside);
    std::ofstream(outside / "a.mp3") << "outside";
    stdfs::remove_all(m_phone.Folder() / "DCIM");
    stdfs::create_directory_symlink(outside, m_phone.Folder() / "DCIM");
    stdfs::remove(m_phone.Folder() / "Music/a.mp3");
    stdfs::create_symlink(outside / "a.mp3", m_phone.Folder() / "Music/a.mp3");
    Put("Music/b.mp3", "changed");
    std::ofstream(outside / "b.mp3") << "outside";
    stdfs::create_symlink(outside / "b.mp3", m_phone.Folder() / "Music/b.mp3.packhold~");

    RunLog restore;
    EXPECT_EQ(RunOperation(enumBROperation_Restore, restore), 0);
    EXPECT_EQ(restore.finish.lStatus, enumBRRunStatus_Done);
    EXPECT_EQ(restore.queried.size(), 2u);
    EXPECT_THAT(restore.kept, UnorderedElementsAreArray({"DCIM/1.jpg", "Music/a.mp3"}));
    EXPECT_THAT(restore.restored, ElementsAre("Music/b.mp3"));
    EXPECT_EQ(ReadTree(outside),
              (std::map<std::string, std::string>{{"a.mp3", "outside"}, {"b.mp3", "outside"}}));
    EXPECT_TRUE(stdfs::is_symlink(m_phone.Folder() / "DCIM"));
    EXPECT_TRUE(stdfs::is_symlink(m_phone.Folder() / "Music/a.mp3"));
    EXPECT_EQ(ReadPhone().at("Music/b.mp3"), "restored");
    EXPECT_THAT(Leftovers(), IsEmpty());
}

// Two names of the backup that are one file of the phone's (names a
// case-blind file system does not tell apart, here links of one file)
// change no phone file: the second would put the first one's restored file
// aside over the phone's own.
TEST_F(PackholdTest, TwoNamesOfOnePhoneFileChangeNothing)
{
    Put("Notes/own.txt", "the phone's own");
    Put("Music/x1.mp3", "the phone's x1");
    stdfs::create_hard_link(m_phone.Folder() / "Music/x1.mp3", m_phone.Folder() / "Music/x2.mp3");
    const auto before = ReadPhone();
    WriteBackup({{"Music\\x1.mp3", "first"}, {"Music\\x2.mp3", "second"}});
    RunLog run;
    EXPECT_EQ(RunOperation(enumBROperation_Restore, run), PACKHOLD_E_FAILED);
    EXPECT_EQ(run.finish.lStatus, enumBRRunStatus_Failed);
    EXPECT_EQ(run.finish.lError, EIO);
    EXPECT_THAT(run.restored, IsEmpty());
    EXPECT_EQ(ReadPhone(), before);
    EXPECT_EQ(stdfs::hard_link_count(m_phone.Folder() / "Music/x1.mp3"), 2u);
    EXPECT_THAT(Leftovers(), IsEmpty());
}

// A restore that fails or is cancelled anywhere before its end changes no
// phone file: every file waits under its temporary name until all are
// whole, and the temporaries go.
TEST_F(PackholdTest, AFailedOrCancelledRestoreChangesNoPhoneFile)
{
    struct Case
    {
        const char* name;
        std::function<void()> damage;          // to the backup, before the run
        std::vector<std::string> childOptions; // the run in packhold_run with these
        std::int32_t status;
        int error; // -1: any
    };
    const stdfs::path folder = BackupFolder();
    const stdfs::path after = m_root.Root() / "after";
    const Case cases[] = {
        {"a damaged cabinet",
         [&] {
             stdfs::resize_file(folder / "Backup1.cab",
                                stdfs::file_size(folder / "Backup1.cab") * 2 / 3);
         },
         {},
         enumBRRunStatus_Failed,
         -1},
        {"a missing second cabinet",
         [&] { std::ofstream(folder / "Backup.ini", std::ios::app) << "Cabinets=2\n"; },
         {},
         enumBRRunStatus_Failed,
         ENOENT},
        {"a cancel", nullptr, {}, enumBRRunStatus_Cancelled, 0},
        {"a read-only folder",
         nullptr,
         {"--read-only", (m_phone.Folder() / "Music").string()},
         enumBRRunStatus_Failed,
         -1},
        {"a full phone",
         nullptr,
         {"--small", m_phone.Folder().string(), "1700k"},
         enumBRRunStatus_Failed,
         ENOSPC},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(m_phone.Folder());
        stdfs::remove_all(m_backupRoot);
        stdfs::remove_all(after);
        stdfs::create_directories(m_phone.Folder());
        FillPhone(11, 24);
        RunLog backup;
        ASSERT_EQ(RunOperation(enumBROperation_Backup, backup), 0);
        const auto before = FillPhone(12, 24);
        if (c.damage)
        {
            c.damage();
        }
        std::int32_t status = -1;
        int error = -1;
        std::uint32_t restored = 0;
        std::size_t kept = 0;
        std::map<std::string, std::string> phone;
        if (c.childOptions.empty())
        {
            RunLog run;
            int seen = 0;
            if (c.status == enumBRRunStatus_Cancelled)
            {
                run.onProgress = [&](const BRProgressRecord&)
                {
                    if (++seen == 20)
                    {
                        EXPECT_EQ(m_api.Cancel(m_current), 0);
                    }
                };
            }
            RunOperation(enumBROperation_Restore, run);
            status = run.finish.lStatus;
            error = run.finish.lError;
            restored = run.finish.ulFilesDone;
            kept = run.kept.size();
            EXPECT_THAT(run.restored, IsEmpty());
            EXPECT_LT(run.finish.fPercent, 100.0f);
            phone = ReadPhone();
        }
        else
        {
            std::vector<std::string> options = c.childOptions;
            options.insert(options.end(),
                           {"--copy-out", m_phone.Folder().string(), after.string()});
            const ChildRun run = RunChild("restore", options);
            if (!run.prepared)
            {
                std::cout << "no private mount here for " << c.name << "\n";
                continue;
            }
            status = run.status;
            error = run.error;
            restored = run.filesDone;
            kept = run.kept.size();
            EXPECT_THAT(run.restored, IsEmpty());
            phone = ReadTree(after);
        }
        EXPECT_EQ(status, c.status);
        if (c.error >= 0)
        {
            EXPECT_EQ(error, c.error);
        }
        else
        {
            EXPECT_NE(error, 0);
        }
        EXPECT_EQ(restored, 0u);
        EXPECT_GT(kept, 0u) << "the files it had staged are reported kept";
        EXPECT_EQ(phone, before);
        EXPECT_THAT(Leftovers(), IsEmpty());
    }
}

// A rename that fails puts back every phone file the restore had already
// replaced: the phone is as it was, every file reported kept. So does a
// phone that changed since the files were staged, before their renames.
TEST_F(PackholdTest, ARenameThatFailsPutsBackEveryPhoneFile)
{
    constexpr int kFiles = 20;
    const Versions versions = BackUpThenChange(kFiles);
    struct Case
    {
        const char* name;
        std::string changed; // a backup's name, changed on the phone before the renames reach it
        bool folder;         // a folder comes in its place; else the phone's file goes
    };
    // The backup's last file is no longer on the phone; the one before it is.
    const Case cases[] = {
        {"a folder where the phone had no file", versions.names.back(), true},
        {"a phone file gone", versions.names[kFiles - 2], false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PutBack(versions);
        const stdfs::path changed = m_phone.Folder() / c.changed;
        RunLog run;
        int seen = 0;
        run.onProgress = [&](const BRProgressRecord&)
        {
            if (++seen == kFiles + 3)
            {
                if (c.folder)
                {
                    stdfs::create_directories(changed / "inside");
                    std::ofstream(changed / "inside" / "file") << "in the way";
                }
                else
                {
                    stdfs::remove(changed);
                }
            }
        };
        EXPECT_EQ(RunOperation(enumBROperation_Restore, run), PACKHOLD_E_FAILED);
        EXPECT_EQ(run.finish.lStatus, enumBRRunStatus_Failed);
        EXPECT_EQ(run.finish.ulFilesDone, 0u);
        EXPECT_THAT(run.restored, IsEmpty());
        EXPECT_THAT(run.kept, UnorderedElementsAreArray(versions.names));
        auto expected = versions.old;
        if (c.folder)
        {
            expected[c.changed + "/inside/file"] = "in the way";
        }
        else
        {
            expected.erase(c.changed);
        }
        EXPECT_THAT(Differing(ReadPhone(), expected), IsEmpty());
        EXPECT_THAT(Leftovers(), IsEmpty());
    }
}

// A backup on a folder this user cannot write (a read-only medium) takes
// no run lock, and is restored from all the same.
TEST_F(PackholdTest, ARestoreFromAReadOnlyBackupFolderGoesAhead)
{
    const auto files = FillPhone(15, 12);
    RunLog backup;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, backup), 0);
    stdfs::remove(m_backupRoot / ("." + BackupFolder().filename().string() + ".packhold-lock"));
    FillPhone(16, 12);
    const stdfs::path after = m_root.Root() / "after";
    const ChildRun run = RunChild("restore", {"--read-only", m_backupRoot.string(), "--copy-out",
                                              m_phone.Folder().string(), after.string()});
    if (!run.prepared)
    {
        GTEST_SKIP() << "no private read-only mount here";
    }
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.status, enumBRRunStatus_Done);
    EXPECT_EQ(run.filesDone, files.size());
    EXPECT_EQ(run.restored.size(), files.size());
    EXPECT_EQ(ReadTree(after), files);
}
} // namespace
} // namespace packhold_test
