// Packhold through its exports on the simulated mass-storage phone: the
// cabinets it writes are read by gcab and cabextract, a restore gives back
// every file byte for byte (md5sum), and a cancel, a full disk or an
// unplugged phone leave the previous backup and the phone's files whole.

#include "outside/Packhold/PackholdRecords.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/device/mass_storage_phone.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sched.h>
#include <sys/mount.h>

namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::RunForOutput;
using corvana::testing::Words;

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

    static std::int32_t Callback(void* user, std::int32_t code, std::int32_t,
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
        return 0;
    }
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

    // Phone files of several sizes in nested folders, from a seed.
    std::map<std::string, std::string> FillPhone(unsigned seed, int count = 24)
    {
        std::mt19937 random(seed);
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i)
        {
            const std::string name = (i % 3 == 0   ? "Music/Album " + std::to_string(i % 5) + "/"
                                      : i % 3 == 1 ? "DCIM/Camera/"
                                                   : "") +
                                     "file-" + std::to_string(i) + (i == 5 ? " é ü.bin" : ".bin");
            std::string content(i == 7 ? 0 : 1000 + random() % 90000, '\0');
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
    for (const auto& entry : stdfs::directory_iterator(m_backupRoot))
    {
        EXPECT_EQ(entry.path(), BackupFolder()) << "left behind: " << entry.path();
    }
}

TEST_F(PackholdTest, FullDiskFailsTheBackupAndKeepsThePreviousOne)
{
    FillPhone(4, 6);
    RunLog first;
    ASSERT_EQ(RunOperation(enumBROperation_Backup, first), 0);
    const std::string previous = Md5Lines(BackupFolder());
    FillPhone(5, 60);

    // The backup root on a file system with room for the old backup only.
    const auto outcome = corvana::testing::RunInChild(
        [&]
        {
            const std::string held = m_root.Root() / "held";
            stdfs::rename(m_backupRoot, held);
            stdfs::create_directories(m_backupRoot);
            if ((unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("packhold-test", m_backupRoot.c_str(), "tmpfs", 0, "size=1m") != 0)
            {
                return false;
            }
            stdfs::copy(held, m_backupRoot, stdfs::copy_options::recursive);
            return true;
        },
        [&]
        {
            RunLog run;
            const bool failed = RunOperation(enumBROperation_Backup, run) == PACKHOLD_E_FAILED &&
                                run.finish.lStatus == enumBRRunStatus_Failed &&
                                run.finish.lError == ENOSPC;
            const bool kept = Md5Lines(BackupFolder()) == previous &&
                              std::distance(stdfs::directory_iterator(m_backupRoot),
                                            stdfs::directory_iterator()) == 1;
            return (failed ? 0 : 1) | (kept ? 0 : 2);
        });
    if (!outcome.prepared)
    {
        GTEST_SKIP() << "no private mount of a small file system here";
    }
    EXPECT_EQ(outcome.exitCode, 0) << "1: the run did not fail for the full disk; 2: the previous "
                                      "backup changed or a half one stayed";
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
} // namespace
