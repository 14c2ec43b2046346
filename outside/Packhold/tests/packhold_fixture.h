#pragma once

// Packhold through its exports on the simulated mass-storage phone, for
// every case of its tests: the phone's files made from a seed, runs through
// the exports with what their callback saw, and what needs a private mount
// or a kill in packhold_run, a program of its own started by posix_spawn
// (gcab starts GLib's worker thread in this process, and a child forked
// from it can hang on that thread's locks).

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

namespace packhold_test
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
} // namespace packhold_test
