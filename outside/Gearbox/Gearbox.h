#pragma once

// The device utility library: small text, path, time and memory helpers and
// the device libraries' log, as the device facade, the mass-storage library
// and the album sync engine call them. Texts are UTF-16; path buffers hold
// MAX_PATH (260) characters. Paths may use "\" or "/" as separators.

#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/base/wintypes.h"

CORVANA_EXPORT [[nodiscard]] void* DA_Alloc(SIZE_T bytes);
CORVANA_EXPORT void DA_Free(void* block);
CORVANA_EXPORT [[nodiscard]] WCHAR* DA_wStrDup(const WCHAR* text);
CORVANA_EXPORT WCHAR* DA_wStrCpy(WCHAR* dest, const WCHAR* src);
// Copies up to `count` characters and stops after the source's terminator;
// adds none of its own.
CORVANA_EXPORT WCHAR* DA_wMemCpy(WCHAR* dest, const WCHAR* src, SIZE_T count);
CORVANA_EXPORT [[nodiscard]] BOOL DA_IsValidStr(const WCHAR* text);
CORVANA_EXPORT [[nodiscard]] const WCHAR* DA_wcsistr(const WCHAR* text, const WCHAR* part);
CORVANA_EXPORT [[nodiscard]] BOOL DA_IsInTargetPath(const WCHAR* path, const WCHAR* prefix);

// Folder part (without a trailing separator), file name with extension and
// extension without its dot; each output may be null.
CORVANA_EXPORT [[nodiscard]] BOOL DA_SplitPath(const WCHAR* path, WCHAR* folder, WCHAR* fileName,
                                               WCHAR* extension);
CORVANA_EXPORT [[nodiscard]] BOOL DA_SplitPathFolder(const WCHAR* folderPath, WCHAR* parent,
                                                     WCHAR* lastPart);
CORVANA_EXPORT [[nodiscard]] BOOL DA_RemoveExt(const WCHAR* path, WCHAR* out);
// The program folder, ending in the platform's separator.
CORVANA_EXPORT [[nodiscard]] BOOL DA_GetAppPath(WCHAR* buffer, DWORD size);
// The id without its access prefix ("MSC:", "MTP:", "MODEM:", "WENK:").
CORVANA_EXPORT [[nodiscard]] BOOL DA_ConvertDeivceId(const WCHAR* deviceId, WCHAR* out,
                                                     INT reserved);

// Storage names. The storage form of a path on a phone's drive is the path
// without its drive ("E:\Music\a.mp3" is "\Music\a.mp3"), so that stored
// paths outlive a change of drive letter. With `display`: the storage form
// of a drive path (a storage form stays as it is). With `workDrive` and
// `storage`: the path on the work drive ("\Music\a.mp3" on "F:" is
// "F:\Music\a.mp3"). Non-zero when the output holds such a form; a PC path
// is copied unchanged and gives 0.
CORVANA_EXPORT BOOL DA_ModifyStorageName(const WCHAR* path, INT reserved, WCHAR* display,
                                         const WCHAR* workDrive, WCHAR* storage);

CORVANA_EXPORT [[nodiscard]] DATE DA_FileTime2Date(FILETIME time);
CORVANA_EXPORT [[nodiscard]] DATE DA_SystemTime2Date(WORD year, WORD month, WORD day, WORD hour,
                                                     WORD minute, WORD second);
// A network path ("\\server\share\..." or "//server/share/...") in its
// backslash form; false for any other path.
CORVANA_EXPORT [[nodiscard]] BOOL DA_FixNetPath(const WCHAR* path, WCHAR* out);
// 0 for success, else the device libraries' nearest result code.
CORVANA_EXPORT [[nodiscard]] LONG HRESULT2DAERR(HRESULT hr);
// The text with every "'" doubled, to stand between single quotes in SQL.
// False (and an empty buffer) when it does not fit.
CORVANA_EXPORT [[nodiscard]] BOOL ToUnicodeString(const WCHAR* text, WCHAR* buffer, INT size);

// Appends one formatted line (wide printf format, Windows semantics) to
// "DeviceAccess.log" in the suite's log folder.
CORVANA_EXPORT void DA_WriteLog(INT level, const WCHAR* format, ...);
