// The exports of the transfer library. Sessions are handed out as handles
// of one table, so a stale handle (its session destroyed) or a foreign one
// finds nothing; a call that found a session keeps it alive until it
// returns, and NFerrymix_Destory tears a session down on its own thread
// once those calls have let go. No exception leaves an export.

#include "lib/transfer/Ferrymix.h"
#include "lib/transfer/FerrymixSession.h"
#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"
#include "platform/logging/ledgerline_client.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace
{
using platform::logging::GuardExport;
using SessionPtr = std::shared_ptr<CFerrymixSession>;

// The library's logger, bound by the first session and released after the
// last one.
std::mutex g_loggerLock;
// Counts the EnterSession calls not yet matched by LeaveSession, including that of a Create still
// under way. Guarded by g_loggerLock, as is the pointer below.
int g_sessions = 0;
Ledgerline::ILogger* g_pLogger = nullptr;

platform::base::HandleTable<std::uint64_t, CFerrymixSession>& Sessions()
{
    // Built on first use, which the language makes thread-safe, so the table does not depend on
    // the order in which globals are set up.
    static platform::base::HandleTable<std::uint64_t, CFerrymixSession> sessions;
    return sessions;
}

Ledgerline::ILogger* EnterSession()
{
    std::lock_guard guard(g_loggerLock);
    // The count rises even when no logger can be opened, so each call needs its one LeaveSession
    // whatever it returns. A null logger is tried again by the next session.
    ++g_sessions;
    if (g_pLogger == nullptr)
    {
        g_pLogger = Ledgerline::OpenLogger(u"Ferrymix");
    }
    return g_pLogger;
}

void LeaveSession()
{
    std::lock_guard guard(g_loggerLock);
    // The last session out releases the logger; a later EnterSession opens a new one.
    if (--g_sessions <= 0)
    {
        g_sessions = 0;
        if (g_pLogger != nullptr)
        {
            g_pLogger->Release();
            g_pLogger = nullptr;
        }
    }
}

void LogDebug(const char16_t* text)
{
    // Held during the call as well, so that LeaveSession on another thread cannot release the
    // logger in the middle of it. Without a logger the text is dropped.
    std::lock_guard guard(g_loggerLock);
    if (g_pLogger != nullptr)
    {
        g_pLogger->Debug(text);
    }
}

// The sessions whose calls this thread is inside (a client may call an
// export from the callback that another export of the same session made);
// plain data, so a thread leaves nothing for the library to clean up.
struct CallsOnThread
{
    // The first 16 nested calls are noted by session; depth goes on counting beyond that, so it
    // can exceed the array.
    static constexpr int kKept = 16;
    const CFerrymixSession* sessions[kKept];
    int depth;

    long Count(const CFerrymixSession* session) const
    {
        // Entries past the depth are leftovers of calls that have returned and must not be
        // counted.
        const int kept = depth < kKept ? depth : kKept;
        return static_cast<long>(std::count(sessions, sessions + kept, session));
    }
};
// Zeroed for each new thread, as thread storage without an initializer is, so depth starts at 0.
thread_local CallsOnThread t_calls;

// A handle whose low 32 bits are 0 is refused before it is looked up.
SessionPtr Session(std::int64_t handle)
{
    // Refuses 0 itself, but also a value such as 0x100000000, whose low half is 0.
    if (static_cast<std::uint32_t>(handle) == 0)
    {
        return nullptr;
    }
    return Sessions().Find(static_cast<std::uint64_t>(handle));
}

std::int64_t Create(const TransferSessionInfo* info, TransferProgressCallback callback,
                    std::int64_t userData)
{
    // Taken before anything can fail, so that failures can be logged. The returns of 0 below give
    // it back with LeaveSession; after a success it stays until Destroy.
    Ledgerline::ILogger* logger = EnterSession();
    if (logger != nullptr)
    {
        logger->Debug(u"NFerrymix_Create Enter...");
    }
    if (info == nullptr)
    {
        LeaveSession();
        return 0;
    }
    SessionPtr session(new (std::nothrow) CFerrymixSession(info, callback, userData, logger));
    if (!session)
    {
        if (logger != nullptr)
        {
            logger->Error(u"new CFerrymixSession out of memory");
        }
        LeaveSession();
        return 0;
    }
    // Init runs before the session enters the table, so no other call can find one that is half
    // set up. A 0 from the table counts as a failure like that of Init, since 0 is no valid
    // handle.
    const std::uint64_t handle = session->Init() ? Sessions().Add(session) : 0;
    if (handle == 0)
    {
        // The session was given the logger, so it has to go before LeaveSession, which may release
        // that logger.
        session.reset();
        if (logger != nullptr)
        {
            logger->Error(u"CFerrymixSession::Init failed");
        }
        LeaveSession();
        return 0;
    }
    if (logger != nullptr)
    {
        logger->Debug(u"NFerrymix_Create Leave...");
    }
    return static_cast<std::int64_t>(handle);
}

void Destroy(std::int64_t handle)
{
    LogDebug(u"NFerrymix_Destory Enter...");
    // Take removes the handle at once: from here on new calls find nothing, and a second Destroy
    // of the same handle returns below without lowering the session count again.
    SessionPtr session = static_cast<std::uint32_t>(handle) == 0
                             ? nullptr
                             : Sessions().Take(static_cast<std::uint64_t>(handle));
    if (!session)
    {
        return;
    }
    // Calls on other threads that found the session before it left the
    // table end first: the teardown waits for the thread manager's workers
    // and unloads the adapters, which must not happen on their threads. A
    // call of this thread that is under way (this is its client's callback)
    // ends the session when it returns.
    const long mine = t_calls.Count(session.get());
    // One reference is the local one, and each call of this thread holds another. From outside any
    // call, mine is 0 and the wait ends at a count of 1; from a callback inside one call, mine is
    // 1 and it ends at 2. Waiting for 1 there would never end, because that call cannot return
    // before this one does.
    while (session.use_count() > 1 + mine)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // With mine at 0 this is the last reference, so the session's destructor runs here, on the
    // caller's thread and before LeaveSession.
    session.reset();
    LogDebug(u"NFerrymix_Destory Leave...");
    LeaveSession();
}

// The body of an export on a session: the failure result for a handle that
// finds none.
template <class Result, class Body>
Result OnSession(const char* name, std::int64_t handle, Result failure, Body body)
{
    // The body runs inside the guard together with the lookup, and the failure value serves both
    // an exception and an unknown handle.
    return GuardExport(name, failure,
                       [&]() -> Result
                       {
                           // This reference keeps the session alive during the body, and it is the
                           // one Destroy waits for.
                           const SessionPtr session = Session(handle);
                           if (!session)
                           {
                               return failure;
                           }
                           // The entry goes in at the old depth before the depth is raised, so
                           // Count sees it from then on.
                           if (t_calls.depth < CallsOnThread::kKept)
                           {
                               t_calls.sessions[t_calls.depth] = session.get();
                           }
                           ++t_calls.depth;
                           // A destructor lowers the depth even if the body throws. Being declared
                           // after session, it runs before the reference is let go.
                           struct Leave
                           {
                               ~Leave() { --t_calls.depth; }
                           } leave;
                           return body(*session);
                       });
}
} // namespace

CORVANA_EXPORT std::int64_t NFerrymix_Create(const TransferSessionInfo* info,
                                             TransferProgressCallback callback,
                                             std::int64_t userData)
{
    // There is no handle to look up yet, so the guard is used directly.
    return GuardExport("NFerrymix_Create", std::int64_t{0},
                       [&] { return Create(info, callback, userData); });
}

CORVANA_EXPORT BYTE NFerrymix_ResetProperty(std::int64_t handle, const TransferSessionInfo* info)
{
    return OnSession("NFerrymix_ResetProperty", handle, BYTE{0},
                     [&](CFerrymixSession& session)
                     { return session.ResetProperty(info) ? BYTE{1} : BYTE{0}; });
}

CORVANA_EXPORT std::int64_t NFerrymix_AddTransferItem(std::int64_t handle,
                                                      const TransferItemDesc* desc,
                                                      std::int32_t checkDuplicate,
                                                      std::int32_t* duplicate)
{
    return OnSession("NFerrymix_AddTransferItem", handle, std::int64_t{0},
                     [&](CFerrymixSession& session)
                     { return session.AddItem(0, 0, desc, checkDuplicate != 0, duplicate); });
}

CORVANA_EXPORT std::int64_t NFerrymix_AddTransferItemByItemID(std::int64_t handle,
                                                              std::int64_t itemId,
                                                              const TransferItemDesc* desc,
                                                              std::int32_t checkDuplicate,
                                                              std::int32_t* duplicate)
{
    // An item id of 0 would make this the same call as NFerrymix_AddTransferItem, which passes 0
    // for an id the client did not give.
    if (itemId == 0)
    {
        return 0;
    }
    return OnSession("NFerrymix_AddTransferItemByItemID", handle, std::int64_t{0},
                     [&](CFerrymixSession& session)
                     { return session.AddItem(itemId, 0, desc, checkDuplicate != 0, duplicate); });
}

CORVANA_EXPORT std::int64_t NFerrymix_AddItemByGroupID(std::int64_t handle, std::int64_t itemId,
                                                       std::int64_t groupId,
                                                       const TransferItemDesc* desc,
                                                       std::int32_t checkDuplicate,
                                                       std::int32_t* duplicate)
{
    // Checked ahead of the handle, so bad arguments return 0 without a lookup. A group id of 0 is
    // what the exports without a group pass, so it cannot name one here.
    if (desc == nullptr || itemId <= 0 || groupId <= 0)
    {
        return 0;
    }
    return OnSession(
        "NFerrymix_AddItemByGroupID", handle, std::int64_t{0},
        [&](CFerrymixSession& session)
        { return session.AddItem(itemId, groupId, desc, checkDuplicate != 0, duplicate); });
}

CORVANA_EXPORT BYTE NFerrymix_RemoveTransferItem(std::int64_t handle, std::int64_t itemId)
{
    return OnSession("NFerrymix_RemoveTransferItem", handle, BYTE{0},
                     [&](CFerrymixSession& session)
                     { return session.RemoveItem(itemId) ? BYTE{1} : BYTE{0}; });
}

CORVANA_EXPORT BYTE NFerrymix_RemoveGroup(std::int64_t handle, std::int64_t groupId)
{
    // The same rule for group ids as when adding: 0 and negative numbers name no group.
    if (groupId <= 0)
    {
        return 0;
    }
    return OnSession("NFerrymix_RemoveGroup", handle, BYTE{0},
                     [&](CFerrymixSession& session)
                     { return session.RemoveGroup(groupId) ? BYTE{1} : BYTE{0}; });
}

CORVANA_EXPORT BYTE NFerrymix_Start(std::int64_t handle)
{
    return OnSession("NFerrymix_Start", handle, BYTE{0},
                     [](CFerrymixSession& session) { return session.Start() ? BYTE{1} : BYTE{0}; });
}

CORVANA_EXPORT BYTE NFerrymix_Cancel(std::int64_t handle)
{
    return OnSession("NFerrymix_Cancel", handle, BYTE{0},
                     [](CFerrymixSession& session)
                     { return session.Cancel() ? BYTE{1} : BYTE{0}; });
}

CORVANA_EXPORT void NFerrymix_Destory(std::int64_t handle)
{
    // Bypasses OnSession on purpose: its reference would count as a call of this thread, and the
    // session would outlive Destroy and its LeaveSession.
    GuardExport("NFerrymix_Destory", [&] { Destroy(handle); });
}

CORVANA_EXPORT BYTE NFerrymix_CheckTransferFileName(std::int64_t handle,
                                                    const TransferItemDesc* desc, WCHAR* name,
                                                    std::int32_t size)
{
    return OnSession("NFerrymix_CheckTransferFileName", handle, BYTE{0},
                     [&](CFerrymixSession& session) {
                         return session.CheckTransferFileName(desc, name, size) ? BYTE{1} : BYTE{0};
                     });
}

CORVANA_EXPORT std::int64_t NFerrymix_GetItemID(std::int64_t handle)
{
    return OnSession("NFerrymix_GetItemID", handle, std::int64_t{0},
                     [](CFerrymixSession& session) { return session.NewItemId(); });
}

CORVANA_EXPORT std::int32_t NFerrymix_SetSourceInfos(std::int64_t handle, std::int64_t value1,
                                                     std::int64_t value2)
{
    // The result is 0 with or without a session, so a caller cannot recognise a stale handle by
    // it.
    return OnSession("NFerrymix_SetSourceInfos", handle, std::int32_t{0},
                     [&](CFerrymixSession& session)
                     {
                         session.SetSourceInfos(value1, value2);
                         return std::int32_t{0};
                     });
}

CORVANA_EXPORT std::int64_t NFerrymix_GetGroupID(std::int64_t handle, std::int32_t expected)
{
    // The expected number goes to the session unchecked; 0 as a result means no group.
    return OnSession("NFerrymix_GetGroupID", handle, std::int64_t{0},
                     [&](CFerrymixSession& session) { return session.NewGroup(expected); });
}

CORVANA_EXPORT std::int64_t NFerrymix_AddWebItemByGroupID(std::int64_t handle, std::int64_t itemId,
                                                          std::int64_t groupId, std::int32_t kind,
                                                          const WebUploadRequest* request)
{
    // A web item needs both ids from the caller, as no variant here fills them in; the kind is
    // passed on as it is.
    if (request == nullptr || itemId <= 0 || groupId <= 0)
    {
        return 0;
    }
    return OnSession("NFerrymix_AddWebItemByGroupID", handle, std::int64_t{0},
                     [&](CFerrymixSession& session)
                     { return session.AddWebItem(itemId, groupId, kind, request); });
}
