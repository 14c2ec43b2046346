#include "outside/Storekeep/Registry.h"

#include <limits>
#include <vector>

namespace Storekeep
{
CRegistry& CRegistry::GetInstance()
{
    static CRegistry registry;
    return registry;
}

INT CRegistry::AddConnection(std::unique_ptr<CConnection> connection)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_nNextHandle == std::numeric_limits<INT>::max())
    {
        return -1; // handles are never reused
    }
    const INT handle = m_nNextHandle++;
    m_connections.emplace(handle, std::move(connection));
    return handle;
}

std::shared_ptr<CConnection> CRegistry::FindConnection(INT handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : it->second;
}

bool CRegistry::RemoveConnection(INT handle)
{
    std::shared_ptr<CConnection> closing;
    std::vector<std::shared_ptr<CResultSet>> freeing;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_connections.find(handle);
        if (it == m_connections.end())
        {
            return false;
        }
        closing = std::move(it->second);
        m_connections.erase(it);
        m_nGeneration.fetch_add(1, std::memory_order_acq_rel);
        std::erase_if(m_resultSets,
                      [handle, &freeing](auto& entry)
                      {
                          if (entry.second.handle != handle)
                          {
                              return false;
                          }
                          freeing.push_back(std::move(entry.second.set));
                          return true;
                      });
    }
    // The sets and the database go here, outside the lock, once no call
    // still uses them.
    return true;
}

INT64 CRegistry::AddResultSet(INT handle, std::unique_ptr<CResultSet> set)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_connections.contains(handle))
    {
        return 0; // closed while the query ran
    }
    const INT64 id = m_nNextResultSet++;
    m_resultSets.emplace(id, ResultSetEntry{handle, std::move(set)});
    return id;
}

bool CRegistry::RemoveResultSet(INT handle, INT64 id)
{
    std::shared_ptr<CResultSet> freeing;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_resultSets.find(id);
    if (it == m_resultSets.end() || it->second.handle != handle)
    {
        return false;
    }
    m_nGeneration.fetch_add(1, std::memory_order_acq_rel);
    freeing = std::move(it->second.set);
    m_resultSets.erase(it);
    return true;
}

std::shared_ptr<CResultSet> CRegistry::Find(INT handle, INT64 id)
{
    struct LastUsed
    {
        const CRegistry* registry = nullptr;
        std::uint64_t generation = 0;
        INT handle = 0;
        INT64 id = 0;
        std::weak_ptr<CResultSet> set;
    };
    thread_local LastUsed last;
    if (last.registry == this && last.id == id && last.handle == handle &&
        last.generation == m_nGeneration.load(std::memory_order_acquire))
    {
        // Null when the set went since; then the registry answers below.
        if (std::shared_ptr<CResultSet> set = last.set.lock())
        {
            return set;
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_resultSets.find(id);
    if (it == m_resultSets.end() || it->second.handle != handle)
    {
        return nullptr;
    }
    last = {this, m_nGeneration.load(std::memory_order_relaxed), handle, id, it->second.set};
    return it->second.set;
}
} // namespace Storekeep
