#pragma once

// Tallybook, the makers' log-database back-end, as its callers bind it by
// name from "Tallybook.so" in the program folder. InitLog opens the log
// database under an account: the first InitLog of a new database sets the
// account (only a salted hash of the password is kept), later ones must give
// the same user name and password or the database stays closed. WriteLog
// stores one line with three numbers whose meaning is the caller's; without
// an open database (no InitLog yet, or a refused one) it stores nothing and
// returns FALSE.
// Callable from any thread; several processes may write one database.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_EXPORT BOOL InitLog(const WCHAR* userName, const WCHAR* password,
                            const WCHAR* databasePath);
CORVANA_EXPORT BOOL WriteLog(INT code, const WCHAR* line, INT category, INT severity);
CORVANA_EXPORT void UninitLog();

using PFN_Tallybook_InitLog = BOOL (*)(const WCHAR* userName, const WCHAR* password,
                                       const WCHAR* databasePath);
using PFN_Tallybook_WriteLog = BOOL (*)(INT code, const WCHAR* line, INT category, INT severity);
using PFN_Tallybook_UninitLog = void (*)();
