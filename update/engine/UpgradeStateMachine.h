#pragma once

// One interactive update session for one phone: the machine of 24 states,
// the session's data and the clients of the phone's agent and of the
// update server. Three kinds of callers send it events: the dialogs (the
// user's answers, on the host's thread), the device exports (the phone's
// arrival and removal, on their callers' threads) and the states' workers
// (the end of their work). One lock keeps their calls apart: a transition
// is whole as every caller sees it. A worker's last step changes the state
// only while its own run is still the current one: a worker that a cancel
// or a time-out left behind cannot move the machine or touch the session
// that came after.

#include "platform/base/wintypes.h"
#include "update/engine/DialogHost.h"
#include "update/engine/FWLMatrixHandler.h"
#include "update/engine/FWLQNLHandler.h"
#include "update/engine/FWLVRKHandler.h"
#include "update/engine/ServerLog.h"
#include "update/engine/UpgradeDeviceInfo.h"
#include "update/engine/UpgradeInfo.h"
#include "update/engine/UtilityInetWeb.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Firmlift
{
enum UpgradeStateId
{
    UpgradeStateInit = 0,
    UpgradeStateReadCurrentDeviceInfo,
    UpgradeStateCheckForUpdate,
    UpgradeStateUpdateAvailable,
    UpgradeStateDeviceCheck,
    UpgradeStateDownloadFile,
    UpgradeStateUploadFile,
    UpgradeStateUpdateDevice,
    UpgradeStateDeviceRestarting,
    UpgradeStateGetUpdateResult,
    UpgradeStateUpdateSuccessful,
    UpgradeStateDeviceDisconnected,
    UpgradeStateUpdateNotAvailable,
    UpgradeStateNoInternet,
    UpgradeStateMemoryLow,
    UpgradeStateBatteryLow,
    UpgradeStateUpgradeFailed,
    UpgradeStateUpdateCancelled,
    UpgradeStateOTAInProgress,
    UpgradeStateServerDown,
    UpgradeStateDownloadFailed,
    UpgradeStatePCDiskSpaceLow,
    UpgradeStateUserInCall,
    UpgradeStateLiveUpdateRequired,
    UpgradeStateCount
};

enum UpgradeMessage
{
    UPGRADE_MSG_START = 0,
    UPGRADE_MSG_DEVICE_ARRIVED = 1,
    UPGRADE_MSG_DEVICE_REMOVED = 2,
    UPGRADE_MSG_OTHER_DEVICE = 3,
    UPGRADE_MSG_USER_OK = 4,
    UPGRADE_MSG_USER_CANCEL = 5,
};

class CUpgradeStateMachine;

// One run of a worker state: from its start to the end of its thread.
struct WorkerRun
{
    std::atomic<bool> abandoned{false};
    HANDLE done = nullptr;
    std::atomic<std::thread::id> thread{};
    ~WorkerRun();
};

class CState
{
public:
    CState(CUpgradeStateMachine& machine, int id) : m_machine(machine), m_nId(id) {}
    virtual ~CState() = default;
    virtual void HandleMessage(int message) = 0;
    virtual void EntryAction() {}
    virtual void ExitAction() {}
    int Id() const { return m_nId; }

protected:
    void Screen();
    void Start(int id);
    void End();
    void Back();
    CUpgradeStateMachine& M() { return m_machine; }

    CUpgradeStateMachine& m_machine;
    const int m_nId;
};

// The waits of the session; tests shorten them.
struct SessionTimings
{
    DWORD removalWaitMs = 10000;
    DWORD reconnectWaitMs = 1800000;
    DWORD retryPauseMs = 2000; // between two pings or result queries
    DWORD internetRetryPauseMs = 1000;
    DWORD checkExitWaitMs = 5000;
    DWORD workerExitWaitMs = 60000;
    DWORD kickOffDelayMs = 100;
};

class CUpgradeStateMachine
{
public:
    CUpgradeStateMachine();
    ~CUpgradeStateMachine();
    CUpgradeStateMachine(const CUpgradeStateMachine&) = delete;
    CUpgradeStateMachine& operator=(const CUpgradeStateMachine&) = delete;

    static CUpgradeStateMachine* GetInstance();

    void HandleMessage(int message);
    void ChangeState(int id);
    void ReturnToPreviousState();
    void ResetSession();
    // The data folder and its package and server-log folders, made where
    // missing; at construction and again as each session starts.
    void PrepareFolders();
    int CurrentStateId();
    int PreviousStateId();

    // A worker's last step: changes to `id` and starts it, only while the
    // worker's run is still the current state's. False when it was left.
    bool WorkerTransition(const std::shared_ptr<WorkerRun>& run, int id);
    // Takes the machine's lock for a worker that still runs for its state;
    // false (and no lock) once the run was left.
    [[nodiscard]] bool LockForRun(const std::shared_ptr<WorkerRun>& run);
    // What a worker's last step may ask besides a state id.
    static constexpr int kReturnToPrevious = 1000;
    static constexpr int kStartAgain = 1001;

    // The session's dialog host, while a session runs.
    void SetDialogHost(IFWLDialogHost* host);
    void RefreshUI(int stateId);
    void RefreshProgressBar(int percent, const std::string& total, const std::string& done, int mb);
    void CloseSession();

    void SetTimings(const SessionTimings& timings);
    SessionTimings Timings();

    // Waits (up to the time given) for every worker to end; at unload.
    void WaitForWorkers(DWORD ms);
    void AddRun(const std::shared_ptr<WorkerRun>& run);

    UpgradeDeviceInfo& DeviceInfo() { return m_device; }
    CFWLVRKHandler& Agent() { return m_agent; }
    CFWLQNLHandler& Server() { return m_server; }
    CFWLMatrixHandler& Matrix() { return m_matrix; }
    UpgradeInfo& Upgrade() { return m_upgrade; }
    CServerLog& Log() { return m_log; }
    UtilityInetWeb& Web() { return m_web; }
    const std::filesystem::path& DataFolder() const { return m_dataFolder; }
    const std::filesystem::path& PackageFolder() const { return m_packageFolder; }
    const std::filesystem::path& ServerLogFolder() const { return m_serverLogFolder; }
    std::string PackagePath();

    void AppendSummary(const std::string& text);
    std::string Summary();
    std::atomic<bool>& UserAccepted() { return m_bUserAccepted; }
    std::atomic<bool>& ResultReported() { return m_bResultReported; }

    std::recursive_mutex& Lock() { return m_lock; }

private:
    CState* State(int id);

    std::recursive_mutex m_lock;
    UpgradeDeviceInfo m_device;
    CFWLVRKHandler m_agent;
    UtilityInetWeb m_web;
    CFWLQNLHandler m_server;
    CFWLMatrixHandler m_matrix;
    UpgradeInfo m_upgrade;
    std::mutex m_summaryLock;
    std::string m_summary;
    CServerLog m_log;
    std::filesystem::path m_dataFolder;
    std::filesystem::path m_packageFolder;
    std::filesystem::path m_serverLogFolder;
    CState* m_pCurrent = nullptr;
    CState* m_pPrevious = nullptr;
    std::vector<std::unique_ptr<CState>> m_states;
    std::atomic<bool> m_bUserAccepted{false};
    std::atomic<bool> m_bResultReported{false};

    std::mutex m_hostLock;
    IFWLDialogHost* m_pHost = nullptr;
    std::mutex m_timingLock;
    SessionTimings m_timings;
    std::mutex m_runsLock;
    std::vector<std::weak_ptr<WorkerRun>> m_runs;
};

// Deletes the matrix files (matrixOnly) or every file of the folder.
void CleanUpFirmwaresFolder(const std::filesystem::path& folder, bool matrixOnly);
// True when there is no file at the path afterwards.
[[nodiscard]] bool RemoveLocalFile(const std::filesystem::path& path);
} // namespace Firmlift
