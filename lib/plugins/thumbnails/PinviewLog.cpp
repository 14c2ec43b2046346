#include "lib/plugins/thumbnails/PinviewLog.h"

#include "platform/logging/ledgerline_client.h"

namespace
{
Ledgerline::ILogger* g_pLogger = nullptr;
int g_nManagers = 0;
} // namespace

Ledgerline::ILogger* PinviewLogger()
{
    return g_pLogger;
}

void BindLogger()
{
    ++g_nManagers;
    if (g_pLogger == nullptr)
    {
        g_pLogger = Ledgerline::OpenLogger(u"Pinview");
    }
}

void UnbindLogger()
{
    if (g_nManagers > 0 && --g_nManagers == 0 && g_pLogger != nullptr)
    {
        g_pLogger->Release();
        g_pLogger = nullptr;
    }
}

bool PinviewLogsDebug()
{
    return g_pLogger != nullptr && g_pLogger->GetLogLevel() == Ledgerline::enumLedgerLogLevel_Debug;
}
