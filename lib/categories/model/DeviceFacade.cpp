/*
 * Looks up a device module's functions by name under a lock and keeps the answers until another
 * module is named.
 */
#include "lib/categories/model/DeviceFacade.h"

FARPROC CFacadeFunctions::Find(const SourceInfo& source, const char* name)
{
    if (source.ullDeviceModule == 0)
    {
        return nullptr;
    }
    std::lock_guard guard(m_lock);
    if (source.ullDeviceModule != m_ullModule)
    {
        m_found.clear();
        m_ullModule = source.ullDeviceModule;
    }
    auto [found, added] = m_found.try_emplace(name, nullptr);
    // A name that was not found stays stored as null and is not searched again.
    if (added)
    {
        found->second = platform::module::GetProcAddress(
            reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(source.ullDeviceModule)), name);
    }
    return found->second;
}
