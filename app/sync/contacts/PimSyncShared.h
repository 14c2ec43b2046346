#pragma once

// What the contacts sync's steps share: the sync account's name and type
// as the phone calls take them, their debug lines, and how two names are
// compared.

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/case.h"

#include <string>

inline const char16_t* AccountName()
{
    return SyncAccountName().c_str();
}
inline const char16_t* AccountType()
{
    return SyncAccountType().c_str();
}

template <class... Args>
inline void Log(const char16_t* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(format, args...);
    }
}

inline bool SameName(const std::u16string& a, const std::u16string& b)
{
    return platform::base::FoldCase(a) == platform::base::FoldCase(b);
}
