// The thread manager's instances and exports.

#include "outside/Loomwork/LoomworkSession.h"
#include "outside/Loomwork/NLoomwork.h"
#include "platform/logging/export_guard.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using loomwork::CAdapterLibrary;
using loomwork::CLoomworkSession;
using platform::logging::GuardExport;

// The sessions of one instance, and the counters of its ids.
struct CLoomwork
{
    // Guards sessions and nextSession; it is held for table work only, not while a session starts
    // or stops.
    std::mutex lock;
    // Shared pointers let a call that has looked a session up go on using it while another thread
    // erases it here.
    std::map<std::int64_t, std::shared_ptr<CLoomworkSession>> sessions;
    std::int64_t nextSession = 1;
    // Atomic because NLoomwork_AddItem draws from it without the lock. It starts at 1 since 0
    // means failure to the client and, inside a session, that no job is running.
    std::atomic<std::int64_t> nextItem{1};
};

// Guards g_nextInstance and g_instances. An instance's own lock is taken only after this one is
// released, so the two are never held together.
std::mutex g_instanceLock;
std::int64_t g_nextInstance = 1;
std::map<std::int64_t, std::shared_ptr<CLoomwork>> g_instances;

// Returns a shared reference, so the instance outlives a concurrent NLoomwork_Destroy until the
// caller lets go of it.
std::shared_ptr<CLoomwork> FindInstance(std::int64_t instance)
{
    std::lock_guard guard(g_instanceLock);
    auto found = g_instances.find(instance);
    return found == g_instances.end() ? nullptr : found->second;
}

std::shared_ptr<CLoomworkSession> FindSession(std::int64_t instance, std::int64_t session)
{
    std::shared_ptr<CLoomwork> loomwork = FindInstance(instance);
    if (!loomwork)
    {
        return nullptr;
    }
    std::lock_guard guard(loomwork->lock);
    auto found = loomwork->sessions.find(session);
    return found == loomwork->sessions.end() ? nullptr : found->second;
}

// Checks and copies first, then starts the session, and enters it in the table last. A session
// whose adapter fails can therefore never be found by its id.
std::int64_t CreateSession(std::int64_t instance, const WCHAR* adapterPath, const void* parameter,
                           std::int32_t size, LoomworkEventCallback callback, std::int64_t userData)
{
    std::shared_ptr<CLoomwork> loomwork = FindInstance(instance);
    // A negative size has to be refused before the cast below: -1 as std::size_t would ask for a
    // huge block. A size of 0 is accepted with or without a pointer.
    if (!loomwork || adapterPath == nullptr || callback == nullptr || size < 0 ||
        (size > 0 && parameter == nullptr))
    {
        return 0;
    }
    std::unique_ptr<CAdapterLibrary> adapter = CAdapterLibrary::Load(adapterPath);
    if (!adapter)
    {
        return 0;
    }
    std::vector<std::byte> block(static_cast<std::size_t>(size));
    if (size > 0)
    {
        std::memcpy(block.data(), parameter, block.size());
    }
    std::int64_t id = 0;
    {
        // The id is drawn before the start because the session carries it into its events. A
        // failed start leaves a gap: if 2 fails, the next session is 3.
        std::lock_guard guard(loomwork->lock);
        id = loomwork->nextSession++;
    }
    auto session = std::make_shared<CLoomworkSession>(id, std::move(adapter), std::move(block),
                                                      callback, userData);
    // Start waits for the adapter's CreateSession, so the instance lock is not held here and other
    // calls on the instance can go on meanwhile.
    if (!session->Start())
    {
        return 0;
    }
    std::lock_guard guard(loomwork->lock);
    loomwork->sessions.emplace(id, std::move(session));
    return id;
}

// Stops the sessions one after another; each Stop waits for its worker unless it runs on that
// worker. The caller must hold neither lock, since a worker may be in a client callback that calls
// an export and needs one of them.
void StopAll(std::vector<std::shared_ptr<CLoomworkSession>> sessions)
{
    for (const auto& session : sessions)
    {
        session->Stop();
    }
}
} // namespace

CORVANA_EXPORT std::int64_t NLoomwork_Create()
{
    // The 0 given to the guard cannot be mistaken for an instance, as ids count up from 1.
    return GuardExport("NLoomwork_Create", std::int64_t{0},
                       []
                       {
                           std::lock_guard guard(g_instanceLock);
                           const std::int64_t id = g_nextInstance++;
                           g_instances.emplace(id, std::make_shared<CLoomwork>());
                           return id;
                       });
}

CORVANA_EXPORT void NLoomwork_Destroy(std::int64_t instance)
{
    GuardExport("NLoomwork_Destroy",
                [&]
                {
                    std::shared_ptr<CLoomwork> loomwork;
                    {
                        std::lock_guard guard(g_instanceLock);
                        auto found = g_instances.find(instance);
                        if (found == g_instances.end())
                        {
                            return;
                        }
                        // Taking the instance out of the table first makes it unknown to new calls
                        // before its sessions are stopped.
                        loomwork = std::move(found->second);
                        g_instances.erase(found);
                    }
                    std::vector<std::shared_ptr<CLoomworkSession>> sessions;
                    {
                        std::lock_guard guard(loomwork->lock);
                        for (auto& [id, session] : loomwork->sessions)
                        {
                            sessions.push_back(std::move(session));
                        }
                        loomwork->sessions.clear();
                    }
                    StopAll(std::move(sessions));
                });
}

CORVANA_EXPORT std::int64_t NLoomwork_CreateSession(std::int64_t instance, const WCHAR* adapterPath,
                                                    const void* parameter, std::int32_t size,
                                                    std::int32_t, LoomworkEventCallback callback,
                                                    std::int64_t userData)
{
    return GuardExport(
        "NLoomwork_CreateSession", std::int64_t{0},
        [&] { return CreateSession(instance, adapterPath, parameter, size, callback, userData); });
}

CORVANA_EXPORT std::int64_t NLoomwork_AddItem(std::int64_t instance, std::int64_t session,
                                              const void* record, std::int32_t size, std::int32_t)
{
    return GuardExport("NLoomwork_AddItem", std::int64_t{0},
                       [&]() -> std::int64_t
                       {
                           std::shared_ptr<CLoomwork> loomwork = FindInstance(instance);
                           std::shared_ptr<CLoomworkSession> found = FindSession(instance, session);
                           if (!loomwork || !found || record == nullptr || size <= 0)
                           {
                               return 0;
                           }
                           // The counter belongs to the instance, not the session: a job on one
                           // session may get 1 and the next, on another session, 2. It is advanced
                           // only after the checks, so refused calls use up no id.
                           const std::int64_t item = loomwork->nextItem++;
                           found->Add(item, record, static_cast<std::size_t>(size));
                           return item;
                       });
}

CORVANA_EXPORT void NLoomwork_RemoveItem(std::int64_t instance, std::int64_t session,
                                         std::int64_t threadItemId)
{
    GuardExport("NLoomwork_RemoveItem",
                [&]
                {
                    // FindSession gives null for an unknown instance as well, so this one test
                    // covers both ids.
                    if (auto found = FindSession(instance, session))
                    {
                        found->Remove(threadItemId);
                    }
                });
}

CORVANA_EXPORT void NLoomwork_CancelSession(std::int64_t instance, std::int64_t session)
{
    GuardExport("NLoomwork_CancelSession",
                [&]
                {
                    // The shared pointer keeps the session alive through Cancel, which may have to
                    // wait for the session's switch lock.
                    if (auto found = FindSession(instance, session))
                    {
                        found->Cancel();
                    }
                });
}

CORVANA_EXPORT void NLoomwork_DestroySession(std::int64_t instance, std::int64_t session)
{
    GuardExport("NLoomwork_DestroySession",
                [&]
                {
                    std::shared_ptr<CLoomwork> loomwork = FindInstance(instance);
                    if (!loomwork)
                    {
                        return;
                    }
                    std::shared_ptr<CLoomworkSession> found;
                    {
                        std::lock_guard guard(loomwork->lock);
                        auto it = loomwork->sessions.find(session);
                        if (it == loomwork->sessions.end())
                        {
                            return;
                        }
                        // Only one caller can take the session out; a second call with the same id
                        // finds nothing and returns.
                        found = std::move(it->second);
                        loomwork->sessions.erase(it);
                    }
                    // The instance lock is released by now: Stop may join a worker whose client
                    // callback is waiting for that same lock, and holding it would deadlock.
                    found->Stop();
                });
}
