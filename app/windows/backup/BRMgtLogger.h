#pragma once

// The logger of backup and restore (tag "BRMgt"), had once per process;
// null when the logging library cannot be had, and the line is skipped.

#include "platform/logging/ledgerline.h"

Ledgerline::ILogger* GetBRMgtLogger();

template <class... Args>
void BRMgtDebug(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetBRMgtLogger())
    {
        logger->Debug(format, args...);
    }
}
