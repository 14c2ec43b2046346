/*
 * Turns commit notifications into checkpoints through two flags, requested and stopping, guarded
 * by one mutex and condition variable. OnCommit runs on the committing thread and either sets the
 * request flag or checkpoints in place. Work sleeps until a flag is set and checkpoints with the
 * lock released, so Request never waits for the copy.
 */
#include "platform/sqlite/background_checkpoint.h"

#include <sqlite3.h>

namespace platform::sqlite
{
BackgroundCheckpoint::~BackgroundCheckpoint()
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

void BackgroundCheckpoint::Attach(sqlite3* db)
{
    sqlite3_wal_hook(db, &BackgroundCheckpoint::OnCommit, this);
}

int BackgroundCheckpoint::OnCommit(void* checkpoint, sqlite3* db, const char* name, int pages)
{
    auto* self = static_cast<BackgroundCheckpoint*>(checkpoint);
    // With a mark of 16, a commit that leaves 15 pages does nothing, 16 to 63 wake the thread, and
    // 64 or more are folded here.
    if (pages >= 4 * self->m_nMarkPages)
    {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    else if (pages >= self->m_nMarkPages)
    {
        self->Request();
    }
    return SQLITE_OK;
}

void BackgroundCheckpoint::Request()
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

void BackgroundCheckpoint::Work()
{
    sqlite3* db = nullptr;
    // The connection is used by this thread alone; it finds the file in WAL
    // mode (and can checkpoint it) once it has read it.
    if (sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
    {
        // A failed open can still leave a connection to close. With db null the loop keeps
        // consuming requests without work.
        sqlite3_close(db);
        db = nullptr;
    }
    std::unique_lock hold(m_lock);
    for (;;)
    {
        m_wake.wait(hold, [this] { return m_bRequested || m_bStopping; });
        if (m_bStopping)
        {
            break;
        }
        // Cleared before the checkpoint, not after it, so a request that arrives during the run
        // survives.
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
} // namespace platform::sqlite
