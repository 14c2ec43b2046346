/*
 * Runs passive checkpoints of a database's log on one worker thread. Request sets a flag under the
 * lock and wakes Work; the destructor sets the stop flag the same way and joins.
 */
#include "outside/Cachery/CacheCheckpoint.h"

#include <sqlite3.h>

namespace Cachery
{
CBackgroundCheckpoint::~CBackgroundCheckpoint()
{
    {
        std::lock_guard hold(m_lock);
        m_bStopping = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable())
    {
        m_worker.join();
    }
}

void CBackgroundCheckpoint::Request()
{
    {
        std::lock_guard hold(m_lock);
        m_bRequested = true;
        if (!m_worker.joinable())
        {
            m_worker = std::thread([this] { Work(); });
        }
    }
    m_wake.notify_one();
}

void CBackgroundCheckpoint::Work()
{
    sqlite3* db = nullptr;
    // The connection is used by this thread alone; it finds the file in WAL
    // mode (and can checkpoint it) once it has read it.
    if (sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
    {
        // SQLite may hand out a handle even when opening fails, so it is closed here. With a null
        // handle, requests are taken but do nothing.
        sqlite3_close(db);
        db = nullptr;
    }
    std::unique_lock hold(m_lock);
    for (;;)
    {
        m_wake.wait(hold, [this] { return m_bRequested || m_bStopping; });
        // Stopping wins over a request still pending.
        if (m_bStopping)
        {
            break;
        }
        // Cleared before the lock is released, so a request made during the checkpoint stays set
        // and causes another run.
        m_bRequested = false;
        hold.unlock();
        if (db != nullptr)
        {
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        hold.lock();
    }
    hold.unlock();
    sqlite3_close(db);
}
} // namespace Cachery
