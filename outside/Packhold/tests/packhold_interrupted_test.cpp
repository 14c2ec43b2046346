// Packhold's runs after one that was killed or lost its phone: the next
// run sweeps what it left and finishes (or undoes) the restore's renames
// from its record, all old or all new, and leaves what a live run holds.

#include "outside/Packhold/tests/packhold_fixture.h"

#include <thread>

namespace packhold_test
{
namespace
{
// What a killed run left (a restore's temporaries on the phone, a backup's
// half folder) goes at the next start of either run.
TEST_F(PackholdTest, WhatAKilledRunLeftGoesAtTheNextRun)
{
    struct Case
    {
        const char* killed;
        std::int32_t next;
    };
    for (const Case& c :
         {Case{"restore", enumBROperation_Backup}, Case{"restore", enumBROperation_Restore},
          Case{"backup", enumBROperation_Backup}, Case{"backup", enumBROperation_Restore}})
    {
        SCOPED_TRACE(std::string(c.killed) + " killed, then " +
                     (c.next == enumBROperation_Backup ? "a backup" : "a restore"));
        stdfs::remove_all(m_phone.Folder());
        stdfs::remove_all(m_backupRoot);
        stdfs::create_directories(m_phone.Folder());
        const auto files = FillPhone(13, 24);
        RunLog first;
        ASSERT_EQ(RunOperation(enumBROperation_Backup, first), 0);
        {
            const auto child = HeldChild(c.killed);
            child->Signal(SIGKILL);
            EXPECT_FALSE(child->Wait().has_value()) << "not killed";
        }
        ASSERT_THAT(Leftovers(), testing::Not(IsEmpty()));
        RunLog next;
        EXPECT_EQ(RunOperation(c.next, next), 0);
        EXPECT_EQ(next.finish.lStatus, enumBRRunStatus_Done);
        EXPECT_THAT(Leftovers(), IsEmpty());
        EXPECT_EQ(ReadPhone(), files);
    }
}

// A restore killed while its files take their places leaves their record
// on the phone: the next run, a backup or a restore, finishes the renames
// and says which files that restore restored. Killed before the first
// rename (the last file staged), the phone stays as it was and nothing is
// said of it.
TEST_F(PackholdTest, ARestoreKilledWhileItRenamesIsFinishedByTheNextRun)
{
    constexpr int kFiles = 40;
    const Versions versions = BackUpThenChange(kFiles);
    for (const int renamed : {0, 1, 2, kFiles / 2, kFiles - 1, kFiles})
    {
        for (const std::int32_t next : {enumBROperation_Backup, enumBROperation_Restore})
        {
            SCOPED_TRACE("killed after " + std::to_string(renamed) + " renames, then " +
                         (next == enumBROperation_Backup ? "a backup" : "a restore"));
            PutBack(versions);
            {
                SpawnedProgram child(
                    ChildArgs("restore", {"--hold-after", std::to_string(kFiles + renamed)}));
                ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "holding");
                child.Signal(SIGKILL);
                EXPECT_FALSE(child.Wait().has_value()) << "not killed";
            }
            RunLog run;
            EXPECT_EQ(RunOperation(next, run), 0);
            EXPECT_EQ(run.finish.lStatus, enumBRRunStatus_Done);
            EXPECT_THAT(Leftovers(), IsEmpty());
            if (renamed == 0)
            {
                EXPECT_FALSE(run.interruptedEnd.has_value());
                EXPECT_THAT(Differing(ReadPhone(), next == enumBROperation_Backup ? versions.old
                                                                                  : versions.fresh),
                            IsEmpty());
                continue;
            }
            ExpectInterruptedEnded(run, versions, true);
            // Reported once: the run after finds nothing more to end.
            RunLog after;
            EXPECT_EQ(RunOperation(enumBROperation_Backup, after), 0);
            EXPECT_FALSE(after.interruptedEnd.has_value());
        }
    }
}

// A restore killed between the two renames of one file leaves that file
// under neither of its names: the next backup ends the restore first, so
// its cabinet holds every file of the phone, whole.
TEST_F(PackholdTest, ABackupAfterARestoreKilledBetweenTheRenamesOfAFileHoldsEveryFile)
{
    constexpr int kFiles = 20;
    const Versions versions = BackUpThenChange(kFiles);
    // The backup's last file is no longer on the phone: kFiles - 1 are put aside.
    for (const int aside : {1, kFiles / 2, kFiles - 1})
    {
        SCOPED_TRACE("killed after " + std::to_string(aside) + " files put aside");
        PutBack(versions);
        {
            SpawnedProgram child(ChildArgs("restore", {"--hold-at-aside", std::to_string(aside)}));
            ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "holding");
            child.Signal(SIGKILL);
            EXPECT_FALSE(child.Wait().has_value()) << "not killed";
        }
        RunLog run;
        EXPECT_EQ(RunOperation(enumBROperation_Backup, run), 0);
        EXPECT_EQ(run.finish.lStatus, enumBRRunStatus_Done);
        ExpectInterruptedEnded(run, versions, true);
        const stdfs::path extracted = m_root.Root() / "extracted";
        stdfs::remove_all(extracted);
        stdfs::create_directories(extracted);
        ASSERT_TRUE(RunForOutput({"gcab", "-x", "-C", extracted.string(),
                                  (BackupFolder() / "Backup1.cab").string()})
                        .Succeeded());
        EXPECT_THAT(Differing(ReadTree(extracted), versions.fresh), IsEmpty());
    }
}

// Kills at random moments of a larger restore's renames (timed from its
// first file in, so that some fall between the two renames of one file):
// after the next run (a backup) the phone is all old or all new, and what
// that run says of the killed restore matches the phone.
TEST_F(PackholdTest, RestoresKilledAtRandomInTheirRenamesEndAllOldOrAllNew)
{
    constexpr int kFiles = 120;
    constexpr int kKills = 16;
    const Versions versions = BackUpThenChange(kFiles);
    // How long the renames take here, from the first file in to the end.
    const std::vector<std::string> tell = {"--tell-from", std::to_string(kFiles + 1)};
    PutBack(versions);
    std::chrono::microseconds renames{};
    {
        SpawnedProgram child(ChildArgs("restore", tell));
        ASSERT_TRUE(child.ReadLine(std::chrono::seconds(60)).has_value());
        const auto start = SpawnedProgram::Clock::now();
        while (child.ReadLine(std::chrono::seconds(60)).value_or("").starts_with("progress"))
        {
        }
        renames = std::chrono::duration_cast<std::chrono::microseconds>(
            SpawnedProgram::Clock::now() - start);
        EXPECT_EQ(child.Wait(), 0);
    }
    std::mt19937 random(17);
    std::map<std::string, int> outcomes;
    for (int kill = 0; kill < kKills; ++kill)
    {
        SCOPED_TRACE("kill " + std::to_string(kill));
        PutBack(versions);
        bool ended = false;
        {
            SpawnedProgram child(ChildArgs("restore", tell));
            ASSERT_TRUE(child.ReadLine(std::chrono::seconds(60)).has_value());
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<long>(0, renames.count())(random)));
            child.Signal(SIGKILL);
            ended = child.Wait().has_value();
        }
        // A backup changes no phone file: the phone after it is as the kill and its end left it.
        RunLog run;
        EXPECT_EQ(RunOperation(enumBROperation_Backup, run), 0);
        EXPECT_THAT(Leftovers(), IsEmpty());
        const auto phone = ReadPhone();
        EXPECT_TRUE(phone == versions.old || phone == versions.fresh);
        if (!run.interruptedEnd)
        {
            // Its record goes once it has reported its end, a moment before it exits.
            ++outcomes[ended ? "the restore ended before the kill"
                             : "killed after it reported its end"];
            EXPECT_TRUE(phone == versions.fresh) << "a file in and no record of it";
            continue;
        }
        EXPECT_FALSE(ended);
        ++outcomes["finished by the next run"];
        ExpectInterruptedEnded(run, versions, true);
    }
    for (const auto& [outcome, count] : outcomes)
    {
        std::cout << count << " of " << kKills << " kills: " << outcome << "\n";
    }
}

// A staged file that is not whole when the next run comes (changed on the
// phone after the kill) makes that run put back every phone file the
// killed restore had replaced, and say so.
TEST_F(PackholdTest, AnInterruptedRestoreWithAStagedFileNotWholeIsUndone)
{
    constexpr int kFiles = 30;
    const Versions versions = BackUpThenChange(kFiles);
    PutBack(versions);
    {
        SpawnedProgram child(
            ChildArgs("restore", {"--hold-after", std::to_string(kFiles + kFiles / 2)}));
        ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "holding");
        child.Signal(SIGKILL);
        child.Wait();
    }
    std::vector<stdfs::path> staged;
    for (const auto& entry : stdfs::recursive_directory_iterator(m_phone.Folder()))
    {
        if (entry.path().filename().string().ends_with(".packhold~"))
        {
            staged.push_back(entry.path());
        }
    }
    ASSERT_FALSE(staged.empty());
    stdfs::resize_file(staged.front(), stdfs::file_size(staged.front()) / 2);
    RunLog run;
    EXPECT_EQ(RunOperation(enumBROperation_Backup, run), 0);
    ExpectInterruptedEnded(run, versions, false);
    EXPECT_EQ(run.interruptedEnd->lError, EIO);
}

// A phone unplugged while the files take their places keeps the record and
// the files not yet in: when it is back, the next run finishes the restore.
TEST_F(PackholdTest, APhoneUnpluggedWhileTheFilesAreRenamedIsFinishedWhenItIsBack)
{
    constexpr int kFiles = 20;
    const Versions versions = BackUpThenChange(kFiles);
    PutBack(versions);
    RunLog restore;
    int seen = 0;
    restore.onProgress = [&](const BRProgressRecord&)
    {
        if (++seen == kFiles + 5)
        {
            EXPECT_TRUE(m_phone.Unplug());
        }
    };
    EXPECT_EQ(RunOperation(enumBROperation_Restore, restore), PACKHOLD_E_FAILED);
    EXPECT_EQ(restore.finish.lError, ENODEV);
    EXPECT_EQ(restore.finish.ulFilesDone, 5u);
    EXPECT_EQ(restore.restored.size(), 5u);
    EXPECT_EQ(restore.kept.size(), static_cast<std::size_t>(kFiles - 5));

    // Plugged in again: the same storage, seen again at its drive letter.
    const corvana::testing::MassStoragePhone back(m_root.Root());
    ASSERT_TRUE(back.Loaded());
    ASSERT_EQ(back.Folder(), m_phone.Folder());
    ASSERT_EQ(platform::base::Utf8ToUtf16(back.DriveRoot()), m_drive) << back.DriveRoot();
    RunLog next;
    EXPECT_EQ(RunOperation(enumBROperation_Backup, next), 0);
    ExpectInterruptedEnded(next, versions, true);
}

// The record of a restore that is renaming its files right now is its own:
// a backup of another name on the same phone fails as busy and sweeps
// none of its files; once that restore is killed, the next run finishes it.
TEST_F(PackholdTest, ARunLeavesTheRecordOfARestoreThatIsRenaming)
{
    constexpr int kFiles = 20;
    const Versions versions = BackUpThenChange(kFiles);
    PutBack(versions);
    auto live = std::make_unique<SpawnedProgram>(
        ChildArgs("restore", {"--hold-after", std::to_string(kFiles + 5)}));
    ASSERT_EQ(live->ReadLine(std::chrono::seconds(60)), "holding");
    const auto held = Leftovers();
    ASSERT_THAT(held, testing::Not(IsEmpty()));
    const std::u16string name = m_name;
    m_name = u"Another profile";
    RunLog other;
    EXPECT_EQ(RunOperation(enumBROperation_Backup, other), PACKHOLD_E_FAILED);
    EXPECT_EQ(other.finish.lError, EBUSY);
    EXPECT_FALSE(other.interruptedEnd.has_value());
    stdfs::remove_all(BackupFolder());
    m_name = name;
    EXPECT_EQ(Leftovers(), held);
    live.reset(); // killed
    RunLog next;
    EXPECT_EQ(RunOperation(enumBROperation_Backup, next), 0);
    ExpectInterruptedEnded(next, versions, true);
}

// A live run's files are its own: a second run on the same backup fails as
// busy and sweeps nothing; once the first is gone, the next run goes.
TEST_F(PackholdTest, ARunLeavesWhatALiveRunHolds)
{
    FillPhone(14, 24);
    RunLog first;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, first), 0);
    auto live = HeldChild("restore");
    const auto held = Leftovers();
    ASSERT_THAT(held, testing::Not(IsEmpty()));
    for (const std::int32_t operation : {enumBROperation_Backup, enumBROperation_Restore})
    {
        RunLog second;
        EXPECT_EQ(RunOperation(operation, second), PACKHOLD_E_FAILED);
        EXPECT_EQ(second.finish.lStatus, enumBRRunStatus_Failed);
        EXPECT_EQ(second.finish.lError, EBUSY);
        EXPECT_EQ(Leftovers(), held);
    }
    live.reset(); // killed
    RunLog third;
    EXPECT_EQ(RunOperation(enumBROperation_Restore, third), 0);
    EXPECT_THAT(Leftovers(), IsEmpty());
}
} // namespace
} // namespace packhold_test
