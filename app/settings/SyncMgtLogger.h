#pragma once

// The logger of the sync framework, the data providers and the contacts
// sync (tag "SyncMgt"), kept for the life of the process once had. Null
// while the logging library cannot give it; the line is then skipped and
// the next call asks again. Lines name ids and counts only, never what a
// contact holds.

#include "platform/logging/ledgerline.h"

Ledgerline::ILogger* GetSyncMgtLogger();

template <class... Args>
void SyncMgtDebug(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(format, args...);
    }
}

template <class... Args>
void SyncMgtError(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Error(format, args...);
    }
}
