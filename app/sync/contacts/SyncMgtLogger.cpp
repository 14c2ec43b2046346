/*
 * Opens one shared logger on first use; after a failed opening, the next call tries again.
 */
#include "app/sync/contacts/SyncMgtLogger.h"

#include "platform/logging/ledgerline_client.h"

#include <mutex>

namespace
{
std::mutex g_lock;
Ledgerline::ILogger* g_logger = nullptr;
} // namespace

bool InitSyncMgtLogger()
{
    std::lock_guard guard(g_lock);
    if (!g_logger)
    {
        g_logger = Ledgerline::OpenLogger(u"SyncMgt");
    }
    return g_logger != nullptr;
}

Ledgerline::ILogger* GetSyncMgtLogger()
{
    if (!InitSyncMgtLogger())
    {
        return nullptr;
    }
    // InitSyncMgtLogger has released the mutex by now; std::mutex cannot be locked twice by one
    // thread.
    std::lock_guard guard(g_lock);
    return g_logger;
}
