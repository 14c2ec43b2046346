#pragma once

// One folder monitor of NDeskward_Create: the roots its caller added, one
// CDirectoryInfo per distinct root folder, and the thread that reads their
// changes and checks every three seconds whether each root still exists.
//
// Guarantees: every change reaches the callback on the monitor thread, with
// the lock held, in the order the kernel queued it for its root; the exports
// may be called from any thread. Roots are matched by their exact path, as
// the file system names folders.
// Not guaranteed: changes while stopped are lost (they are read and dropped).
// From the callback, Stop and AddExcludePath work; adding or removing roots,
// Start and destroying the monitor fail at once (logged), since the monitor
// thread is inside the roots they would change.
// Costs: one thread, which waits in poll() while nothing happens; a root's
// presence is checked every three seconds.

#include "lib/foldermonitor/DeskwardTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Deskward
{
class CDirectoryInfo;
class CExcludePath;

class CDeskward
{
public:
    CDeskward(DirectoryChangeCallback pfnCallback, void* pContext);
    virtual ~CDeskward();

    CDeskward(const CDeskward&) = delete;
    CDeskward& operator=(const CDeskward&) = delete;

    // The exclude list and the monitor thread; false when either cannot be made.
    [[nodiscard]] bool Init();
    // Ends the monitor thread and drops the roots; on any thread but the
    // monitor's own. The destructor does it too.
    void Shutdown();

    [[nodiscard]] HRESULT AddMonitorInfo(const MonitorInfo* pInfo);
    [[nodiscard]] HRESULT RemoveMonitorInfo(const MonitorInfo* pInfo);
    [[nodiscard]] HRESULT Start();
    [[nodiscard]] HRESULT Stop();
    [[nodiscard]] HRESULT AddExcludePath(const ExcludePathInfo* pInfo);
    // True inside the callback: the monitor thread holds the lock there.
    bool OnMonitorThread() const;

private:
    void MonitorThreadProc();
    void CheckPresence();
    // Waits until a root has changes, the monitor is woken or the time is up.
    void WaitForChanges(std::vector<int> descriptors, int timeoutMs) const;
    void Wake() const;
    // The lock, unless the monitor thread (in a callback) holds it already.
    std::unique_lock<std::mutex> LockUnlessInCallback() const;
    // Refuses a call that would change the roots the callback runs in.
    bool RefusedInCallback(const WCHAR* exportName) const;
    CDirectoryInfo* FindRoot(const std::u16string& rootPath) const;
    // The record's root path with its final separator; nullopt (logged)
    // when the field holds no terminated path or the path does not fit.
    static std::optional<std::u16string> RootPathOf(const MonitorInfo& info);

    std::atomic<bool> m_bExitRequest{false};
    mutable std::mutex m_csLock;
    std::vector<std::unique_ptr<CDirectoryInfo>> m_listRoots;
    bool m_bInitialised = false;
    bool m_bShutDown = false;
    std::thread m_hMonitorThread;
    DirectoryChangeCallback m_pfnCallback = nullptr;
    void* m_pContext = nullptr;
    std::unique_ptr<CExcludePath> m_pExcludePath;
    int m_hWake = -1;
};
} // namespace Deskward
