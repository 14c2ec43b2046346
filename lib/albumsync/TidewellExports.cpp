#include "lib/albumsync/TidewellExports.h"

#include "lib/albumsync/Tidewell.h"
#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using platform::logging::GuardExport;

namespace
{
// Every session the exports gave out, numbered apart from other libraries'
// handles. A call holds its session while it runs, so a Destroy on another
// thread frees it only after that call.
platform::base::HandleTable<HTidewell, CTidewell>& Sessions()
{
    static platform::base::HandleTable<HTidewell, CTidewell> sessions(0x7E000);
    return sessions;
}

// The sessions whose exports run on this thread, innermost last.
thread_local std::vector<const CTidewell*> t_calls;

// The session's answer, or `refused` for a handle that names none.
template <class Call>
std::int32_t WithSession(const char* name, HTidewell handle, std::int32_t refused, Call&& call)
{
    return GuardExport(name, DAERR_TIDEWELL_FAILED,
                       [&]
                       {
                           const std::shared_ptr<CTidewell> session = Sessions().Find(handle);
                           if (!session)
                           {
                               return refused;
                           }
                           t_calls.push_back(session.get());
                           struct Leave
                           {
                               ~Leave() { t_calls.pop_back(); }
                           } leave;
                           return call(*session);
                       });
}
} // namespace

HTidewell NTidewell_Create(const AlbumSyncInfo* info)
{
    return GuardExport("NTidewell_Create", HTidewell{nullptr},
                       [&]() -> HTidewell
                       {
                           std::shared_ptr<CTidewell> session = CTidewell::Create(info);
                           return session ? Sessions().Add(std::move(session)) : nullptr;
                       });
}

std::int32_t NTidewell_SetCallback(HTidewell handle, AlbumSyncCallback callback,
                                   std::uintptr_t userData)
{
    return WithSession("NTidewell_SetCallback", handle, DAERR_TIDEWELL_NOFUNCTION,
                       [&](CTidewell& session) { return session.SetCallback(callback, userData); });
}

std::int32_t NTidewell_SetProperty(HTidewell handle, std::int32_t id, const void* data)
{
    return WithSession("NTidewell_SetProperty", handle, DAERR_TIDEWELL_FAILED,
                       [&](CTidewell& session) { return session.SetProperty(id, data); });
}

std::int32_t NTidewell_GetProperty(HTidewell handle, std::int32_t id, std::int32_t* value,
                                   void* out)
{
    return WithSession("NTidewell_GetProperty", handle, DAERR_TIDEWELL_FAILED,
                       [&](CTidewell& session) { return session.GetProperty(id, value, out); });
}

std::int32_t NTidewell_Prepare(HTidewell handle)
{
    return WithSession("NTidewell_Prepare", handle, DAERR_TIDEWELL_FAILED,
                       [&](CTidewell& session) { return session.Prepare(); });
}

std::int32_t NTidewell_Start(HTidewell handle)
{
    return WithSession("NTidewell_Start", handle, DAERR_TIDEWELL_FAILED,
                       [&](CTidewell& session) { return session.Start(); });
}

std::int32_t NTidewell_Cancel(HTidewell handle)
{
    return WithSession("NTidewell_Cancel", handle, DAERR_TIDEWELL_FAILED,
                       [&](CTidewell& session) { return session.Cancel(); });
}

void NTidewell_Destroy(HTidewell handle)
{
    GuardExport("NTidewell_Destroy",
                [&]
                {
                    std::shared_ptr<CTidewell> session = Sessions().Take(handle);
                    if (!session)
                    {
                        return;
                    }
                    // The session ends here once the calls of other threads
                    // (Start on the traverse thread) returned, so nothing of
                    // it reaches the caller after Destroy. Called from within
                    // one of its own calls, it ends when that call returns.
                    if (std::find(t_calls.begin(), t_calls.end(), session.get()) == t_calls.end())
                    {
                        while (session.use_count() > 1)
                        {
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        }
                    }
                    session.reset();
                });
}
