/*
 * Holds a list of context and function pairs and hands each device record to them in turn.
 * DetectionInitialize is the way in: it has GetInstance build the one manager, then puts the first
 * pair through DetectionRegisterCallback, as later registrations are. Two locks split the work: a
 * file-wide one guards only the instance pointer, and the manager's own one guards the list.
 * ProcessDeviceInterface is the consumer, reached from the detection sessions.
 */
#include "phonelink/core/DetectionMgr.h"

#include "phonelink/protocols/CoreLink.h"

#include <exception>
#include <vector>

namespace
{
std::mutex g_instanceLock;
CDetectionMgr* g_instance = nullptr;

// Both fields count, so one function registered with two contexts makes two separate
// registrations.
bool Same(const CallbackParam& a, const CallbackParam& b)
{
    return a.context == b.context && a.callback == b.callback;
}
} // namespace

CDetectionMgr::~CDetectionMgr()
{
    ClearCallbackList();
}

CDetectionMgr* CDetectionMgr::GetInstance()
{
    std::lock_guard hold(g_instanceLock);
    // Tested and created under the lock, so two first callers cannot each build a manager. A
    // failed allocation gives null, and the next call tries again.
    if (!g_instance)
    {
        g_instance = new (std::nothrow) CDetectionMgr;
    }
    return g_instance;
}

void CDetectionMgr::DeleteInstance()
{
    CDetectionMgr* instance = nullptr;
    {
        std::lock_guard hold(g_instanceLock);
        instance = g_instance;
        g_instance = nullptr;
    }
    // Runs after the lock is released, so the destructor's clearing and logging hold up no
    // GetInstance call. Pointers fetched earlier are invalid from here on.
    delete instance;
}

int CDetectionMgr::DetectionInitialize(CallbackParam param)
{
    CDetectionMgr* manager = GetInstance();
    // The flag goes back to false only with a new manager, so DeleteInstance has to run before a
    // second start-up can answer 1.
    if (!manager || manager->m_bInitialized)
    {
        return 0;
    }
    if (manager->DetectionRegisterCallback(&param) == VYX_DETECTION_CALLBACK_ADDED)
    {
        manager->m_bInitialized = true;
        return 1;
    }
    LogCoreMessage(0xFFFF, 4, 6,
                   "CDetectionMgr::DetectionInitialize  Unable to register callback ");
    DeleteInstance();
    return 0;
}

int CDetectionMgr::DetectionRegisterCallback(const CallbackParam* param)
{
    if (FindCallbackParam(param))
    {
        return VYX_DETECTION_CALLBACK_PRESENT;
    }
    // AddCallbackParam looks for the pair again under its own lock. If another thread adds it
    // after the check above, the answer is "not added" and the list gets no duplicate.
    if (AddCallbackParam(param))
    {
        LogCoreMessage(0xFFFF, 1, 6,
                       "CDetectionMgr::DetectionRegisterCallback Added callback to list ");
        return VYX_DETECTION_CALLBACK_ADDED;
    }
    LogCoreMessage(0xFFFF, 4, 6, "CDetectionMgr::DetectionRegisterCallback Addition failed");
    return VYX_DETECTION_CALLBACK_NOT_ADDED;
}

int CDetectionMgr::DetectionUnRegisterCallback(const CallbackParam* param)
{
    return RemoveCallbackParam(param) ? VYX_OK : VYX_DETECTION_CALLBACK_NOT_FOUND;
}

bool CDetectionMgr::AddCallbackParam(const CallbackParam* param)
{
    std::lock_guard hold(m_lock);
    if (!param || param->context == 0 || !param->callback)
    {
        LogCoreMessage(0xFFFF, 4, 2, "CDetectionMgr::AddCallbackParam : Invalid pointer ");
        return false;
    }
    // Takes m_lock a second time on this thread, which works because the mutex is recursive.
    if (FindCallbackParam(param))
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CDetectionMgr::AddCallbackParam  Callback already present in list . ");
        return false;
    }
    // A copy is stored, since DetectionInitialize passes the address of its own parameter, which
    // is gone when it returns.
    m_callbacks.push_back(std::make_shared<CallbackParam>(*param));
    LogCoreMessage(0xFFFF, 1, 2,
                   "CDetectionMgr::AddCallbackParam : Successfully added callback to list.");
    return true;
}

bool CDetectionMgr::RemoveCallbackParam(const CallbackParam* param)
{
    std::lock_guard hold(m_lock);
    // A null param fails the loop condition at once and ends as "not found".
    for (auto at = m_callbacks.begin(); param && at != m_callbacks.end(); ++at)
    {
        if (Same(**at, *param))
        {
            m_callbacks.erase(at);
            LogCoreMessage(0xFFFF, 1, 2,
                           "CDetectionMgr::RemoveCallbackParam : Found callback to remove , list "
                           "size = %d",
                           static_cast<int>(m_callbacks.size()));
            return true;
        }
    }
    LogCoreMessage(0xFFFF, 4, 2,
                   "CDetectionMgr::RemoveCallbackParam Unable to find callback in list ");
    return false;
}

const CallbackParam* CDetectionMgr::FindCallbackParam(const CallbackParam* param)
{
    std::lock_guard hold(m_lock);
    for (const auto& entry : m_callbacks)
    {
        if (param && Same(*entry, *param))
        {
            return entry.get();
        }
    }
    return nullptr;
}

void CDetectionMgr::ClearCallbackList()
{
    std::lock_guard hold(m_lock);
    LogCoreMessage(0xFFFF, 1, 2,
                   "CDetectionMgr::ClearCallbackList  before Clearing callback List size = %d",
                   static_cast<int>(m_callbacks.size()));
    m_callbacks.clear();
    LogCoreMessage(0xFFFF, 1, 2,
                   "CDetectionMgr::ClearCallbackList  After Clearing callback List size = %d",
                   static_cast<int>(m_callbacks.size()));
}

bool CDetectionMgr::ProcessDeviceInterface(VYXDeviceNotification* record)
{
    std::lock_guard hold(m_lock);
    const std::vector<std::shared_ptr<CallbackParam>> pass(m_callbacks.begin(), m_callbacks.end());
    for (const auto& entry : pass)
    {
        try
        {
            // Runs with m_lock held: a callback that waits for another thread's registration would
            // never return.
            reinterpret_cast<VYXDetectionCallback>(entry->callback)(entry->context, record);
        }
        catch (const std::exception& error)
        {
            LogCoreMessage(0xFFFF, 4, 2,
                           "CDetectionMgr::ProcessDeviceInterface  Exception occured while "
                           "calling Callback routine -  %.255s ",
                           error.what());
            return false;
        }
    }
    return !pass.empty();
}
