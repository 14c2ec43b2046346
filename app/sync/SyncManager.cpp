/*
 * Runs a sync's queued tasks in order on one worker thread, making their engines from a
 * process-wide table of factories. Start claims the phone's lock file and launches the worker,
 * which takes the first task not yet done, runs it, gathers its results and drops its engine
 * before looking again. Cancel sets a flag that the worker tests between tasks and between Init
 * and Start, and passes the cancel on to the current engine. When the queue ends, the worker sets
 * the final state, releases the phone and then notifies the owner.
 */
#include "app/sync/SyncManager.h"

#include "app/sync/MultiMediaSyncEngine.h"
#include "app/sync/SyncUtils.h"
#include "platform/fs/known_folders.h"

#include <array>
#include <chrono>
#include <new>
#include <optional>
#include <string>

namespace
{
constexpr auto kTaskPause = std::chrono::milliseconds(1000);
constexpr auto kStartPause = std::chrono::milliseconds(10);

std::shared_ptr<CBaseSyncEngine> MakeMediaEngine(const SyncTask&, SyncCallback callback,
                                                 std::uintptr_t userData)
{
    return std::make_shared<CMultiMediaSyncEngine>(callback, userData);
}

std::mutex g_factoryLock;
// Indexed by task type: slot 0 is unused because types start at 1, slot 1 holds the media maker,
// and slots 2 to 5 stay null until a factory is set.
std::array<SyncEngineFactory, 6> g_factories = {nullptr, &MakeMediaEngine};

std::mutex g_phoneSourceLock;
std::function<std::u16string()> g_phoneSource;

// The lock file of a phone in the user's runtime folder, named by its
// serial number's characters that are safe in a file name (the others as
// their code).
std::optional<std::filesystem::path> PhoneLockFile(const std::u16string& phone)
{
    std::optional<std::filesystem::path> folder =
        platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
    if (!folder)
    {
        return std::nullopt;
    }
    std::string name = "sync-";
    for (char16_t c : phone)
    {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        {
            name += static_cast<char>(c);
        }
        else
        {
            // The code is written in decimal: '-' is 45, so the serial "A-7" gives
            // "sync-A_457.lock".
            name += "_" + std::to_string(static_cast<unsigned>(c));
        }
    }
    return *folder / (name + ".lock");
}
} // namespace

void SetSyncPhoneSource(std::function<std::u16string()> source)
{
    std::lock_guard guard(g_phoneSourceLock);
    g_phoneSource = std::move(source);
}

SyncEngineFactory SetSyncEngineFactory(std::int32_t type, SyncEngineFactory factory)
{
    if (type < 1 || type >= static_cast<std::int32_t>(g_factories.size()))
    {
        return nullptr;
    }
    std::lock_guard guard(g_factoryLock);
    SyncEngineFactory previous = g_factories[type];
    g_factories[type] = factory;
    return previous;
}

CSyncManager::CSyncManager() = default;

CSyncManager::~CSyncManager()
{
    // Joining does not cancel, so without a Cancel the wait lasts until the queue has run out. The
    // manager must not be destroyed from a callback on the worker, which would then join itself.
    if (m_worker.joinable())
    {
        m_worker.join();
    }
}

void CSyncManager::SetCallback(SyncCallback callback, std::uintptr_t userData)
{
    m_pfnCallback = callback;
    m_ulUserData = userData;
}

bool CSyncManager::AddTask(const SyncTask* task)
{
    if (task == nullptr)
    {
        return false;
    }
    std::lock_guard guard(m_lock);
    try
    {
        // Held by pointer, so a task keeps its address when the vector grows; the worker uses that
        // address outside the lock.
        auto copy =
            std::make_unique<SyncTask>(SyncTask{task->lType, task->lParam1, task->lParam2, false});
        m_tasks.push_back(std::move(copy));
    }
    catch (const std::bad_alloc&)
    {
        SyncMgtError(u"CSyncManager::AddTask: no memory for a task of type %d", task->lType);
        return false;
    }
    return true;
}

bool CSyncManager::Start()
{
    SyncMgtInfo(u"CSyncManager::Start");
    std::unique_lock lock(m_lock);
    if (m_tasks.empty())
    {
        return false;
    }
    std::u16string phone;
    {
        std::lock_guard guard(g_phoneSourceLock);
        // The source runs under both this lock and the manager's, so it must not call
        // SetSyncPhoneSource, whose mutex is not recursive. An empty serial skips the lock file
        // altogether.
        phone = g_phoneSource ? g_phoneSource() : std::u16string();
    }
    if (!phone.empty() && !m_pPhoneLock)
    {
        // Two syncs of one phone would each copy what the other just copied.
        const std::optional<std::filesystem::path> file = PhoneLockFile(phone);
        auto held = file ? std::make_unique<platform::sync::CFileLock>(
                               *file, platform::sync::CFileLock::Mode::Exclusive, false,
                               platform::sync::CFileLock::Wait::No)
                         : nullptr;
        if (!held || !held->IsHeld())
        {
            SyncMgtError(u"CSyncManager::Start: another sync of this phone is running");
            return false;
        }
        m_pPhoneLock = std::move(held);
    }
    m_lState = enumSyncState_Running;
    if (!m_worker.joinable())
    {
        try
        {
            m_worker = std::thread([this] { Worker(); });
        }
        catch (const std::system_error&)
        {
            m_lState = enumSyncState_Idle;
            m_pPhoneLock.reset();
            SyncMgtError(u"CSyncManager::Start: the sync thread does not start");
            return false;
        }
    }
    lock.unlock();
    std::this_thread::sleep_for(kStartPause);
    return true;
}

bool CSyncManager::Cancel()
{
    SyncMgtInfo(u"CSyncManager::Cancel");
    std::shared_ptr<CBaseSyncEngine> engine;
    {
        std::lock_guard guard(m_lock);
        // Set even with no engine current, so a cancel between tasks returns false and yet stops
        // the queue.
        m_bCancel = true;
        if (!m_pCurrentEngine)
        {
            return false;
        }
        m_lState = enumSyncState_Cancelling;
        engine = m_pCurrentEngine;
    }
    // Outside the lock: the engine may wait for threads that are calling the
    // owner, who takes the lock to read the figures. Our reference keeps it
    // alive should the worker drop it meanwhile.
    return engine->Cancel();
}

std::int32_t CSyncManager::GetDoneCount()
{
    std::lock_guard guard(m_lock);
    // The lock keeps the worker from dropping the engine between the test and the call; being
    // recursive, it also lets an owner already holding GetLock call in.
    return m_pCurrentEngine ? m_pCurrentEngine->GetDoneCount() : 0;
}

std::int32_t CSyncManager::GetTotalCount()
{
    std::lock_guard guard(m_lock);
    return m_pCurrentEngine ? m_pCurrentEngine->GetTotalCount() : 0;
}

double CSyncManager::GetRemainingTime()
{
    std::lock_guard guard(m_lock);
    return m_pCurrentEngine ? m_pCurrentEngine->GetRemainingTime() : 0.0;
}

std::int32_t CSyncManager::GetState()
{
    std::lock_guard guard(m_lock);
    return m_lState;
}

std::int32_t CSyncManager::GetCurrentTaskType()
{
    std::lock_guard guard(m_lock);
    return m_lCurrentTaskType;
}

std::int32_t CSyncManager::GetResultCode()
{
    std::lock_guard guard(m_lock);
    return m_lResultCode;
}

void CSyncManager::Notify(std::int32_t code)
{
    if (m_pfnCallback != nullptr)
    {
        m_pfnCallback(m_ulUserData, code, 0, 0);
    }
}

std::shared_ptr<CBaseSyncEngine> CSyncManager::CreateEngine(const SyncTask* task)
{
    if (task == nullptr || task->lType < 1 ||
        task->lType >= static_cast<std::int32_t>(g_factories.size()))
    {
        return nullptr;
    }
    SyncEngineFactory factory = nullptr;
    {
        std::lock_guard guard(g_factoryLock);
        factory = g_factories[task->lType];
    }
    if (factory == nullptr)
    {
        return nullptr;
    }
    try
    {
        // A factory may throw only bad_alloc: anything else would leave the worker's thread
        // function and end the process.
        return factory(*task, m_pfnCallback, m_ulUserData);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

SyncTask* CSyncManager::NextTask(bool modeSwitchOnly)
{
    std::lock_guard guard(m_lock);
    for (const auto& task : m_tasks)
    {
        // The done flag alone moves the queue on, so RunTask has to set it whether or not an
        // engine was made, or the worker would fetch the same task forever.
        if (!task->bDone && (!modeSwitchOnly || task->lType == enumSyncTask_ModeSwitch))
        {
            return task.get();
        }
    }
    return nullptr;
}

std::shared_ptr<CBaseSyncEngine> CSyncManager::RunTask(SyncTask* task, bool ignoreCancel)
{
    std::shared_ptr<CBaseSyncEngine> engine;
    {
        std::lock_guard guard(m_lock);
        m_lCurrentTaskType = task->lType;
    }
    engine = CreateEngine(task);
    if (!engine)
    {
        // Marked run, so the queue goes on; the owner only waits for code 9.
        SyncMgtError(u"CSyncManager: no engine for a task of type %d", task->lType);
        std::lock_guard guard(m_lock);
        task->bDone = true;
        return nullptr;
    }
    {
        std::lock_guard guard(m_lock);
        m_pCurrentEngine = engine;
    }
    Notify(enumSyncCallback_TaskStart);
    // The flag is read after Init, so a cancel that arrives during Init keeps Start from running.
    // A failed Init only skips Start: the task still counts as done and the queue goes on.
    if (engine->Init() && (ignoreCancel || !m_bCancel))
    {
        engine->Start();
    }
    {
        std::lock_guard guard(m_lock);
        task->bDone = true;
    }
    Notify(enumSyncCallback_TaskEnd);
    return engine;
}

void CSyncManager::Worker()
{
    bool modeSwitchPending = false;
    while (!m_bCancel)
    {
        SyncTask* task = NextTask(false);
        if (task == nullptr)
        {
            break;
        }
        if (task->lType == enumSyncTask_ModeSwitch)
        {
            // Flipped before the task runs: with switch, media, switch queued, it is true during
            // the media task, so a cancel there leads to the second switch; during that one it is
            // false and nothing more is run.
            modeSwitchPending = !modeSwitchPending;
        }
        std::shared_ptr<CBaseSyncEngine> engine = RunTask(task, false);
        if (!engine)
        {
            continue;
        }
        std::this_thread::sleep_for(kTaskPause);
        std::lock_guard guard(m_lock);
        CBaseSyncEngine::CollectResults(&m_results, engine.get());
        if (engine->GetResultCode() != 0)
        {
            m_lResultCode = engine->GetResultCode();
        }
        // The local reference outlives the guard, which is declared later and destroyed first, so
        // the engine is not destroyed here under the lock.
        m_pCurrentEngine.reset();
    }
    // A cancel between the two switches of a pair still puts the phone back.
    if (m_bCancel && modeSwitchPending)
    {
        if (SyncTask* task = NextTask(true))
        {
            // The cancel flag is still set, so it has to be ignored here or Start would be
            // skipped. This engine's records and result code are not gathered.
            if (RunTask(task, true))
            {
                std::lock_guard guard(m_lock);
                m_pCurrentEngine.reset();
            }
        }
    }
    SyncMgtInfo(u"Sync Thread Proc Exited");
    {
        std::lock_guard guard(m_lock);
        m_lState = enumSyncState_Finished;
        // Let go before the owner hears of the end, so that it may start
        // the next sync of the phone at once.
        m_pPhoneLock.reset();
    }
    // Called with the lock released and the state final, so the owner can read the result code
    // from within it.
    Notify(enumSyncCallback_SyncOver);
}
