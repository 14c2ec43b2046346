#include "lib/metadata/TagwellLog.h"

#include "platform/logging/ledgerline_client.h"

#include <atomic>
#include <mutex>

namespace
{
// Managers are made and destroyed on several threads at once (the main
// program's worker, the transfer library's sessions): the count and the
// binding change under a lock.
std::mutex g_lock;
std::atomic<Ledgerline::ILogger*> g_pLogger{nullptr};
int g_nReferences = 0;
} // namespace

Ledgerline::ILogger* TagwellLogger()
{
    return g_pLogger;
}

void AddLoggerReference()
{
    std::lock_guard guard(g_lock);
    ++g_nReferences;
    if (g_pLogger == nullptr)
    {
        g_pLogger = Ledgerline::OpenLogger(u"Tagwell");
    }
}

void DropLoggerReference()
{
    std::lock_guard guard(g_lock);
    if (g_nReferences > 0 && --g_nReferences == 0 && g_pLogger != nullptr)
    {
        g_pLogger.exchange(nullptr)->Release();
    }
}

bool TagwellLogsDebug()
{
    Ledgerline::ILogger* logger = g_pLogger;
    return logger != nullptr && logger->GetLogLevel() == Ledgerline::enumLedgerLogLevel_Debug;
}
