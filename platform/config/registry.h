#pragma once

// The registry functions in the shape of their Windows namesakes, over the
// persistent store (registry_store.h). Each returns ERROR_SUCCESS or a
// Win32 error code: ERROR_FILE_NOT_FOUND for a missing key or value,
// ERROR_KEY_DELETED for an open key that was deleted meanwhile,
// ERROR_MORE_DATA (with the size needed) for a short buffer,
// ERROR_NO_MORE_ITEMS past the end of an enumeration, ERROR_ACCESS_DENIED
// for a write through a key opened for reading only (or a store folder this
// user may not write), ERROR_INVALID_HANDLE for a handle that is not open.
//
// Key paths use backslashes ("SOFTWARE\Corvana\Corvana Tessaly"); a
// leading or doubled backslash is ERROR_BAD_PATHNAME. HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes. A null or empty value name is the
// key's default value.
//
// The narrow forms take UTF-8 names; for REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ they give and take the data as UTF-8 (sizes in its bytes),
// as the ANSI functions do with the code page. Handles may be used from
// any thread.

#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

namespace platform::config
{
LONG RegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result);
// Creates the key and its missing parents, or opens it; disposition tells which.
LONG RegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* keyClass,
                    DWORD options, REGSAM access, void* security, PHKEY result, DWORD* disposition);
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                    REGSAM access, void* security, PHKEY result, DWORD* disposition);
LONG RegCloseKey(HKEY key);

LONG RegQueryValueEx(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* size);
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* size);
LONG RegSetValueEx(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD size);
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD size);
LONG RegDeleteValue(HKEY key, const char16_t* name);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY key, const char16_t* subKey);
// Deletes the subkey with everything below it; a null subkey empties the
// key itself of values and subkeys.
LONG RegDeleteTree(HKEY key, const char16_t* subKey);

// Names in characters; on entry the buffer's size with the terminator, on
// return the name's length without it.
LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                  char16_t* keyClass, DWORD* classLength, FILETIME* lastWriteTime);
LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* size);
LONG RegQueryInfoKey(HKEY key, char16_t* keyClass, DWORD* classLength, DWORD* reserved,
                     DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                     DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                     FILETIME* lastWriteTime);
} // namespace platform::config
CORVANA_PLATFORM_API_END
