#include "services/foldermonitor/Logging.h"

#include "platform/logging/ledgerline_client.h"

#include <atomic>
#include <mutex>

namespace Sentrybox
{
namespace
{
std::mutex s_lock;
int s_count = 0;
std::atomic<Ledgerline::ILogger*> s_logger{nullptr};
} // namespace

void BindLogging()
{
    std::lock_guard guard(s_lock);
    if (s_count++ == 0)
    {
        s_logger.store(Ledgerline::OpenLogger(u"Sentrybox"));
    }
}

void UnbindLogging()
{
    std::lock_guard guard(s_lock);
    if (s_count > 0 && --s_count == 0)
    {
        Ledgerline::ILogger* logger = s_logger.exchange(nullptr);
        if (logger)
        {
            Ledgerline::ReleaseLogger(logger);
        }
    }
}

Ledgerline::ILogger* Logger()
{
    return s_logger.load();
}

bool IsDebugLogging()
{
    Ledgerline::ILogger* logger = Logger();
    return logger && logger->GetLogLevel() == Ledgerline::enumLedgerLogLevel_Debug;
}
} // namespace Sentrybox
