#pragma once

// For the playlist plug-ins: the instances behind the handles that
// NExternalPlaylist_Create gives out, in one locked table. A stale or
// foreign handle finds nothing, an instance takes one call at a time, and
// it lives on until a call that found it ends, even when another thread
// destroys it meanwhile. Instances share nothing, so each host thread may
// drive its own. No exception leaves a call.

#include "platform/base/handle_table.h"
#include "platform/base/wintypes.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <mutex>
#include <utility>

namespace external_playlist
{
template <class Object>
class CInstances
{
public:
    // The new instance's handle; 0 when none can be made.
    template <class... Args>
    UINT64 Create(const char* name, Args&&... args)
    {
        return platform::logging::GuardExport(
            name, UINT64{0},
            [&] { return m_table.Add(std::make_shared<Entry>(std::forward<Args>(args)...)); });
    }

    // Takes the instance out of the table; a call on another thread ends first.
    void Destroy(const char* name, UINT64 handle)
    {
        platform::logging::GuardExport(name,
                                       [&]
                                       {
                                           const std::shared_ptr<Entry> pEntry =
                                               handle != 0 ? m_table.Take(handle) : nullptr;
                                           if (pEntry != nullptr)
                                           {
                                               std::lock_guard wait(pEntry->lock);
                                           }
                                       });
    }

    // The body's answer on the handle's instance, alone on it; noInstance
    // for a handle that names none, failure when the body throws.
    template <class Result, class Body>
    Result Call(const char* name, UINT64 handle, Result noInstance, Result failure,
                const Body& body)
    {
        const auto guarded = [&]() -> Result
        {
            const std::shared_ptr<Entry> pEntry = handle != 0 ? m_table.Find(handle) : nullptr;
            if (pEntry == nullptr)
            {
                return noInstance;
            }
            std::lock_guard alone(pEntry->lock);
            return body(pEntry->object);
        };
        return platform::logging::GuardExport(name, failure, guarded);
    }

private:
    struct Entry
    {
        template <class... Args>
        explicit Entry(Args&&... args) : object(std::forward<Args>(args)...)
        {
        }
        std::mutex lock;
        Object object;
    };

    platform::base::HandleTable<UINT64, Entry> m_table;
};
} // namespace external_playlist
