#pragma once

// The INI profile functions with the semantics of their Windows namesakes,
// in a wide (UTF-16) and a narrow (UTF-8) form. The file is read on every
// call, so a change by another process is seen at once.
//
// Reading (see CIniDocument for the file's syntax):
// - a value enclosed in matching single or double quotes loses them;
// - a missing file, section or key gives the default (null means "") with
//   its trailing blanks removed, and the last error ERROR_FILE_NOT_FOUND;
// - a file that does not decode (invalid UTF-16 or UTF-8) reads as empty
//   with the last error ERROR_NO_UNICODE_TRANSLATION;
// - the result is cut to the buffer: at most size - 1 units and a
//   terminator, and the return value is the number of units copied (so
//   size - 1 when cut). A list (section names, keys, entries) holds each
//   item with its terminator and a final extra terminator; cut, it returns
//   size - 2. The narrow form cuts in bytes.
// - GetPrivateProfileInt reads the value as a signed integer in decimal,
//   or with a 0x, 0o or 0b prefix, up to the first other character; a
//   negative value is returned as its unsigned bit pattern, text that is no
//   number as 0, and a missing or empty value as the default.
//
// Writing (WritePrivateProfileString) creates the file and the section when
// missing, replaces the key's first entry or adds it at the end of the
// section; a null value deletes the key, a null key the whole section. The
// file is rewritten through a temporary file and a rename, under a lock
// that every process of the suite takes for that file, with its encoding,
// its line ends and every line it does not concern kept intact. A file that
// does not decode is never rewritten (ERROR_NO_UNICODE_TRANSLATION). Text
// that would change the file's structure - a line break anywhere, '=' in a
// key or a key starting with ';' or '[', ']' in a section name - is refused
// with ERROR_INVALID_PARAMETER rather than written.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <filesystem>
#include <optional>

CORVANA_PLATFORM_API_BEGIN

namespace platform::config
{
DWORD GetPrivateProfileString(const char16_t* section, const char16_t* key,
                              const char16_t* defaultValue, char16_t* buffer, DWORD size,
                              const char16_t* file);
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* file);

UINT GetPrivateProfileInt(const char16_t* section, const char16_t* key, INT defaultValue,
                          const char16_t* file);
UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* file);

DWORD GetPrivateProfileSection(const char16_t* section, char16_t* buffer, DWORD size,
                               const char16_t* file);
DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* file);

DWORD GetPrivateProfileSectionNames(char16_t* buffer, DWORD size, const char16_t* file);
DWORD GetPrivateProfileSectionNames(char* buffer, DWORD size, const char* file);

BOOL WritePrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* value,
                               const char16_t* file);
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// The lock file every WritePrivateProfileString of `file` holds (exclusive;
// in the user's own runtime folder for a file in a folder of the user's,
// else machine-wide, shared with other users: see sync::CFileLock). A caller that reads a value
// and acts on it holds the same lock around both, so that no write of the
// file comes between them. nullopt with the last error set when the
// runtime folder cannot be found.
std::optional<std::filesystem::path> GetProfileLockFile(const std::filesystem::path& file);
} // namespace platform::config
CORVANA_PLATFORM_API_END
