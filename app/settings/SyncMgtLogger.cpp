#include "app/settings/SyncMgtLogger.h"

#include "platform/logging/ledgerline_client.h"

#include <mutex>

Ledgerline::ILogger* GetSyncMgtLogger()
{
    static std::once_flag once;
    static Ledgerline::ILogger* logger = nullptr;
    std::call_once(once, [] { logger = Ledgerline::OpenLogger(u"SyncMgt"); });
    return logger;
}
