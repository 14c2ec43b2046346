#pragma once

// "VYX.ini", the library's INI file, in its configuration folder (the
// library's own folder unless start-up names another), installed
// read-only. What the library writes goes to the user's own "VYX.ini" in
// the user's data folder, which holds only the written keys and is read
// first, key by key. The readers of
// numbers, texts and integers with defaults are the library's one set
// (ReadIniNumber, ReadIniString, ReadIniInt of the core link); these are
// the rest. A value is cut at its first ";" and loses the blanks before
// it; codes: 0 found, 119 no such list item, 120 missing, 122 not written.

#include "platform/base/mfc_string.h"

#include <string>

// The folder of the library's own file, with a trailing separator.
std::string CoreModuleDirectory();

// An empty folder means the library's own; one trailing separator goes.
int SetConfigDirectory(const CString& folder);
// The full path of "VYX.ini" (set to the library's folder on first use).
std::string GetIniPath();

// True when the profile read gave at least one character (before the cut).
bool ReadIniRaw(const char* section, const char* key, const char* defaultValue, CString* value);
bool WriteIniRaw(const char* section, const char* key, const char* value);

[[nodiscard]] int ReadIniValue(const char* section, const char* key, CString* value);
// The index-th item (from 0) of the value split at commas; runs of commas
// count as one separator.
[[nodiscard]] int ReadIniListItem(const char* section, const char* key, int index, CString* item);
[[nodiscard]] int ReadIniListItem2(const char* section, const char* key, const char* secondKey,
                                   int index, CString* item);
[[nodiscard]] int WriteIniString(const char* section, const char* key, const CString& value);
