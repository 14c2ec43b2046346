#pragma once

// Tallybook, the makers' log-database back-end, as its callers bind it by
// name from "Tallybook.so" in the program folder. InitLog opens the log
// database under an account: the first InitLog of a new database sets the
// account (only a salted hash of the password is kept), later ones must give
// the same user name and password or the database stays closed. WriteLog
// stores one line with three numbers whose meaning is the caller's, stamped
// with the time of the call; it returns at once and a thread of the library
// writes the line. Lines written before the process's first InitLog are kept
// for the database it opens; UninitLog, a later InitLog and the end of the
// process first write every line accepted before them. WriteLog returns
// FALSE, and keeps nothing, after UninitLog or a refused InitLog.
// Callable from any thread; several processes may write one database.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_EXPORT [[nodiscard]] BOOL InitLog(const WCHAR* userName, const WCHAR* password,
                                          const WCHAR* databasePath);
CORVANA_EXPORT [[nodiscard]] BOOL WriteLog(INT code, const WCHAR* line, INT category, INT severity);
CORVANA_EXPORT void UninitLog();

using PFN_Tallybook_InitLog = BOOL (*)(const WCHAR* userName, const WCHAR* password,
                                       const WCHAR* databasePath);
using PFN_Tallybook_WriteLog = BOOL (*)(INT code, const WCHAR* line, INT category, INT severity);
using PFN_Tallybook_UninitLog = void (*)();
