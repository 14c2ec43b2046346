/*
 * Holds an instance together with the functions called on it, and turns a session kind into the
 * stored session id for each job added or removed. Adapters are kept per kind along with their
 * speed function, so loading and freeing must change both arrays together.
 */
#include "lib/transfer/ThreadManagerLink.h"

#include "platform/module/pinned_library.h"

void CThreadManagerLink::Bind(std::int64_t instance, std::int64_t module)
{
    m_llInstance = instance;
    // Going through intptr_t gives the integer the width of a pointer before it becomes a handle.
    m_api = LoomworkApi::Bind(reinterpret_cast<HMODULE>(static_cast<std::intptr_t>(module)));
}

void CThreadManagerLink::Use(std::int64_t instance, const LoomworkApi& api)
{
    m_llInstance = instance;
    m_api = api;
}

std::int64_t CThreadManagerLink::AddJob(FerrymixSessionKind session, const void* record,
                                        std::int32_t size) const
{
    if (m_api.pfnAddItem == nullptr)
    {
        return 0;
    }
    return m_api.pfnAddItem(m_llInstance, m_llSessions[session], record, size, 0);
}

void CThreadManagerLink::RemoveJob(FerrymixSessionKind session, std::int64_t job) const
{
    if (job != 0 && m_api.pfnRemoveItem != nullptr)
    {
        m_api.pfnRemoveItem(m_llInstance, m_llSessions[session], job);
    }
}

void CThreadManagerLink::LoadAdapter(FerrymixSessionKind session, std::u16string_view path)
{
    // A failed load leaves the slot null, so a later call tries again.
    if (m_hAdapters[session] == nullptr && !path.empty())
    {
        m_hAdapters[session] = platform::module::LoadPinnedLibrary(path);
        m_speedFunctions[session] =
            m_hAdapters[session] != nullptr
                ? platform::module::GetProcAddress(m_hAdapters[session], "GetSpeed")
                : nullptr;
    }
}

void CThreadManagerLink::FreeAdapters()
{
    // These pointers lead into the adapter libraries, so they are cleared before those are freed.
    for (FARPROC& function : m_speedFunctions)
    {
        function = nullptr;
    }
    for (HMODULE& module : m_hAdapters)
    {
        if (module != nullptr)
        {
            platform::module::FreeLibrary(module);
            module = nullptr;
        }
    }
}
