// Packhold through its exports on the simulated mass-storage phone: the
// cabinets it writes are read by gcab and cabextract, a restore gives back
// every file byte for byte (md5sum), and a cancel, a full disk or an
// unplugged phone leave the previous backup and the phone's files whole.
// What needs a private mount or a kill runs in packhold_run, a program of
// its own started by posix_spawn: gcab starts GLib's worker thread in this
// process, and a child forked from it can hang on that thread's locks.

#include "outside/Packhold/PackholdRecords.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/device/mass_storage_phone.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::RunForOutput;
using corvana::testing::SpawnedProgram;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

struct Api
{
    HMODULE module = nullptr;
    PFN_Packhold_Create Create = nullptr;
    PFN_Packhold_Destroy Destroy = nullptr;
    PFN_Packhold_Init Init = nullptr;
    PFN_Packhold_UnInit UnInit = nullptr;
    PFN_Packhold_SetParam SetParam = nullptr;
    PFN_Packhold_GetInfo GetInfo = nullptr;
    PFN_Packhold_Apply Apply = nullptr;
    PFN_Packhold_Cancel Cancel = nullptr;
};

// What the callback saw, and what it does on a progress record.
struct RunLog
{
    std::vector<std::int32_t> codes;
    BRProgressRecord finish{};
    std::function<void(const BRProgressRecord&)> onProgress;
    std::int32_t queryAnswer = 0;
    std::vector<std::u16string> queried;
    std::vector<std::string> restored;
    std::vector<std::string> kept;
    // A restore a kill interrupted, ended at this run's start.
    std::vector<std::string> interruptedRestored;
    std::vector<std::string> interruptedKept;
    std::optional<BRProgressRecord> interruptedEnd;

    static std::int32_t Callback(void* user, std::int32_t code, std::int32_t value,
                                 const BRProgressRecord* record)
    {
        auto* run = static_cast<RunLog*>(user);
        run->codes.push_back(code);
        if (code == enumBRCallback_Finish)
        {
            run->finish = *record;
        }
        if (code == enumBRCallback_Progress && run->onProgress)
        {
            run->onProgress(*record);
        }
        if (code == enumBRCallback_FileQuery)
        {
            run->queried.emplace_back(record->wszFilePath);
            return run->queryAnswer;
        }
        if (code == enumBRCallback_FileResult)
        {
            (value ? run->restored : run->kept)
                .push_back(platform::base::Utf16ToUtf8(record->wszFilePath));
        }
        if (code == enumBRCallback_InterruptedFileResult)
        {
            (value ? run->interruptedRestored : run->interruptedKept)
                .push_back(platform::base::Utf16ToUtf8(record->wszFilePath));
        }
        if (code == enumBRCallback_InterruptedEnd)
        {
            run->interruptedEnd = *record;
        }
        return 0;
    }
};

// What packhold_run printed: Apply's status, the finish record's status,
// error and files done, and the files a restore reported.
struct ChildRun
{
    bool prepared = true;
    std::int32_t result = -1;
    std::int32_t status = -1;
    std::int32_t error = -1;
    std::uint32_t filesDone = 0;
    std::vector<std::string> restored;
    std::vector<std::string> kept;
};

class PackholdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_phone.Loaded());
        m_api.module = platform::module::LoadLibrary(u"Packhold.dll");
        ASSERT_NE(m_api.module, nullptr);
        auto bind = [this](auto& fn, const char* name)
        {
            fn = platform::module::GetProc<std::remove_reference_t<decltype(fn)>>(m_api.module,
                                                                                  name);
            ASSERT_NE(fn, nullptr) << name;
        };
        bind(m_api.Create, "Packhold_Create");
        bind(m_api.Destroy, "Packhold_Destroy");
        bind(m_api.Init, "Packhold_Init");
        bind(m_api.UnInit, "Packhold_UnInit");
        bind(m_api.SetParam, "Packhold_SetParam");
        bind(m_api.GetInfo, "Packhold_GetInfo");
        bind(m_api.Apply, "Packhold_Apply");
        bind(m_api.Cancel, "Packhold_Cancel");
        m_backupRoot = m_root.Root() / "Back-up";
        m_drive = platform::base::Utf8ToUtf16(m_phone.DriveRoot());
        ASSERT_FALSE(m_drive.empty());
    }
    void TearDown() override
    {
        if (m_api.module)
        {
            platform::module::FreeLibrary(m_api.module);
        }
    }

    // Phone files of several sizes (up to about `bytes`) in nested folders, from a seed.
    std::map<std::string, std::string> FillPhone(unsigned seed, int count = 24, int bytes = 91000)
    {
        std::mt19937 random(seed);
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i)
        {
            const std::string name = (i % 3 == 0   ? "Music/Album " + std::to_string(i % 5) + "/"
                                      : i % 3 == 1 ? "DCIM/Camera/"
                                                   : "") +
                                     "file-" + std::to_string(i) + (i == 5 ? " é ü.bin" : ".bin");
            std::string content(i == 7 ? 0 : bytes / 91 + random() % (bytes - bytes / 91), '\0');
            for (char& c : content)
            {
                c = static_cast<char>(random());
            }
            Put(name, content);
            files[name] = content;
        }
        return files;
    }
    void Put(const std::string& name, const std::string& content)
    {
        const stdfs::path path = m_phone.Folder() / name;
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::map<std::string, std::string> ReadPhone() const { return ReadTree(m_phone.Folder()); }
    static std::map<std::string, std::string> ReadTree(const stdfs::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : stdfs::recursive_directory_iterator(folder))
        {
            if (entry.is_regular_file())
            {
                std::ifstream in(entry.path(), std::ios::binary);
                files[entry.path().lexically_relative(folder).string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }
    // md5sum's lines for every file of a tree, by relative path.
    static std::string Md5Lines(const stdfs::path& folder)
    {
        std::vector<std::string> args = {"md5sum", "--"};
        for (const auto& [name, content] : ReadTree(folder))
        {
            args.push_back(name);
        }
        const std::string here = stdfs::current_path();
        stdfs::current_path(folder);
        const auto result = RunForOutput(args);
        stdfs::current_path(here);
        return result.OrFailed();
    }

    std::int32_t RunOperation(std::int32_t operation, RunLog& run)
    {
        PackholdHandle session = m_api.Create(&RunLog::Callback, &run);
        EXPECT_NE(session, nullptr);
        const std::u16string root = platform::base::Utf8ToUtf16(m_backupRoot.string());
        stdfs::create_directories(m_backupRoot);
        std::int32_t result =
            m_api.Init(session, root.c_str(), m_name.c_str(), m_drive.c_str(), operation);
        if (result == 0)
        {
            m_current = session;
            result = m_api.Apply(session);
            m_current = nullptr;
        }
        EXPECT_EQ(m_api.UnInit(session), 0);
        EXPECT_EQ(m_api.Destroy(session), 0);
        return result;
    }
    stdfs::path BackupFolder() const { return m_backupRoot / platform::base::Utf16ToUtf8(m_name); }

    // packhold_run on the phone's folder with the options; the caller reads its lines.
    std::vector<std::string> ChildArgs(const char* operation,
                                       const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> args = {
            (platform::fs::ExecutableFolder() / "packhold_run").string(), operation,
            m_backupRoot.string(), platform::base::Utf16ToUtf8(m_name), m_phone.Folder().string()};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    ChildRun RunChild(const char* operation, const std::vector<std::string>& options = {}) const
    {
        const auto output = RunForOutput(ChildArgs(operation, options));
        ChildRun run;
        run.prepared = output.exitCode != 77;
        std::istringstream lines(output.output);
        std::string word;
        while (lines >> word)
        {
            if (word == "result")
            {
                lines >> run.result >> run.status >> run.error >> run.filesDone;
            }
            else if (word == "restored" || word == "kept")
            {
                std::string name;
                std::getline(lines >> std::ws, name);
                (word == "restored" ? run.restored : run.kept).push_back(name);
            }
        }
        return run;
    }
    // A run held in the middle by packhold_run, to be killed or left live.
    std::unique_ptr<SpawnedProgram> HeldChild(const char* operation) const
    {
        auto child = std::make_unique<SpawnedProgram>(ChildArgs(operation, {"--hold-after", "8"}));
        EXPECT_EQ(child->ReadLine(std::chrono::seconds(60)), "holding");
        return child;
    }
    // What runs leave beside the phone's files and the backup: temporaries,
    // phone files kept aside and a restore's record on the phone, half or
    // old backup folders (the run lock stays, by design).
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> found;
        for (const auto& entry : stdfs::recursive_directory_iterator(m_phone.Folder()))
        {
            const std::string leaf = entry.path().filename().string();
            if (leaf.ends_with(".packhold~") || leaf.ends_with(".packhold-old~") ||
                leaf.starts_with(".packhold-journal"))
            {
                found.push_back(entry.path().lexically_relative(m_phone.Folder()).string());
            }
        }
        if (stdfs::exists(m_backupRoot))
        {
            for (const auto& entry : stdfs::directory_iterator(m_backupRoot))
            {
                if (entry.path() != BackupFolder() &&
                    !entry.path().filename().string().ends_with(".packhold-lock"))
                {
                    found.push_back(entry.path().string());
                }
            }
        }
        return found;
    }
    // A backup of the phone at one version, then the phone at another: the
    // same names with other bytes, the backup's last file gone and a file
    // of its own added. The phone as it is then (old) and as a whole
    // restore leaves it (new), and the backup's names as the phone gives them.
    struct Versions
    {
        std::map<std::string, std::string> old, fresh;
        std::vector<std::string> names;
    };
    Versions BackUpThenChange(int count)
    {
        constexpr int kBytes = 9100; // the renames are what counts, not the bytes
        stdfs::remove_all(m_phone.Folder());
        stdfs::remove_all(m_backupRoot);
        stdfs::create_directories(m_phone.Folder());
        const auto backedUp = FillPhone(21, count, kBytes);
        RunLog backup;
        EXPECT_EQ(RunOperation(enumBROperation_Backup, backup), 0);
        FillPhone(22, count, kBytes);
        stdfs::remove(m_phone.Folder() / std::prev(backedUp.end())->first);
        Put("Notes/own.txt", "the phone's own");
        Versions versions{ReadPhone(), {}, {}};
        stdfs::remove_all(KeptBackup());
        stdfs::copy(BackupFolder(), KeptBackup());
        versions.fresh = versions.old;
        for (const auto& [name, content] : backedUp)
        {
            versions.fresh[name] = content;
            versions.names.push_back(name);
        }
        return versions;
    }
    // The names whose files differ between two trees (binary contents make
    // unreadable failure messages).
    static std::vector<std::string> Differing(const std::map<std::string, std::string>& a,
                                              const std::map<std::string, std::string>& b)
    {
        std::vector<std::string> names;
        for (const auto& [name, content] : a)
        {
            const auto other = b.find(name);
            if (other == b.end() || other->second != content)
            {
                names.push_back(name + (other == b.end() ? " (only in the first)" : ""));
            }
        }
        for (const auto& [name, content] : b)
        {
            if (!a.contains(name))
            {
                names.push_back(name + " (only in the second)");
            }
        }
        return names;
    }
    // What a run said of a restore a kill interrupted, and the phone after
    // it: every file of the backup in (finished), or none (undone).
    void ExpectInterruptedEnded(const RunLog& run, const Versions& versions, bool finished) const
    {
        ASSERT_TRUE(run.interruptedEnd.has_value()) << "nothing said of the interrupted restore";
        EXPECT_EQ(run.interruptedEnd->lStatus,
                  finished ? enumBRRunStatus_Done : enumBRRunStatus_Failed);
        EXPECT_EQ(run.interruptedEnd->ulFilesDone, finished ? versions.names.size() : 0u);
        EXPECT_EQ(run.interruptedEnd->ulFilesTotal, versions.names.size());
        EXPECT_THAT(finished ? run.interruptedRestored : run.interruptedKept,
                    UnorderedElementsAreArray(versions.names));
        EXPECT_THAT(finished ? run.interruptedKept : run.interruptedRestored, IsEmpty());
        EXPECT_THAT(Differing(ReadPhone(), finished ? versions.fresh : versions.old), IsEmpty());
        EXPECT_THAT(Leftovers(), IsEmpty());
    }

    stdfs::path KeptBackup() const { return m_root.Root() / "kept backup"; }
    // The phone back at the old version and the backup as it was made (a
    // backup since replaced it), as a kill case starts.
    void PutBack(const Versions& versions)
    {
        stdfs::remove_all(BackupFolder());
        stdfs::copy(KeptBackup(), BackupFolder());
        stdfs::remove_all(m_phone.Folder());
        stdfs::create_directories(m_phone.Folder());
        for (const auto& [name, content] : versions.old)
        {
            Put(name, content);
        }
    }

    // A backup of one cabinet holding these names. gcab's tool writes it of
    // files named with '#' where the name has a backslash, which then takes
    // its place (no content has a '#'; the format checks no names).
    void WriteBackup(const std::vector<std::pair<std::string, std::string>>& files) const
    {
        const stdfs::path staging = m_root.Root() / "cabinet-files";
        std::vector<std::string> args = {"gcab", "-c", (BackupFolder() / "Backup1.cab").string()};
        std::int64_t bytes = 0;
        for (const auto& [name, content] : files)
        {
            std::string local = name;
            std::replace(local.begin(), local.end(), '\\', '#');
            const stdfs::path path = staging / local;
            stdfs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << content;
            args.push_back(local);
            bytes += static_cast<std::int64_t>(content.size());
        }
        stdfs::create_directories(BackupFolder());
        const stdfs::path here = stdfs::current_path();
        stdfs::current_path(staging);
        const bool made = RunForOutput(args).Succeeded();
        stdfs::current_path(here);
        ASSERT_TRUE(made);
        std::ifstream in(BackupFolder() / "Backup1.cab", std::ios::binary);
        std::string cabinet(std::istreambuf_iterator<char>(in), {});
        in.close();
        std::replace(cabinet.begin(), cabinet.end(), '#', '\\');
        std::ofstream(BackupFolder() / "Backup1.cab", std::ios::binary) << cabinet;
        std::ofstream(BackupFolder() / "Backup.ini")
            << "[Backup]\nTime=46000\nSize=" << bytes << "\nFiles=" << files.size()
            << "\nCabinets=1\n";
    }

    corvana::testing::ScopedRoot m_root;
    corvana::testing::MassStoragePhone m_phone{m_root.Root()};
    Api m_api;
    stdfs::path m_backupRoot;
    std::u16string m_drive;
    std::u16string m_name = u"RW512+Internal Storage";
    PackholdHandle m_current = nullptr;
};

TEST_F(PackholdTest, BacksUpIntoCabinetsThatOtherToolsReadAndRestoresEveryFile)
{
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
    stdfs::remove(m_phone.Folder() / "Music/Album 0/file-0.bin");
    Put("Notes/new.txt", "kept");
    RunLog restore;
    ASSERT_EQ(RunOperation(enumBROperation_Restore, restore), 0);
    EXPECT_EQ(restore.finish.lStatus, enumBRRunStatus_Done);
    auto now = ReadPhone();
    EXPECT_EQ(now.at("Notes/new.txt"), "kept");
    now.erase("Notes/new.txt");
    EXPECT_EQ(now, original);
    stdfs::remove(m_phone.Folder() / "Notes/new.txt");
    EXPECT_EQ(Md5Lines(m_phone.Folder()), originalSums);
}

// A phone file whose path does not fit the progress record is reported
// without it, never under a cut path that would name another file.
TEST_F(PackholdTest, APathTooLongForTheRecordIsLeftOutOfIt)
{
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + ".bin";
    ASSERT_GE((m_phone.Folder() / deep).string().size(), 260u);
    Put(deep, "deep");
    Put("short.bin", "short");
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
            EXPECT_TRUE(path.empty() || stdfs::is_regular_file(platform::base::Utf16ToUtf8(path)))
                << platform::base::Utf16ToUtf8(path);
        }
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

TEST_F(PackholdTest, CancelledBackupKeepsThePreviousBackup)
{
    FillPhone(2);
    RunLog first;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, first), 0);
    const std::string previous = Md5Lines(BackupFolder());

    FillPhone(3, 40);
    RunLog second;
    int seen = 0;
    second.onProgress = [&](const BRProgressRecord&)
    {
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
    for (const auto& entry : stdfs::directory_iterator(after))
    {
        EXPECT_TRUE(entry.path().filename() == BackupFolder().filename() ||
                    entry.path().filename().string().ends_with(".packhold-lock"))
            << "a half backup stayed: " << entry.path();
    }
}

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

TEST_F(PackholdTest, RefusesWhatCannotBeRun)
{
    RunLog run;
    PackholdHandle session = m_api.Create(&RunLog::Callback, &run);
    const std::u16string root = platform::base::Utf8ToUtf16(m_backupRoot.string());
    // No backup yet: a restore cannot start, the last backup is not known.
    EXPECT_EQ(
        m_api.Init(session, root.c_str(), m_name.c_str(), m_drive.c_str(), enumBROperation_Restore),
        PACKHOLD_E_NOBACKUP);
    EXPECT_EQ(m_api.Apply(session), PACKHOLD_E_STATE);
    for (const char16_t* name : {u"..", u"a/b", u"", u"x\x01y"})
    {
        EXPECT_EQ(m_api.Init(session, root.c_str(), name, m_drive.c_str(), enumBROperation_Backup),
                  PACKHOLD_E_PARAM)
            << platform::base::Utf16ToUtf8(name);
    }
    EXPECT_EQ(m_api.Init(session, root.c_str(), m_name.c_str(), u"Q:\\", enumBROperation_Backup),
              PACKHOLD_E_PARAM);
    EXPECT_TRUE(run.codes.empty());
    EXPECT_EQ(m_api.Destroy(session), 0);
    EXPECT_EQ(m_api.Destroy(session), PACKHOLD_E_HANDLE);
    EXPECT_EQ(m_api.Cancel(session), PACKHOLD_E_HANDLE);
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
