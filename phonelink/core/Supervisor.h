#pragma once

// The core's coordinator: it owns the test-command launcher, routes every
// test command to the DIAG path or the launcher, keeps the list of the
// core's worker threads and stops them at uninitialisation, and turns
// refresh requests into WM_REFRESH_DEVICE_LIST for the core's own window.
//
// Threads stop cooperatively: termination calls each thread's stop
// callback and waits up to [Configuration] Thread_Terminate_Wait ms
// (15000) for it to end. A thread that does not end is left running and
// logged, never killed, so it can never die holding a lock; its owner
// then lets it go (CVYXThreadEnd) instead of joining it.

#include "phonelink/protocols/WRBLauncher.h"
#include "platform/base/mfc_collections.h"
#include "platform/base/mfc_string.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CVYXDeviceSession;
struct VYXInitParams;

// Signalled when a worker thread's body has returned.
class CVYXThreadEnd
{
public:
    void Signal();
    bool Wait(DWORD milliseconds);
    bool HasEnded();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bEnded = false;
};

// Joins a worker that has ended (true); lets go of one that has not, whose
// owner must then keep alive what the worker uses (false).
[[nodiscard]] bool ReleaseWorker(std::thread& thread, const std::shared_ptr<CVYXThreadEnd>& end,
                                 DWORD waitMs);

// Who frees what a worker uses when its owner could not wait for it to
// end: the owner when the thread ended after all, else the thread as its
// last step. A thread let go of no longer reports its end to the
// supervisor, which may be gone by then.
class CVYXThreadHandoff
{
public:
    // The thread's last step: reports the end and signals `end`; true when
    // the owner let go of the thread, which then frees what it used.
    bool ThreadEnds(CVYXThreadEnd& end);
    // The owner's, after its wait ran out: true when the thread will free
    // what it uses, false when it has ended meanwhile.
    bool LetGo();

private:
    std::mutex m_lock;
    bool m_bEnded = false;
    bool m_bLetGo = false;
};

class CVYXSupervisor
{
public:
    using StopCallback = std::function<int()>;

    struct _VYXThreadInfo
    {
        DWORD dwThreadId = 0;
        StopCallback stop;
        std::shared_ptr<CVYXThreadEnd> end;
    };

    virtual ~CVYXSupervisor();

    static CVYXSupervisor* GetInstance();
    [[nodiscard]] static int CreateInstance();
    static int UnInitialize();

    [[nodiscard]] int InitInstance();
    [[nodiscard]] int VYXConfigure(const VYXInitParams* params);
    int RequestVYXThreadTerminate();
    // Every worker thread calls these first and last; `end` is signalled by
    // the thread itself when its body returns.
    void OnThreadEntrance(StopCallback stop, std::shared_ptr<CVYXThreadEnd> end);
    void OnThreadExit();

    [[nodiscard]] int SendCommand(WORD deviceId, int interfaceHandle, const char* commandName,
                                  const BYTE* supportData, int supportLength, BYTE* response,
                                  int* responseLength, DWORD timeout, int routingFlag);
    [[nodiscard]] int SendRawCommand(WORD deviceId, int interfaceHandle, const BYTE* request,
                                     int requestLength, BYTE* response, int* responseLength,
                                     DWORD timeout, int routingFlag);
    [[nodiscard]] int GetWRBTableName(WORD deviceId, CString* name);
    [[nodiscard]] int GetWRBProtocol(WORD deviceId, int* protocol);
    CVYXWRBLauncher* GetWRBLauncher() { return m_pWRBLauncher.get(); }
    [[nodiscard]] int RefreshConnections();
    int RequestRefresh(CVYXDeviceSession* session);
    DWORD GetThreadTerminateWait() const { return m_nThreadTerminateWait; }

private:
    CVYXSupervisor() = default;

    std::unique_ptr<CVYXWRBLauncher> m_pWRBLauncher;
    bool m_bInitialized = false;
    std::atomic<bool> m_bTerminating{false};
    std::mutex m_threadListLock;
    CList<_VYXThreadInfo*> m_threadList;
    DWORD m_nThreadTerminateWait = 15000;
};
