#include "lib/plugins/thumbnails/PinviewLog.h"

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
int g_nManagers = 0;
} // namespace

Ledgerline::ILogger* PinviewLogger()
{
    return g_pLogger;
}

void BindLogger()
{
    std::lock_guard guard(g_lock);
    ++g_nManagers;
    if (g_pLogger == nullptr)
    {
        g_pLogger = Ledgerline::OpenLogger(u"Pinview");
    }
}

void UnbindLogger()
{
    std::lock_guard guard(g_lock);
    if (g_nManagers > 0 && --g_nManagers == 0 && g_pLogger != nullptr)
    {
        g_pLogger.exchange(nullptr)->Release();
    }
}

bool PinviewLogsDebug()
{
    Ledgerline::ILogger* logger = g_pLogger;
    return logger != nullptr && logger->GetLogLevel() == Ledgerline::enumLedgerLogLevel_Debug;
}
