#pragma once

#include "outside/Storekeep/Connection.h"
#include "outside/Storekeep/ResultSet.h"
#include "platform/base/handle_table.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Storekeep
{
// The process's open databases and result sets, in handle tables: handles
// and result-set values are never reused, so a stale one is refused rather
// than reaching another caller's data; a result set answers only to the
// handle that made it. Every call on a set holds a shared owner of it, so a
// set freed by another thread meanwhile goes away only when that call ends;
// what a call hands out (a field's text) is still valid only until the set
// is freed. Sets and databases are destroyed outside the tables' locks.
class CRegistry
{
public:
    static CRegistry& GetInstance();

    // The database's handle; -1 when no handle is left.
    INT AddConnection(std::unique_ptr<CConnection> connection);
    std::shared_ptr<CConnection> FindConnection(INT handle);
    // Also frees the connection's result sets.
    bool RemoveConnection(INT handle);

    INT64 AddResultSet(INT handle, std::unique_ptr<CResultSet> set);
    bool RemoveResultSet(INT handle, INT64 id);

    // Runs action on the set; fallback when the handle does not hold it.
    template <typename Action, typename Result>
    Result WithResultSet(INT handle, const INT64* id, Result fallback, Action action)
    {
        const std::shared_ptr<CResultSet> set = id == nullptr ? nullptr : Find(handle, *id);
        return set == nullptr ? fallback : action(*set);
    }

private:
    // An open database and the sets made on it.
    struct Database
    {
        std::unique_ptr<CConnection> connection;
        std::mutex lock; // guards the two below
        bool closed = false;
        std::vector<std::uint64_t> sets;
    };
    struct ResultSetEntry
    {
        INT handle;
        std::shared_ptr<CResultSet> set;
    };

    // Callers walk one set call after call, so each thread remembers the set
    // it used last (without owning it); any free or close anywhere makes
    // every thread look again.
    std::shared_ptr<CResultSet> Find(INT handle, INT64 id);

    platform::base::HandleTable<std::uint32_t, Database> m_databases;
    platform::base::HandleTable<std::uint64_t, ResultSetEntry> m_resultSets;
    std::atomic<std::uint64_t> m_nGeneration{0}; // bumped whenever a set goes away
};
} // namespace Storekeep
