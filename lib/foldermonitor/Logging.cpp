#include "lib/foldermonitor/Logging.h"

#include "platform/logging/ledgerline_client.h"

#include <atomic>
#include <mutex>

namespace Deskward
{
namespace
{
std::mutex g_lock;
int g_monitors = 0;                                  // under g_lock
std::atomic<Ledgerline::ILogger*> g_logger{nullptr}; // written under g_lock
} // namespace

void BindLogging()
{
    std::lock_guard guard(g_lock);
    ++g_monitors;
    if (!g_logger.load())
    {
        g_logger = Ledgerline::OpenLogger(u"Deskward");
    }
}

void UnbindLogging()
{
    std::lock_guard guard(g_lock);
    if (g_monitors > 0 && --g_monitors == 0)
    {
        Ledgerline::ReleaseLogger(g_logger.exchange(nullptr));
    }
}

Ledgerline::ILogger* Logger()
{
    return g_logger.load();
}

bool IsDebugLogging()
{
    Ledgerline::ILogger* logger = Logger();
    return logger && logger->GetLogLevel() == Ledgerline::enumLedgerLogLevel_Debug;
}
} // namespace Deskward
