#pragma once

// The main program's client of the PC folder monitor ("Deskward.dll"):
// registers the PC media managers' root folders, queues the changes the
// monitor reports on its thread and applies them one by one on a dispatch
// thread of its own to the media manager of the folder's kind. Removals
// come in bursts, so they are also collected and applied once more as a
// batch two seconds after the last one: a kind with five or more of them
// gets one bulk removal instead. After four seconds without a new change
// of a kind, the main window is told once (TSY_DESKWARD_NOTIFY, wParam the
// kind).
//
// Guarantees: the queue, the batch and the counters are locked; events are
// counted references, so the queue and the batch may share one. Limits:
// the media managers must stay while the monitor runs (the main window
// stops it around rebuilding them).

#include "lib/foldermonitor/Deskward.h"
#include "platform/module/library.h"
#include "platform/msg/messages.h"
#include "platform/msg/types.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CComMediaMgt;

constexpr UINT TSY_DESKWARD_NOTIFY = WM_USER + 7;

// One change as the dispatch thread applies it.
struct DeskwardChange
{
    INT32 lSide = 1;
    INT32 lRootKind = 1000;
    INT32 lKind = -1;
    INT32 lMode = 0; // 0: the change's own kind
    std::u16string strPath;
    std::u16string strOldPath;
};

// The kind of change the media library is told, from the monitor's code
// and whether the path is a folder; -1 for a code it does not know.
INT32 ChangeKindOf(LONG code, bool folder);

class CDeskwardManager
{
public:
    // Made, initialised and started on first use; null (and tried again
    // next time) when the library or its monitor cannot be had.
    static CDeskwardManager* GetInstance();
    // The instance when there is one; never makes it.
    static CDeskwardManager* Existing();
    static void Uninit();

    void SetMainWnd(HWND window);
    void Start();
    void Stop();
    // Registers the roots of a media manager with its filter and kind.
    void AddMonitorFolder(CComMediaMgt* manager);
    void AddPhotoVideoMonitorFolders();
    bool RemoveMonitorFolder(const MonitorInfo* info);
    bool HasPendingChanges();

    static LONG NDeskwardCallback(void* context, LONG code, LONG reserved,
                                  const DirectoryChangeRecord* record, LONG reserved2);

    ~CDeskwardManager();

private:
    CDeskwardManager() = default;
    bool Init();
    void DispatchThreadProc();
    // The result of the media manager's handling; 0 without one.
    INT64 Apply(const DeskwardChange& change, INT32 mode);
    bool ProcessRemovalBatch();
    void PostDueNotifications(); // under the lock

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::deque<std::shared_ptr<DeskwardChange>> m_queue;
    std::vector<std::shared_ptr<DeskwardChange>> m_removals;
    std::array<DWORD, 5> m_changeTicks{};
    DWORD m_lastRemovalTick = 0;
    HMODULE m_hModule = nullptr;
    void* m_pMonitor = nullptr;
    std::thread m_dispatch;
    HWND m_hMainWnd = nullptr;
};
