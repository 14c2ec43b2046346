#pragma once

// The module's monitor: the user's cache databases (the registry list of
// Cachery), one root per distinct folder they list, watched through the
// folder-monitor library, and the thread that writes each change into the
// databases, or into the temporary change table while a program of the
// watch list runs.
//
// Guarantees: every change the watcher tells is handled once, in the order
// told: changes and the switches between online and offline go through one
// queue to the monitor thread, so a change told while the databases are
// being released or opened again lands either in them or in the table, never
// in neither or both. The watches stay up across those switches. The replay
// removes each row once it reached the databases; a replay that fails keeps
// the rows it did not replay (the module stays offline and tries again at the
// next step). The first load of a process, and every replay, end with the
// databases brought in line with their trees (what changed while no host ran,
// and what a row names by a path that moved on before the replay).
// Costs: the callback only copies a change into the queue; the monitor
// thread writes runs of queued changes in one transaction per database.

#include "lib/foldermonitor/DeskwardTypes.h"
#include "services/foldermonitor/ChangeHandling.h"
#include "services/foldermonitor/SharedRequests.h"
#include "services/foldermonitor/TempStorekeep.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Sentrybox
{
class CDeskward
{
public:
    // iniPath: the host's INI file (empty: the defaults).
    explicit CDeskward(std::u16string iniPath);
    virtual ~CDeskward();
    CDeskward(const CDeskward&) = delete;
    CDeskward& operator=(const CDeskward&) = delete;

    // The watcher, the table and the thread; false when they cannot be made.
    [[nodiscard]] bool Load();
    // One host step: requests of the shared section, then online or offline.
    void Step();

    bool IsOffline() const { return m_bApplied.load() == kOffline; }
    const std::vector<std::u16string>& WatchList() const { return m_watchList; }
    const std::filesystem::path& TempTablePath() const;
    // Waits until the queue is empty and the thread idle (tests).
    void WaitIdle();
    // A folder a request may name: an existing one below the user's home or
    // a database's root, links and ".." resolved first.
    bool MayWatch(const std::filesystem::path& folder) const;

private:
    enum Mode : int
    {
        kUnknown,
        kOnline,
        kOffline,
    };
    struct Event
    {
        enum Kind
        {
            kChange,
            kGoOnline,
            kGoOffline,
            kWatch,
            kExit,
        } kind = kChange;
        int root = 0;
        std::int32_t code = 0;
        std::u16string path;
        std::u16string oldPath;
    };

    static LONG Callback(void* context, LONG code, LONG, const DirectoryChangeRecord* record, LONG);
    void Post(Event event);
    void ThreadProc();
    void Handle(const Event& event);
    void HandleChange(const Event& event);
    void GoOnline();
    void GoOffline();
    [[nodiscard]] bool Replay();
    void OpenDatabases();
    CDirectoryInfo* EnsureRoot(const std::u16string& rootPath, const std::u16string& extensions);
    CDirectoryInfo* RootById(int id) const;
    bool IsWatchedProgramRunning() const;
    void BeginWrites();
    void EndWrites();

    std::u16string m_iniPath;
    std::u16string m_listKey;
    std::vector<std::u16string> m_watchList;
    std::unique_ptr<CTempStorekeep> m_pTable;
    CSharedRequests m_shared;

    std::mutex m_lock; // roots, databases, table
    std::vector<std::unique_ptr<CDirectoryInfo>> m_roots;
    std::vector<std::unique_ptr<CFileCacheDBInfo>> m_databases;
    int m_nextRootId = 1;
    bool m_bFirstOnline = true;
    bool m_bReplayed = false;
    bool m_bWriting = false;

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Event> m_queue;
    bool m_bBusy = false;
    Event m_lastChange;

    std::atomic<int> m_bApplied{kUnknown};
    int m_nPosted = kUnknown;
    void* m_hWatcher = nullptr;
    std::thread m_thread;
};
} // namespace Sentrybox
