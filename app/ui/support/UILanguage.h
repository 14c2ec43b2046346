#pragma once

// The user-interface language: the system's one record of it (the language
// setting store), read by the main program and the settings program, and
// the language folder of each Windows language id.
//
// The store is the per-user registry value "UILanguage" (REG_SZ) under
// HKEY_CURRENT_USER "SOFTWARE\Corvana\Corvana Tessaly", holding a
// three-letter language code ("ENU", "DEU", ...).

#include "platform/base/wintypes.h"

// The language id of the stored code; 0 when none is stored, the store
// cannot be read or the code is unknown. Read anew at every call.
WORD GetUILanguageId();
// Fills a caller buffer of 128 characters with the stored code; the
// buffer keeps what it held when the store cannot be read.
void GetUILanguageCode(WCHAR* code);
// Stores a code of the language table; anything else is not stored.
void SetUILanguageCode(const WCHAR* code);

// Writes the folder name of the id ("de-DE"; "en-US" for an id not in the
// table) at dest, which holds at least 6 characters. Always true.
bool GetLanguageFolder(DWORD languageId, WCHAR* dest);
