#pragma once

// The folder-monitor library as the main program reaches it: loaded by name
// and bound by name, one monitor per test whose callback keeps every record,
// in a scoped root with the logging library writing the "Deskward" tag's
// lines to a file the test reads.

#include "lib/foldermonitor/Deskward.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace deskward_testing
{
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// A callback record, its paths relative to the test's root.
struct Change
{
    int code = 0;
    int isDirectory = 0;
    int type = 1;
    std::string path;
    std::string oldPath;
    bool operator==(const Change&) const = default;
};

inline void PrintTo(const Change& c, std::ostream* out)
{
    *out << "{" << c.code << ", dir " << c.isDirectory << ", type " << c.type << ", " << c.path;
    if (!c.oldPath.empty())
    {
        *out << " <- " << c.oldPath;
    }
    *out << "}";
}

struct Exports
{
    PFN_NDeskward_Create create;
    PFN_NDeskward_Destroy destroy;
    PFN_NDeskward_AddMonitorInfo addMonitorInfo;
    PFN_NDeskward_RemoveMonitorInfo removeMonitorInfo;
    PFN_NDeskward_Start start;
    PFN_NDeskward_Stop stop;
    PFN_NDeskward_AddExcludePath addExcludePath;
};

inline const Exports& Library()
{
    static const Exports exports = []
    {
        namespace module = platform::module;
        HMODULE library = module::LoadLibrary(u"Deskward.dll");
        return Exports{
            module::GetProc<PFN_NDeskward_Create>(library, "NDeskward_Create"),
            module::GetProc<PFN_NDeskward_Destroy>(library, "NDeskward_Destroy"),
            module::GetProc<PFN_NDeskward_AddMonitorInfo>(library, "NDeskward_AddMonitorInfo"),
            module::GetProc<PFN_NDeskward_RemoveMonitorInfo>(library,
                                                             "NDeskward_RemoveMonitorInfo"),
            module::GetProc<PFN_NDeskward_Start>(library, "NDeskward_Start"),
            module::GetProc<PFN_NDeskward_Stop>(library, "NDeskward_Stop"),
            module::GetProc<PFN_NDeskward_AddExcludePath>(library, "NDeskward_AddExcludePath")};
    }();
    return exports;
}

inline void CopyText(WCHAR* field, std::size_t chars, std::u16string_view text)
{
    const std::size_t count = std::min(text.size(), chars - 1);
    std::copy_n(text.begin(), count, field);
    field[count] = 0;
}

inline MonitorInfo MakeInfo(const stdfs::path& root, std::u16string_view filter, int type,
                            bool subtree = true)
{
    MonitorInfo info{};
    CopyText(info.szPath, DESKWARD_PATH_CHARS, platform::fs::WideFromPath(root));
    CopyText(info.szFilter, DESKWARD_FILTER_CHARS, filter);
    info.lType = type;
    info.bWatchSubtree = subtree ? 1 : 0;
    return info;
}

// Creates the file (empty) or adds to it, without touching its times.
inline void WriteFile(const stdfs::path& file, const std::string& content = "")
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    if (!content.empty())
    {
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    }
    close(fd);
}

inline void Shell(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class DeskwardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Library().create, nullptr) << platform::module::GetLastLoadError();
        std::ofstream(m_root.ProgramFolder() / "Ledgerline.ini")
            << "[Global]\nState=On\nOutput=File\n[File]\nPath=" << LogFile().string()
            << "\n[Module]\nDeskward=Debug\n";
        stdfs::create_directories(Watched());
        stdfs::create_directories(Outside());
        m_monitor = Library().create(0, &Callback, this);
        ASSERT_NE(m_monitor, nullptr);
    }

    void TearDown() override
    {
        Library().destroy(m_monitor);
        Ledgerline::CloseLogging();
    }

    stdfs::path Watched() const { return m_root.Root() / "watched"; }
    stdfs::path Outside() const { return m_root.Root() / "outside"; }
    stdfs::path LogFile() const { return m_root.Root() / "logs" / "Deskward.log"; }

    HRESULT AddRoot(const stdfs::path& root, std::u16string_view filter = u".mp3", int type = 1,
                    bool subtree = true)
    {
        const MonitorInfo info = MakeInfo(root, filter, type, subtree);
        return Library().addMonitorInfo(m_monitor, &info);
    }

    // Waits until the record comes; everything that came before it (and
    // it) is taken out of the records kept.
    std::vector<Change> TakeUntil(const std::string& path, int code,
                                  std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock guard(m_lock);
        std::size_t found = 0;
        const bool came = m_changed.wait_for(guard, timeout,
                                             [&]
                                             {
                                                 for (found = 0; found < m_changes.size(); ++found)
                                                 {
                                                     if (m_changes[found].path == path &&
                                                         m_changes[found].code == code)
                                                     {
                                                         return true;
                                                     }
                                                 }
                                                 return false;
                                             });
        EXPECT_TRUE(came) << "no record " << code << " for " << path;
        const std::size_t end = came ? found + 1 : m_changes.size();
        std::vector<Change> taken(m_changes.begin(), m_changes.begin() + end);
        m_changes.erase(m_changes.begin(), m_changes.begin() + end);
        return taken;
    }

    // Makes a marker folder in the folder (a folder passes every filter)
    // and returns what came before its record. Changes of one root arrive
    // in the order they happened, so everything before the marker is in.
    std::vector<Change> TakeUntilMarker(const stdfs::path& folder)
    {
        const stdfs::path marker = folder / ("marker-" + std::to_string(++m_markers));
        stdfs::create_directory(marker);
        std::vector<Change> taken = TakeUntil(Relative(marker), DESKWARD_ADDED);
        if (!taken.empty())
        {
            taken.pop_back();
        }
        // The marker's records for other entries of its root are dropped,
        // now and when they come.
        std::lock_guard guard(m_lock);
        m_markerPaths.insert(Relative(marker));
        std::erase_if(m_changes, [&](const Change& c) { return m_markerPaths.count(c.path) != 0; });
        return taken;
    }
    std::vector<Change> TakeUntilMarker() { return TakeUntilMarker(Watched()); }

    std::string Relative(const stdfs::path& path) const
    {
        return path.lexically_relative(m_root.Root()).string();
    }
    std::string Relative(const WCHAR* field) const
    {
        const std::u16string text(field);
        return text.empty() ? std::string() : Relative(platform::fs::PathFromWide(text));
    }

    // The texts of the "Deskward" lines in the log.
    std::vector<std::u16string> LogTexts() const
    {
        std::ifstream in(LogFile(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        std::vector<std::u16string> texts;
        std::size_t start = 0;
        while (start < text.size())
        {
            std::size_t end = text.find(u"\r\n", start);
            if (end == std::u16string::npos)
            {
                end = text.size();
            }
            const std::u16string line = text.substr(start, end - start);
            const std::size_t tag = line.find(u"\tDeskward\t");
            if (tag != std::u16string::npos)
            {
                texts.push_back(line.substr(tag + 10));
            }
            start = end + 2;
        }
        return texts;
    }
    bool LogHas(std::u16string_view part) const
    {
        for (const std::u16string& text : LogTexts())
        {
            if (text.find(part) != std::u16string::npos)
            {
                return true;
            }
        }
        return false;
    }

    // Runs on the monitor thread for each record.
    virtual void OnChange(const Change&) {}

    static LONG Callback(void* context, LONG code, LONG reserved,
                         const DirectoryChangeRecord* record, LONG reserved2)
    {
        auto* self = static_cast<DeskwardTest*>(context);
        EXPECT_EQ(code, record->lCode);
        EXPECT_EQ(reserved, 0);
        EXPECT_EQ(reserved2, 0);
        Change change{record->lCode, record->bIsDirectory, record->lType,
                      self->Relative(record->szPath), self->Relative(record->szOldPath)};
        self->OnChange(change);
        {
            std::lock_guard guard(self->m_lock);
            if (self->m_markerPaths.count(change.path) == 0)
            {
                self->m_changes.push_back(std::move(change));
            }
        }
        self->m_changed.notify_all();
        return 0;
    }

    corvana::testing::ScopedRoot m_root{true};
    void* m_monitor = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Change> m_changes;
    std::set<std::string> m_markerPaths;
    int m_markers = 0;
};
// The monitor thread is kept inside the callback of one record until the
// test lets it go: what the test does meanwhile is read only afterwards,
// when the tree has moved on from the events the kernel queued.
class HoldingTest : public DeskwardTest
{
protected:
    void TearDown() override
    {
        Release();
        DeskwardTest::TearDown();
    }

    // The record to be held at: its path below the test's root.
    void HoldAt(std::string path)
    {
        std::lock_guard guard(m_holdLock);
        m_holdPath = std::move(path);
    }
    void WaitHeld()
    {
        std::unique_lock guard(m_holdLock);
        ASSERT_TRUE(m_holdChanged.wait_for(guard, 20s, [&] { return m_held; }));
    }
    void Release()
    {
        {
            std::lock_guard guard(m_holdLock);
            m_released = true;
        }
        m_holdChanged.notify_all();
    }

    void OnChange(const Change& change) override
    {
        std::unique_lock guard(m_holdLock);
        if (change.path == m_holdPath && !m_held)
        {
            m_held = true;
            m_holdChanged.notify_all();
            m_holdChanged.wait(guard, [&] { return m_released; });
        }
    }

private:
    std::mutex m_holdLock;
    std::condition_variable m_holdChanged;
    std::string m_holdPath;
    bool m_held = false;
    bool m_released = false;
};
} // namespace deskward_testing
