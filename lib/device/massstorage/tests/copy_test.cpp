/*
 * Runs NMass_CopyFile against the simulated phone and checks the result code, the target's
 * content, the order of the events and that no temporary file stays behind. The session made in
 * SetUp hooks Recorder::Callback to the file-system object, so copies started directly on that
 * object report to m_recorder, whose fields decide what the callback answers. Copies that have to
 * die midway or run out of room are made in a child process, and the test judges them by the
 * child's outcome or by what it left on disk.
 */
#include "bulkvault_fixture.h"
#include "testing/child_process.h"
#include "testing/small_file_system.h"
#include "testing/syscall_filter.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Records what a copy reports and answers its questions.
struct Recorder
{
    // Percent and error start at -1, so an event that carried neither cannot pass for 0 percent or
    // for the success code 0.
    struct Event
    {
        std::int32_t code = 0;
        std::int64_t percent = -1;
        DeviceResult error = -1;
        std::u16string target;
    };
    std::vector<Event> events;
    // 1 lets the copy replace an existing target; 0 keeps the target.
    std::int64_t answerExists = 1;
    int cancelAtProgress = -1; // answer nonzero to the n-th progress event
    std::function<void()> onFirstProgress;
    std::function<void(const std::u16string& target)> onDone;

    // The meaning of the arguments depends on the event: progress brings the file record in wParam
    // and a pointer to the percentage in lParam, while the other events bring their record in
    // lParam. The answer matters for progress, where nonzero cancels, and for an existing target.
    static std::int64_t Callback(void* user, std::int32_t event, std::int64_t wParam,
                                 std::int64_t lParam)
    {
        auto* self = static_cast<Recorder*>(user);
        Event e;
        e.code = event;
        if (event == DA_EVENT_PROGRESS)
        {
            e.percent = *reinterpret_cast<std::int64_t*>(lParam);
            EXPECT_EQ(reinterpret_cast<TransferFileRecord*>(wParam)->lPercent, e.percent);
            // Counted before this event is stored, so n starts at 0: a cancelAtProgress of 1
            // cancels at the second progress event, and -1 never matches.
            const int n = self->Count(DA_EVENT_PROGRESS);
            if (n == 0 && self->onFirstProgress)
            {
                self->onFirstProgress();
            }
            self->events.push_back(e);
            return n == self->cancelAtProgress ? 1 : 0;
        }
        if (event == DA_EVENT_ITEM_FAILED)
        {
            e.error = reinterpret_cast<TransferErrorRecord*>(lParam)->lCode;
            // The text is copied into the event because the record need not outlive the callback;
            // the one ReportFailure passes is a local.
            e.target = reinterpret_cast<TransferErrorRecord*>(lParam)->wszTargetPath;
        }
        else
        {
            e.target = reinterpret_cast<TransferFileRecord*>(lParam)->wszTargetPath;
        }
        // Runs while the copy is still inside its report, so onDone can look at the target before
        // NMass_CopyFile returns.
        if (event == DA_EVENT_FILE_DONE && self->onDone)
        {
            self->onDone(e.target);
        }
        self->events.push_back(e);
        return event == DA_EVENT_TARGET_EXISTS ? self->answerExists : 0;
    }

    int Count(std::int32_t code) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const Event& e) { return e.code == code; }));
    }
    // Progress events are left out, so that a test can demand an exact sequence of the others
    // without fixing how often a copy reports progress.
    std::vector<std::int32_t> Codes() const
    {
        std::vector<std::int32_t> out;
        for (const Event& e : events)
        {
            if (e.code != DA_EVENT_PROGRESS)
            {
                out.push_back(e.code);
            }
        }
        return out;
    }
};

class Copies : public PhoneVolumeTest
{
protected:
    void SetUp() override
    {
        PhoneVolumeTest::SetUp();
        m_session =
            NMass_CreateSession(m_fs, &Recorder::Callback, &m_recorder); // sets the callback
    }
    // The session goes first, as the base class destroys the file-system handle it was made on.
    void TearDown() override
    {
        NMass_DestroySession(m_session);
        PhoneVolumeTest::TearDown();
    }

    // A string_view need not be terminated, so both paths are copied into strings, which live
    // until the call returns. The tests pass 3 when the source is on the phone.
    DeviceResult Copy(std::u16string_view source, std::u16string_view target,
                      std::int32_t direction = 2)
    {
        return NMass_CopyFile(m_fs, std::u16string(source).c_str(), std::u16string(target).c_str(),
                              direction);
    }

    // Files in the folder whose names say they are a copy's temporary file.
    static int Leftovers(const std::string& folder)
    {
        int n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        {
            // The comparison gives a bool, so each matching name adds 1. The search is recursive
            // because targets also lie in subfolders such as Music.
            n += entry.path().filename().string().find(".part-") != std::string::npos;
        }
        return n;
    }

    // Tests start afresh by assigning a new Recorder to this member; its address, which the
    // callback was registered with, stays the same.
    Recorder m_recorder;
    void* m_session = nullptr;
};

TEST_F(Copies, ReportProgressAndCompletionAndKeepTheTime)
{
    const std::string data(3 << 20, 'd');
    Write(U8(OnPc(u"Sång.mp3")), data);
    // Two days back, so that a target stamped with the time of the copy cannot pass for one that
    // kept the source's time.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(U8(OnPc(u"Sång.mp3")), old);
    // The test does not make the target's folders itself, and the names are outside ASCII, so the
    // conversion between UTF-16 and UTF-8 is covered as well.
    EXPECT_EQ(Copy(OnPc(u"Sång.mp3"), OnPhone(u"Music\\Новое\\Sång.mp3")), 0);
    EXPECT_EQ(Read(Native("Music/Новое/Sång.mp3")), data);
    EXPECT_EQ(std::filesystem::last_write_time(Native("Music/Новое/Sång.mp3")), old);
    EXPECT_EQ(m_recorder.Codes(), std::vector<std::int32_t>{DA_EVENT_FILE_DONE});
    std::vector<std::int64_t> percents;
    for (const auto& e : m_recorder.events)
    {
        if (e.code == DA_EVENT_PROGRESS)
        {
            percents.push_back(e.percent);
        }
    }
    // Stops the test before front and back would be called on an empty list.
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(Leftovers(m_folder), 0);
}

// The recorder's default answer has already allowed the overwrite when the cancel comes, so the
// old content survives only because the new file never takes the target's name.
TEST_F(Copies, CancelledThroughProgressKeepTheOldTarget)
{
    Write(U8(OnPc(u"a.mp3")), std::string(20 << 20, 'n'));
    Write(Native("Music/a.mp3"), "old");
    m_recorder.cancelAtProgress = 1;
    EXPECT_EQ(Copy(OnPc(u"a.mp3"), OnPhone(u"Music\\a.mp3")), 0x7024);
    EXPECT_EQ(Read(Native("Music/a.mp3")), "old");
    EXPECT_EQ(m_recorder.Codes(),
              (std::vector<std::int32_t>{DA_EVENT_TARGET_EXISTS, DA_EVENT_ITEM_FAILED}));
    EXPECT_EQ(m_recorder.events.back().error, 0x7024);
    EXPECT_EQ(Leftovers(m_folder), 0);
    EXPECT_EQ(NMass_IsBusy(m_fs), 0);
    // The cancel holds for the object until it is reset.
    EXPECT_EQ(Copy(OnPc(u"a.mp3"), OnPhone(u"Music\\b.mp3")), 0x7024);
    EXPECT_FALSE(std::filesystem::exists(Native("Music/b.mp3")));
}

TEST_F(Copies, OverwriteOrSkipAnExistingTargetAsTheCallbackSays)
{
    struct Case
    {
        const char* name;
        std::int64_t answer;
        const char* content;
    };
    for (const Case& c : {Case{"overwrite", 1, "new"}, Case{"skip", 0, "old"}})
    {
        m_recorder = Recorder{};
        m_recorder.answerExists = c.answer;
        Write(U8(OnPc(u"x.mp3")), "new");
        Write(Native("x.mp3"), "old");
        EXPECT_EQ(Copy(OnPc(u"x.mp3"), OnPhone(u"x.mp3")), 0) << c.name;
        EXPECT_EQ(Read(Native("x.mp3")), c.content) << c.name;
        // A skipped copy also returns 0 and reports the file as done; only the target's content
        // tells the two cases apart.
        EXPECT_EQ(m_recorder.Codes(),
                  (std::vector<std::int32_t>{DA_EVENT_TARGET_EXISTS, DA_EVENT_FILE_DONE}))
            << c.name;
    }
}

TEST_F(Copies, ReplaceATargetWhoseNameIsAsLongAsAFileSystemTakes)
{
    // 251 + 4 = 255 characters, the longest name common Linux file systems take. A temporary name
    // made by adding to the target's name would be too long here.
    const std::u16string name = std::u16string(251, u'n') + u".mp3";
    Write(U8(OnPc(name)), "new");
    Write(Native(U8(name)), "old");
    EXPECT_EQ(Copy(OnPc(name), OnPhone(name)), 0);
    EXPECT_EQ(Read(Native(U8(name))), "new");
    EXPECT_EQ(Leftovers(m_folder), 0);
}

// A copy that missed that both paths lead to one file would put a new file in place of the link.
// The checks at the end would show it: soft.mp3 would no longer be a symlink, or the link count
// would fall from 2 to 1.
TEST_F(Copies, OntoTheSameFileOnlyReportDoneHoweverThePathIsSpelt)
{
    Write(Native("same.mp3"), "s");
    std::filesystem::create_hard_link(Native("same.mp3"), Native("hard.mp3"));
    std::filesystem::create_symlink(Native("same.mp3"), Native("soft.mp3"));
    for (const std::u16string target : {u"same.mp3", u"hard.mp3", u"soft.mp3"})
    {
        m_recorder = Recorder{};
        EXPECT_EQ(Copy(OnPhone(u"same.mp3"), OnPhone(target), 3), 0) << U8(target);
        EXPECT_EQ(m_recorder.Codes(), std::vector<std::int32_t>{DA_EVENT_FILE_DONE}) << U8(target);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Native("soft.mp3")));
    EXPECT_EQ(std::filesystem::hard_link_count(Native("same.mp3")), 2u);
}

// Guards the same-file check against comparing names without regard to case: here the two
// spellings are two files, and the second does not exist yet.
TEST_F(Copies, BetweenNamesThatDifferOnlyInCaseCopyOnACaseSensitiveFolder)
{
    Write(U8(OnPc(u"song.mp3")), "lower");
    EXPECT_EQ(Copy(OnPc(u"song.mp3"), OnPc(u"SONG.mp3")), 0);
    EXPECT_EQ(Read(U8(OnPc(u"SONG.mp3"))), "lower");
    EXPECT_EQ(m_recorder.Codes(), std::vector<std::int32_t>{DA_EVENT_FILE_DONE});
}

TEST_F(Copies, ATargetThatAppearsMeanwhileIsAFailureNotACompletion)
{
    Write(U8(OnPc(u"late.mp3")), std::string(1 << 20, 'l'));
    // The target appears after the copy has found its name free, which is why no
    // DA_EVENT_TARGET_EXISTS is recorded. Nobody agreed to an overwrite, so the copy has to fail
    // and leave the other file alone.
    m_recorder.onFirstProgress = [this] { Write(Native("late.mp3"), "theirs"); };
    EXPECT_EQ(Copy(OnPc(u"late.mp3"), OnPhone(u"late.mp3")), 0x7010);
    EXPECT_EQ(Read(Native("late.mp3")), "theirs");
    EXPECT_EQ(m_recorder.Codes(), std::vector<std::int32_t>{DA_EVENT_ITEM_FAILED});
    EXPECT_EQ(m_recorder.events.back().error, 0x7010);
    EXPECT_EQ(NMass_IsBusy(m_fs), 0);
    EXPECT_EQ(Leftovers(m_folder), 0);
}

TEST_F(Copies, FromAnUnpluggedPhoneSayTheDriveIsGone)
{
    Write(Native("song.mp3"), "s");
    const std::u16string source = OnPhone(u"song.mp3");
    Devices().Remove("phone");
    // The target is on the PC, so this code can only come from the missing source drive.
    EXPECT_EQ(Copy(source, OnPc(u"song.mp3"), 3), 0x7011);
    EXPECT_EQ(m_recorder.Codes(), std::vector<std::int32_t>{DA_EVENT_ITEM_FAILED});
    EXPECT_EQ(m_recorder.events.back().error, 0x7011);
    // Here the source is missing as well, and the lost target drive is what gets reported.
    EXPECT_EQ(Copy(OnPc(u"missing.mp3"), OnPhone(u"x.mp3"), 2),
              0x7011); // the target's drive is gone too
    EXPECT_EQ(NMass_CopyFile(m_fs, u"", u"x", 2), 0x7007);
}

// While a copy reports its target done, a look at the target gives what the
// file system gives after the report; once the target is changed through
// the view, a look asks the file system again.
TEST_F(Copies, TheDoneReportSeesTheTargetAsTheFileSystemDoes)
{
    Write(U8(OnPc(u"a.mp3")), std::string(3000, 'a'));
    // The name with a leading dot makes the hidden flag part of the comparison.
    for (const std::u16string name : {u"a.mp3", u".hidden.mp3"})
    {
        SCOPED_TRACE(U8(name));
        const std::u16string target = OnPhone(u"Music\\" + name);
        DeviceFileInfo during{};
        // Neither result starts as success, so the check of `renamed` fails if onDone never ran.
        DeviceResult renamed = -1;
        DeviceResult afterRename = -1;
        m_recorder.onDone = [&](const std::u16string& reported)
        {
            EXPECT_EQ(reported, target);
            EXPECT_EQ(NMass_GetFileById(m_fs, target.c_str(), &during), DA_S_OK);
            // The target is moved away and back inside the report: the lookup in between must not
            // find it, and the lookup after the copy needs it under its old name again.
            renamed = NMass_RenameFile(m_fs, target.c_str(), u"moved.mp3");
            DeviceFileInfo gone{};
            afterRename = NMass_GetFileById(m_fs, target.c_str(), &gone);
            EXPECT_EQ(NMass_RenameFile(m_fs, OnPhone(u"Music\\moved.mp3").c_str(), name.c_str()),
                      DA_S_OK);
        };
        ASSERT_EQ(Copy(OnPc(u"a.mp3"), target), 0);
        // The lambda refers to locals of this round, so it is removed before they go out of scope.
        m_recorder.onDone = nullptr;
        EXPECT_EQ(renamed, DA_S_OK);
        EXPECT_NE(afterRename, DA_S_OK) << "the moved target is not answered from the report";
        // Renamed back: only the status change time moved meanwhile.
        DeviceFileInfo after{};
        ASSERT_EQ(NMass_GetFileById(m_fs, target.c_str(), &after), DA_S_OK);
        EXPECT_EQ(during.dLastWriteTime, after.dLastWriteTime);
        EXPECT_EQ(during.ulSizeLow, 3000u);
        EXPECT_EQ(during.ulSizeHigh, after.ulSizeHigh);
        EXPECT_EQ(during.lIsHidden, after.lIsHidden);
        EXPECT_EQ(std::u16string(during.wszFullPath), target);
        EXPECT_EQ(std::u16string(during.wszName), std::u16string(after.wszName));
        // The renames may move the status change time, so the later value may be larger but not
        // smaller.
        EXPECT_LE(during.dCreationTime, after.dCreationTime);
    }
}

// A copy that replaces a target and dies at the worst moment (its file
// named beside the target, the target not yet replaced) leaves nothing once
// the next copy to that target is done: on volumes with unnamed files and
// on those without (FAT).
TEST_F(Copies, KilledAtTheRenameLeaveNothingAfterTheNextCopy)
{
    const std::string data(64 << 10, 'n');
    Write(U8(OnPc(u"a.mp3")), data);
    for (bool unnamedFiles : {true, false})
    {
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "no unnamed files");
        // The round before ended with the new data in place, so the old content is written again.
        Write(Native("Music/a.mp3"), "old");
        const corvana::testing::ChildOutcome copy = corvana::testing::RunInChild(
            [&]
            {
                // The filters are set in the child alone, so the copy the test makes afterwards
                // runs without them. Unnamed files are refused only in the second round.
                return (unnamedFiles || corvana::testing::RefuseUnnamedFiles()) &&
                       corvana::testing::KillAtRename();
            },
            [&]
            {
                Copy(OnPc(u"a.mp3"), OnPhone(u"Music\\a.mp3"));
                // Reached only if the copy outlived the rename; the check for a signal below then
                // fails.
                return 1;
            });
        if (!copy.prepared)
        {
            GTEST_SKIP() << "no system call filter here";
        }
        ASSERT_TRUE(copy.signalled);
        // Without a leftover at this point, finding none after the next copy would prove nothing.
        ASSERT_EQ(Leftovers(m_folder), 1) << "the copy died before its file had a name";
        EXPECT_EQ(Read(Native("Music/a.mp3")), "old");
        EXPECT_EQ(Copy(OnPc(u"a.mp3"), OnPhone(u"Music\\a.mp3")), 0);
        EXPECT_EQ(Read(Native("Music/a.mp3")), data);
        EXPECT_EQ(Leftovers(m_folder), 0);
    }
}

// Ways to give a copy a target that takes no more data, each run in a child
// process so that nothing of it reaches the test process: `Prepare` makes
// `folder` full in the child and answers false where it cannot.
struct FullTarget
{
    const char* name;
    bool (*Prepare)(const std::string& folder);
    // Googletest finds this through the argument's type and prints the name instead of the
    // object's bytes.
    friend void PrintTo(const FullTarget& target, std::ostream* out) { *out << target.name; }
};

// A private mount of a 256 KiB tmpfs: a real file system running out of
// room. It needs root or user namespaces.
bool MountSmallTmpfs(const std::string& folder)
{
    return corvana::testing::MountSmallTmpfs(folder);
}

// Every block of file data is answered with ENOSPC, as a full disk answers
// it. A seccomp filter needs no privilege, so this runs everywhere.
bool RefuseFileData(const std::string&)
{
    // The folder plays no part, because the filter acts on the child's system calls and not on a
    // place.
    return corvana::testing::ActAsAFullDisk();
}

class FullTargets : public Copies, public ::testing::WithParamInterface<FullTarget>
{
protected:
    // Runs `body` in a child whose `folder` is full; the child's exit code,
    // 77 when the folder could not be made full there.
    static int InFullFolder(const FullTarget& how, const std::string& folder,
                            const std::function<int()>& body)
    {
        const corvana::testing::ChildOutcome outcome =
            corvana::testing::RunInChild([&] { return how.Prepare(folder); }, body);
        // 77 and 99 lie outside the 0 to 3 that the test body returns. Whether the folder was
        // prepared is asked first, since the other values mean nothing if the body did not run.
        return !outcome.prepared ? 77 : outcome.signalled ? 99 : outcome.exitCode;
    }
};

TEST_P(FullTargets, FailWithDiskFullAndKeepTheOldFile)
{
    const std::string full = Root() + "/full";
    std::filesystem::create_directories(full);
    // 1 MiB is four times what the 256 KiB tmpfs holds, so the copy cannot fit.
    Write(U8(OnPc(u"big.mp3")), std::string(1 << 20, 'b'));
    const int outcome =
        InFullFolder(GetParam(), full,
                     [&]
                     {
                         // Written in the child because a file put there earlier would be hidden
                         // under the private mount.
                         Write(full + "/big.mp3", "old");
                         m_recorder.answerExists = 1;
                         const DeviceResult result =
                             Copy(OnPc(u"big.mp3"), platform::base::Utf8ToUtf16(full + "/big.mp3"));
                         // A failed expectation in the child would not reach the test process, so
                         // each check has its own exit code: 1 for the result, 2 for the files
                         // left in the folder, 3 for the reported error.
                         if (result != 0x700F)
                         {
                             return 1;
                         }
                         if (Read(full + "/big.mp3") != "old" || Leftovers(full) != 0)
                         {
                             return 2;
                         }
                         return m_recorder.events.back().error == 0x700F ? 0 : 3;
                     });
    if (outcome == 77)
    {
        GTEST_SKIP() << GetParam().name << " cannot be made on this machine";
    }
    EXPECT_EQ(outcome, 0) << GetParam().name;
}

// The names of the ways contain spaces, which test names may not, so the generator picks a name by
// index. A third way would need a name of its own, as every index but 0 gives RefusedData and
// names must be unique.
INSTANTIATE_TEST_SUITE_P(Ways, FullTargets,
                         ::testing::Values(FullTarget{"a private 256 KiB tmpfs", MountSmallTmpfs},
                                           FullTarget{"a filter refusing file data",
                                                      RefuseFileData}),
                         [](const auto& info)
                         { return info.index == 0 ? "SmallTmpfs" : "RefusedData"; });
} // namespace
