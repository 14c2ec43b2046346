#include "lib/metadata/TagwellLog.h"

#include "platform/logging/ledgerline_client.h"

namespace
{
Ledgerline::ILogger* g_pLogger = nullptr;
int g_nReferences = 0;
} // namespace

Ledgerline::ILogger* TagwellLogger()
{
    return g_pLogger;
}

void AddLoggerReference()
{
    ++g_nReferences;
    if (g_pLogger == nullptr)
    {
        g_pLogger = Ledgerline::OpenLogger(u"Tagwell");
    }
}

void DropLoggerReference()
{
    if (g_nReferences > 0 && --g_nReferences == 0 && g_pLogger != nullptr)
    {
        g_pLogger->Release();
        g_pLogger = nullptr;
    }
}

bool TagwellLogsDebug()
{
    return g_pLogger != nullptr && g_pLogger->GetLogLevel() == Ledgerline::enumLedgerLogLevel_Debug;
}
