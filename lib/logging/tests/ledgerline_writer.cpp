// A process that logs as the main program does at its start and end: the
// connection monitor writes a line through Tallybook before the logging
// library starts, then a logger writes an Error line and the process returns
// from main without shutting logging down. Exit code 0 when every call took
// its line.

#include "outside/Tallybook/Tallybook.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/module/library.h"

int main()
{
    // Bound by name as the monitor binds it.
    HMODULE backEnd = platform::module::LoadLibrary(u"Tallybook.dll");
    const auto writeLog = platform::module::GetProc<PFN_Tallybook_WriteLog>(backEnd, "WriteLog");
    if (writeLog == nullptr ||
        !writeLog(0, u"Plugwatch.CStatusManager::Start: before the logging library", 0, 3))
    {
        return 1;
    }
    Ledgerline::ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    if (logger == nullptr)
    {
        return 1;
    }
    logger->Error(u"queued at the end");
    return 0;
}
