/*
 * Runs the session's state machine: picks each state's dialog, carries out transitions and gives
 * worker states their threads. Messages and transitions share one recursive lock, so a state's
 * action can change the state again on the same thread. A worker state needs EnterWorker before
 * StartWorker; WaitForWorker marks the run abandoned, and the worker's closing WorkerTransition
 * then does nothing. The dialog host, timings, summary and run list have locks of their own, so
 * progress can reach the screen while a transition holds the main lock.
 */
#include "update/engine/UpgradeStateMachine.h"

#include "platform/fs/folder_tree.h"
#include "platform/sync/thread.h"
#include "update/dialogs/FWLDialogManager.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/UpgradeStates.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace Firmlift
{
namespace
{
// Points to the machine constructed last; that machine's destructor sets it back to null.
CUpgradeStateMachine* g_pInstance = nullptr;

std::mutex g_factoryLock;
DialogHostFactory g_factory;
} // namespace

// ---- dialog keys and hosts -------------------------------------------------

int GetDialogKey(int stateId)
{
    // States 1 and 2 share a dialog, as do 7 to 9. Ids without a case, such as 0 and 14, give
    // enumDialog_None.
    switch (stateId)
    {
    case 1:
    case 2:
        return enumDialog_CheckForUpdate;
    case 3:
    {
        // A test id from 1 to 21 replaces the usual dialog: 5 is returned as 5, while 0 or 22
        // gives enumDialog_UpdateAvailable.
        const int test = GetTestDialogID();
        return test >= 1 && test <= 21 ? test : enumDialog_UpdateAvailable;
    }
    case 4:
        return enumDialog_DeviceCheck;
    case 5:
        return enumDialog_DownloadFile;
    case 6:
        return enumDialog_UploadFile;
    case 7:
    case 8:
    case 9:
        return enumDialog_UpdateDevice;
    case 10:
        return enumDialog_UpdateSuccessful;
    case 11:
        return enumDialog_DeviceDisconnected;
    case 12:
        return enumDialog_UpdateNotAvailable;
    case 13:
        return enumDialog_InternetLost;
    case 15:
        return enumDialog_BatteryLow;
    case 16:
        return enumDialog_UpdateFailed;
    case 17:
        return enumDialog_UpdateCancelled;
    case 18:
        return enumDialog_OTAInProgress;
    case 19:
        return enumDialog_ServerDown;
    case 20:
        return enumDialog_DownloadFailed;
    case 21:
        return enumDialog_PCSpaceLow;
    case 22:
        return enumDialog_CallInProgress;
    case 23:
        return enumDialog_LiveUpdateRequired;
    case 10011:
        return enumDialog_DifferentDevice;
    case 10013:
        return enumDialog_InternetConnecting;
    default:
        return enumDialog_None;
    }
}

void SetDialogHostFactory(DialogHostFactory factory)
{
    std::lock_guard guard(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<IFWLDialogHost> CreateDialogHost(void* parent)
{
    // The factory is copied under the lock but called outside it, so a factory that itself calls
    // SetDialogHostFactory does not deadlock.
    DialogHostFactory factory;
    {
        std::lock_guard guard(g_factoryLock);
        factory = g_factory;
    }
    if (factory)
    {
        return factory(parent);
    }
    return CreateFWLDialogManager(parent);
}

// ---- files of the package folder -------------------------------------------

void CleanUpFirmwaresFolder(const std::filesystem::path& folder, bool matrixOnly)
{
    // With the error code, a folder that cannot be opened yields an empty iteration instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        // Subfolders stay in both modes; only entries directly in the folder are deleted.
        if (entry.is_directory(error))
        {
            continue;
        }
        if (matrixOnly && entry.path().extension() != ".wpx")
        {
            continue;
        }
        if (!std::filesystem::remove(entry.path(), error))
        {
            FWL_ERROR("UtilityOS::CleanUpFirmwaresFolder")
                << "Fail to delete the file: " << entry.path().string();
        }
    }
}

bool RemoveLocalFile(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
    {
        return true;
    }
    if (!std::filesystem::remove(path, error))
    {
        FWL_ERROR("UtilityOS::RemoveLocalFile") << "File " << path.string() << " cannot be removed";
        return false;
    }
    return true;
}

// ---- runs and states -------------------------------------------------------

WorkerRun::~WorkerRun()
{
    // The worker's thread shares ownership of the run, so the event stays open until the worker
    // has signalled it, even if the state gave up waiting.
    if (done)
    {
        platform::sync::CloseHandle(done);
    }
}

void CState::Screen()
{
    m_machine.RefreshUI(m_nId);
}

void CState::Start(int id)
{
    // When the machine is already in this state the change does nothing, but the start message is
    // still delivered.
    m_machine.ChangeState(id);
    m_machine.HandleMessage(UPGRADE_MSG_START);
}

void CState::End()
{
    // The machine is back in its initial state before the host is told to close.
    m_machine.ChangeState(UpgradeStateInit);
    m_machine.CloseSession();
}

void CState::Back()
{
    // Without a previous state nothing changes, and the start message goes to the current state
    // again.
    m_machine.ReturnToPreviousState();
    m_machine.HandleMessage(UPGRADE_MSG_START);
}

// Both events are manual-reset and start unsignalled. They stay set once signalled, so Cancelled
// and Removed can poll them repeatedly without using them up.
CWorkerState::CWorkerState(CUpgradeStateMachine& machine, int id, int defaultCode,
                           const char* className, std::map<int, const char*> texts)
    : CState(machine, id), m_nResult(defaultCode), m_nDefault(defaultCode), m_pszClass(className),
      m_texts(std::move(texts)), m_hCancel(platform::sync::CreateEvent(TRUE, FALSE)),
      m_hRemoved(platform::sync::CreateEvent(TRUE, FALSE))
{
}

CWorkerState::~CWorkerState()
{
    platform::sync::CloseHandle(m_hCancel);
    platform::sync::CloseHandle(m_hRemoved);
}

DWORD CWorkerState::ExitWaitMs()
{
    return m_machine.Timings().workerExitWaitMs;
}

void CWorkerState::EnterWorker()
{
    // Clears what the last visit left behind: a manual-reset event still set would make the new
    // worker look cancelled at once. The default code stands until a worker stores its own.
    m_nResult = m_nDefault;
    m_run.reset();
    platform::sync::ResetEvent(m_hCancel);
    platform::sync::ResetEvent(m_hRemoved);
}

const char* CWorkerState::Text(int code) const
{
    const auto found = m_texts.find(code);
    // Unknown codes give an empty string rather than null, so the result can go straight into the
    // log and the summary.
    return found == m_texts.end() ? "" : found->second;
}

bool CWorkerState::Cancelled() const
{
    return platform::sync::WaitForSingleObject(m_hCancel, 0) == WAIT_OBJECT_0;
}

bool CWorkerState::Removed() const
{
    return platform::sync::WaitForSingleObject(m_hRemoved, 0) == WAIT_OBJECT_0;
}

bool CWorkerState::RemovalWait()
{
    // Blocks the caller for up to removalWaitMs, 10 seconds by default, and returns as soon as the
    // removal is signalled.
    return platform::sync::WaitForSingleObject(m_hRemoved, m_machine.Timings().removalWaitMs) ==
           WAIT_OBJECT_0;
}

void CWorkerState::Abort(bool cancelEvent, bool agent, bool web)
{
    // The event is set before the connections are closed, so a worker whose request ends through
    // the closing can already tell an abort from a real failure.
    platform::sync::SetEvent(cancelEvent ? m_hCancel : m_hRemoved);
    if (agent)
    {
        m_machine.Agent().CloseRequest();
    }
    if (web)
    {
        m_machine.Web().CloseHandles();
    }
}

void CWorkerState::StartWorker()
{
    auto run = std::make_shared<WorkerRun>();
    run->done = platform::sync::CreateEvent(TRUE, FALSE);
    // The run is stored and registered before the thread exists, so a state left right away can
    // already find it, abandon it and wait for it.
    m_run = run;
    m_machine.AddRun(run);
    try
    {
        std::thread worker(
            [this, run]
            {
                // Lets WaitForWorker recognise a call that comes from the worker itself.
                run->thread = std::this_thread::get_id();
                try
                {
                    DoWork(run);
                    // A negative next state leaves the machine where it is; the thread then just
                    // ends.
                    const int next = NextState(m_nResult);
                    if (next >= 0)
                    {
                        m_machine.WorkerTransition(run, next);
                    }
                }
                catch (const std::exception& error)
                {
                    m_machine.WorkerTransition(run, FailureState());
                    FWL_ERROR(m_pszClass) << ExceptionText() << " " << error.what();
                }
                // Signalled only after the transition, so whoever waits for the run also waits out
                // its last step.
                platform::sync::SetEvent(run->done);
            });
        worker.detach();
    }
    catch (const std::system_error&)
    {
        // No thread will signal this run, so the event is set here; otherwise the state's exit
        // could wait out its full timeout during the move to the failure state.
        m_nResult = ThreadFailureCode();
        platform::sync::SetEvent(run->done);
        Start(FailureState());
    }
}

bool CWorkerState::WaitForWorker(DWORD ms)
{
    // A worker that changes the state runs the exit action on its own thread. Waiting there would
    // block until the timeout, as done is signalled only after the transition.
    if (!m_run || m_run->thread == std::this_thread::get_id())
    {
        return true;
    }
    // Must come before the wait: the caller may hold the machine's lock, and a worker polling for
    // that lock gives up only when it sees this flag.
    m_run->abandoned = true;
    if (platform::sync::WaitForSingleObject(m_run->done, ms) != WAIT_OBJECT_0)
    {
        FWL_ERROR(m_pszClass) << "Worker thread can't exit";
        return false;
    }
    return true;
}

void CWorkerState::LeaveWorker(bool addToSummary)
{
    // Read once, so the log and the summary show the same code even if a worker that did not end
    // in time stores another.
    const int code = m_nResult;
    if (code != 0)
    {
        FWL_ERROR(m_pszClass) << Text(code);
        if (addToSummary)
        {
            m_machine.AppendSummary(Text(code));
        }
    }
}

std::vector<std::unique_ptr<CState>> CreateStates(CUpgradeStateMachine& machine)
{
    std::vector<std::unique_ptr<CState>> states;
    AddNoticeStates(machine, states);
    AddCheckingStates(machine, states);
    AddUpdateStates(machine, states);
    // State() uses the id as an index into this list, so the ids must run from 0 without gaps or
    // duplicates.
    std::sort(states.begin(), states.end(),
              [](const auto& a, const auto& b) { return a->Id() < b->Id(); });
    return states;
}

// ---- the machine -----------------------------------------------------------

CUpgradeStateMachine::CUpgradeStateMachine() : m_server(m_web)
{
    g_pInstance = this;
    m_states = CreateStates(*this);
    // The first state becomes current without its entry action being run.
    m_pCurrent = m_states.empty() ? nullptr : m_states.front().get();
    PrepareFolders();
    m_agent.SetDeviceRecord(&m_device);
    // Progress from the agent and the web client takes only the host lock, so it does not wait for
    // a transition in progress.
    m_agent.SetProgressSink([this](int percent, const std::string& total, const std::string& done,
                                   int mb) { RefreshProgressBar(percent, total, done, mb); });
    m_web.SetProgressSink([this](int percent, const std::string& total, const std::string& done,
                                 int mb) { RefreshProgressBar(percent, total, done, mb); });
    ResetSession();
}

void CUpgradeStateMachine::PrepareFolders()
{
    std::lock_guard guard(m_lock);
    m_dataFolder = Firmlift::DataFolder();
    m_packageFolder = m_dataFolder / "Firmwares";
    m_serverLogFolder = m_dataFolder / "ServerLog";
    platform::fs::EnsureFolderTree(m_packageFolder);
    platform::fs::EnsureFolderTree(m_serverLogFolder);
    m_log.SetFolder(m_serverLogFolder);
    m_server.SetDataFolder(m_dataFolder);
}

CUpgradeStateMachine::~CUpgradeStateMachine()
{
    // Workers use their states through a plain pointer, so the wait comes before the states are
    // destroyed.
    WaitForWorkers(m_timings.workerExitWaitMs);
    m_states.clear();
    if (g_pInstance == this)
    {
        g_pInstance = nullptr;
    }
}

CUpgradeStateMachine* CUpgradeStateMachine::GetInstance()
{
    return g_pInstance;
}

CState* CUpgradeStateMachine::State(int id)
{
    // Ids outside the list give null, which ChangeState takes as a request to ignore.
    return id >= 0 && static_cast<std::size_t>(id) < m_states.size()
               ? m_states[static_cast<std::size_t>(id)].get()
               : nullptr;
}

void CUpgradeStateMachine::HandleMessage(int message)
{
    std::lock_guard guard(m_lock);
    if (m_pCurrent)
    {
        m_pCurrent->HandleMessage(message);
    }
}

void CUpgradeStateMachine::ChangeState(int id)
{
    std::lock_guard guard(m_lock);
    // Asking for the current state runs neither its exit nor its entry action and keeps the
    // previous state as it was.
    if (m_pCurrent && m_pCurrent->Id() == id)
    {
        return;
    }
    CState* next = State(id);
    if (!next)
    {
        return;
    }
    // Set before the exit action, so both actions see the state being left as the previous one.
    // The current state is replaced only after the exit has finished.
    m_pPrevious = m_pCurrent;
    if (m_pCurrent)
    {
        m_pCurrent->ExitAction();
    }
    m_pCurrent = next;
    m_pCurrent->EntryAction();
}

void CUpgradeStateMachine::ReturnToPreviousState()
{
    std::lock_guard guard(m_lock);
    if (!m_pPrevious)
    {
        return;
    }
    // The two states swap places. If state 15 was entered from 5, this makes 5 current and 15
    // previous, and a second call leads back to 15.
    CState* back = m_pPrevious;
    m_pPrevious = m_pCurrent;
    if (m_pCurrent)
    {
        m_pCurrent->ExitAction();
    }
    m_pCurrent = back;
    m_pCurrent->EntryAction();
}

bool CUpgradeStateMachine::LockForRun(const std::shared_ptr<WorkerRun>& run)
{
    // The thread that leaves the worker's state holds the lock while it
    // waits for the worker: a worker that was left gives up at once. A poll
    // rather than a timed wait: the timed wait's clock-based lock is one that
    // ThreadSanitizer cannot see taken.
    while (!m_lock.try_lock())
    {
        if (run->abandoned)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The run may have been abandoned between the last poll and taking the lock, so the flag is
    // checked again now that no other thread can be in a transition.
    if (run->abandoned)
    {
        m_lock.unlock();
        return false;
    }
    return true;
}

bool CUpgradeStateMachine::WorkerTransition(const std::shared_ptr<WorkerRun>& run, int id)
{
    if (!LockForRun(run))
    {
        return false;
    }
    // LockForRun has already taken the lock; the guard only releases it. It is held across the
    // change and the start message, so no other thread's event gets in between.
    std::lock_guard guard(m_lock, std::adopt_lock);
    // The state's exit on this thread skips the wait for its worker.
    if (id == kReturnToPrevious)
    {
        ReturnToPreviousState();
    }
    else if (id != kStartAgain)
    {
        ChangeState(id);
    }
    // Also sent for kStartAgain, where it is the whole step: the current state starts over without
    // exit or entry.
    HandleMessage(UPGRADE_MSG_START);
    return true;
}

void CUpgradeStateMachine::ResetSession()
{
    std::lock_guard guard(m_lock);
    // Only the history and the session's data are cleared. The current state, the dialog host and
    // the timings stay.
    m_pPrevious = nullptr;
    m_bUserAccepted = false;
    m_bResultReported = false;
    {
        std::lock_guard summary(m_summaryLock);
        m_summary.clear();
    }
    m_device.Reset();
    m_server.Reset();
    m_matrix.Reset();
    m_upgrade.Reset();
    m_log.Reset();
    m_agent.Reset();
    m_web.Clear();
}

int CUpgradeStateMachine::CurrentStateId()
{
    std::lock_guard guard(m_lock);
    return m_pCurrent ? m_pCurrent->Id() : 0;
}

int CUpgradeStateMachine::PreviousStateId()
{
    std::lock_guard guard(m_lock);
    return m_pPrevious ? m_pPrevious->Id() : 0;
}

void CUpgradeStateMachine::SetDialogHost(IFWLDialogHost* host)
{
    // Waits for a host call in progress, so once this returns the former host gets no further
    // calls from the machine.
    std::lock_guard guard(m_hostLock);
    m_pHost = host;
}

void CUpgradeStateMachine::RefreshUI(int stateId)
{
    // The lock is held during the host's call and is not recursive: the host must not call
    // SetDialogHost, RefreshUI, RefreshProgressBar or CloseSession from inside it on the same
    // thread.
    std::lock_guard guard(m_hostLock);
    if (m_pHost)
    {
        m_pHost->RefreshUI(stateId);
    }
}

void CUpgradeStateMachine::RefreshProgressBar(int percent, const std::string& total,
                                              const std::string& done, int mb)
{
    std::lock_guard guard(m_hostLock);
    if (m_pHost)
    {
        m_pHost->RefreshProgressBar(UpgradeProgress{percent, total, done, mb});
    }
}

void CUpgradeStateMachine::CloseSession()
{
    std::lock_guard guard(m_hostLock);
    if (m_pHost)
    {
        m_pHost->Close();
    }
}

void CUpgradeStateMachine::SetTimings(const SessionTimings& timings)
{
    std::lock_guard guard(m_timingLock);
    m_timings = timings;
    // The agent keeps its own retry pause, so a new value has to be handed on here.
    m_agent.SetRetryPauseMs(timings.retryPauseMs);
}

SessionTimings CUpgradeStateMachine::Timings()
{
    std::lock_guard guard(m_timingLock);
    return m_timings;
}

void CUpgradeStateMachine::AddRun(const std::shared_ptr<WorkerRun>& run)
{
    std::lock_guard guard(m_runsLock);
    // Drops the entries of runs that no longer exist, so the list does not grow with every worker
    // started. Weak pointers keep it from holding finished runs alive.
    m_runs.erase(std::remove_if(m_runs.begin(), m_runs.end(),
                                [](const std::weak_ptr<WorkerRun>& r) { return r.expired(); }),
                 m_runs.end());
    m_runs.push_back(run);
}

void CUpgradeStateMachine::WaitForWorkers(DWORD ms)
{
    // Strong references keep each event open during the wait, and waiting outside the lock leaves
    // AddRun free to proceed.
    std::vector<std::shared_ptr<WorkerRun>> runs;
    {
        std::lock_guard guard(m_runsLock);
        for (const auto& weak : m_runs)
        {
            if (auto run = weak.lock())
            {
                runs.push_back(run);
            }
        }
    }
    for (const auto& run : runs)
    {
        run->abandoned = true;
        if (run->thread != std::this_thread::get_id())
        {
            // The time applies to each run in turn: two workers that do not end, at 60000 ms, take
            // up to 120 seconds.
            platform::sync::WaitForSingleObject(run->done, ms);
        }
    }
}

// Uses the first package file only; an empty list gives an empty string, which callers must
// handle.
std::string CUpgradeStateMachine::PackagePath()
{
    // Only a plain name stays inside the package folder; no path is made of another.
    return m_upgrade.packageFiles.empty() ||
                   !CFWLQNLHandler::IsPlainFileName(m_upgrade.packageFiles.front())
               ? std::string()
               : (m_packageFolder / m_upgrade.packageFiles.front()).string();
}

void CUpgradeStateMachine::AppendSummary(const std::string& text)
{
    std::lock_guard guard(m_summaryLock);
    // Texts are joined without a separator, so any spacing must be part of the text passed in.
    m_summary += text;
}

std::string CUpgradeStateMachine::Summary()
{
    std::lock_guard guard(m_summaryLock);
    return m_summary;
}
} // namespace Firmlift
