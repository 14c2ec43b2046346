#pragma once

// The logger of the sync framework and the data providers (tag "SyncMgt"),
// had once per process; null when the logging library cannot be had, and
// the line is then skipped.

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
