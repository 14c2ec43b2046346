/*
 * Opens the logger under a mutex on first need, then hands every later caller the same pointer.
 */
#include "app/settings/SyncMgtLogger.h"

#include "platform/logging/ledgerline_client.h"

#include <mutex>

Ledgerline::ILogger* GetSyncMgtLogger()
{
    static std::mutex lock;
    static Ledgerline::ILogger* logger = nullptr;
    std::lock_guard guard(lock);
    if (logger == nullptr)
    {
        logger = Ledgerline::OpenLogger(u"SyncMgt");
    }
    return logger;
}
