#pragma once

// A transfer session's hold on the thread manager: its instance, the
// functions bound from its module, the ids of the session's four
// thread-manager sessions (0 while one does not exist) and the adapter
// libraries that run them, which the session loads by their full paths
// (kept for the process, see platform/module/pinned_library.h) and frees.
// A missing function makes the calls that need it do nothing (and
// answer 0).
//
// No lock of its own: the session's lock covers every call; what a caller
// needs without that lock (to call the thread manager, which may wait for
// a worker that waits for the lock), it copies under it.

#include "outside/Loomwork/LoomworkApi.h"
#include "platform/base/wintypes.h"
#include "platform/module/library.h"

#include <cstdint>
#include <string_view>

// The thread-manager sessions of a transfer session.
enum FerrymixSessionKind
{
    enumFerrymixSession_Transcode,
    enumFerrymixSession_Device,
    enumFerrymixSession_PCTransfer,
    enumFerrymixSession_Web,
    enumFerrymixSession_Count,
};

class CThreadManagerLink
{
public:
    CThreadManagerLink() = default;
    CThreadManagerLink(const CThreadManagerLink&) = delete;
    CThreadManagerLink& operator=(const CThreadManagerLink&) = delete;

    // The instance and module the create block names.
    void Bind(std::int64_t instance, std::int64_t module);
    // Functions of the caller's own in place of a module's.
    void Use(std::int64_t instance, const LoomworkApi& api);

    std::int64_t Instance() const { return m_llInstance; }
    const LoomworkApi& Api() const { return m_api; }

    std::int64_t Session(FerrymixSessionKind session) const { return m_llSessions[session]; }
    bool Has(FerrymixSessionKind session) const { return m_llSessions[session] != 0; }
    void SetSession(FerrymixSessionKind session, std::int64_t id) { m_llSessions[session] = id; }

    bool CanAddJobs() const { return m_api.pfnAddItem != nullptr; }
    // Queues a copy of the job record on a session; the thread item id, 0
    // when it was not queued.
    std::int64_t AddJob(FerrymixSessionKind session, const void* record, std::int32_t size) const;
    // Takes a job off a session, when the thread manager lets it.
    void RemoveJob(FerrymixSessionKind session, std::int64_t job) const;

    HMODULE Adapter(FerrymixSessionKind session) const { return m_hAdapters[session]; }
    // Loads the session's adapter from its full path unless it is loaded
    // (or no path is given).
    void LoadAdapter(FerrymixSessionKind session, std::u16string_view path);
    void FreeAdapters();
    // The adapter's "GetSpeed", found once when it was loaded (the estimates
    // ask it for every item); null without one.
    template <typename Function>
    Function SpeedFunction(FerrymixSessionKind session) const
    {
        return reinterpret_cast<Function>(m_speedFunctions[session]);
    }

private:
    std::int64_t m_llInstance = 0;
    LoomworkApi m_api;
    std::int64_t m_llSessions[enumFerrymixSession_Count] = {};
    HMODULE m_hAdapters[enumFerrymixSession_Count] = {};
    FARPROC m_speedFunctions[enumFerrymixSession_Count] = {};
};
