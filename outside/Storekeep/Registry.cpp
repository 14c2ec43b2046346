#include "outside/Storekeep/Registry.h"

#include <limits>

namespace Storekeep
{
namespace
{
// The table's key of a handle or a set value; 0, which names nothing, for
// a value no table gives out.
std::uint32_t HandleKey(INT handle)
{
    return handle > 0 ? static_cast<std::uint32_t>(handle) : 0;
}
std::uint64_t SetKey(INT64 id)
{
    return id > 0 ? static_cast<std::uint64_t>(id) : 0;
}
} // namespace

CRegistry& CRegistry::GetInstance()
{
    static CRegistry registry;
    return registry;
}

INT CRegistry::AddConnection(std::unique_ptr<CConnection> connection)
{
    auto database = std::make_shared<Database>();
    database->connection = std::move(connection);
    const std::uint32_t key = m_databases.Add(std::move(database));
    if (key == 0 || key > static_cast<std::uint32_t>(std::numeric_limits<INT>::max()))
    {
        m_databases.Take(key); // handles are never reused
        return -1;
    }
    return static_cast<INT>(key);
}

std::shared_ptr<CConnection> CRegistry::FindConnection(INT handle)
{
    std::shared_ptr<Database> database = m_databases.Find(HandleKey(handle));
    if (database == nullptr)
    {
        return nullptr;
    }
    CConnection* connection = database->connection.get();
    return std::shared_ptr<CConnection>(std::move(database), connection);
}

bool CRegistry::RemoveConnection(INT handle)
{
    const std::shared_ptr<Database> closing = m_databases.Take(HandleKey(handle));
    if (closing == nullptr)
    {
        return false;
    }
    std::vector<std::shared_ptr<ResultSetEntry>> freeing;
    {
        std::lock_guard guard(closing->lock);
        closing->closed = true;
        for (const std::uint64_t id : closing->sets)
        {
            freeing.push_back(m_resultSets.Take(id));
        }
        closing->sets.clear();
    }
    m_nGeneration.fetch_add(1, std::memory_order_acq_rel);
    // The sets and the database go here, outside the locks, once no call
    // still uses them.
    return true;
}

INT64 CRegistry::AddResultSet(INT handle, std::unique_ptr<CResultSet> set)
{
    const std::shared_ptr<Database> database = m_databases.Find(HandleKey(handle));
    if (database == nullptr)
    {
        return 0;
    }
    std::lock_guard guard(database->lock);
    if (database->closed)
    {
        return 0; // closed while the query ran
    }
    database->sets.reserve(database->sets.size() + 1);
    const std::uint64_t id =
        m_resultSets.Add(std::make_shared<ResultSetEntry>(ResultSetEntry{handle, std::move(set)}));
    database->sets.push_back(id);
    return static_cast<INT64>(id);
}

bool CRegistry::RemoveResultSet(INT handle, INT64 id)
{
    const std::shared_ptr<ResultSetEntry> entry = m_resultSets.Find(SetKey(id));
    if (entry == nullptr || entry->handle != handle)
    {
        return false;
    }
    if (const std::shared_ptr<Database> database = m_databases.Find(HandleKey(handle)))
    {
        std::lock_guard guard(database->lock);
        std::erase(database->sets, SetKey(id));
    }
    // Null when a close or another free took it meanwhile.
    const bool taken = m_resultSets.Take(SetKey(id)) != nullptr;
    // After the set left the table: a thread that remembers it looks again.
    m_nGeneration.fetch_add(1, std::memory_order_acq_rel);
    return taken;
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
    const std::uint64_t generation = m_nGeneration.load(std::memory_order_acquire);
    if (last.registry == this && last.id == id && last.handle == handle &&
        last.generation == generation)
    {
        // Null when the set went since; then the table answers below.
        if (std::shared_ptr<CResultSet> set = last.set.lock())
        {
            return set;
        }
    }
    const std::shared_ptr<ResultSetEntry> entry = m_resultSets.Find(SetKey(id));
    if (entry == nullptr || entry->handle != handle)
    {
        return nullptr;
    }
    last = {this, generation, handle, id, entry->set};
    return entry->set;
}
} // namespace Storekeep
