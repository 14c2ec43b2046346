#pragma once

// Path, folder and file helpers that most libraries of the suite carry.
// Strings are zero-terminated UTF-16; the separator is "/". A path buffer
// holds MAX_PATH (260) characters and every copy into one is bounded: at
// most 259 characters and always the terminator. A null or empty path is a
// failure, never a fault. The functions keep no state and may be called
// from any thread.

#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

// Splits a path at its last "/": the folder before it, the file name after
// it (the whole path when that part is empty), the extension from the last
// "." of the file name. Outputs are 260-character buffers, each may be null.
BOOL SplitPath(const WCHAR* path, WCHAR* fileName, WCHAR* folder, WCHAR* extension);
// The program folder (of the executable, not of the asking library), ending
// in "/". FALSE when it cannot be read or does not fit.
BOOL GetModuleFolder(WCHAR* folder);
BOOL IsFileExist(const WCHAR* path);
BOOL IsFolderExist(const WCHAR* path);
// Creates the folder after every missing parent; TRUE only when this call
// made the folder itself (an existing folder gives FALSE).
BOOL CreateFolderTree(const WCHAR* path);
// Whether the path lies on a fixed disk; only the drive counts, so a path
// that does not exist yet is judged by the part of it that does.
BOOL IsFixedDrive(const WCHAR* path);
// Deletes a folder with everything below it, or a single file; symbolic
// links are removed, never followed. TRUE also when nothing was there or
// something could not be deleted.
BOOL DeleteFolderTree(const WCHAR* path);
// Makes the item writable, then removes it (a folder only when empty).
BOOL DeletePathItem(const WCHAR* path);
// 0 when the size cannot be read.
UINT64 GetFileSize64(const WCHAR* path);
// The folder of a shell folder id (CSIDL), created when missing. FALSE for
// an id without a counterpart, or a path that does not fit the buffer.
BOOL GetSpecialFolder(int csidl, WCHAR* path);

// Path pieces for code that keeps its paths as strings (any length).
// The text before the last "/" (without it); empty when there is none.
std::u16string_view ParentOfPath(std::u16string_view path);
// The text after the last "/"; the whole path when there is none.
std::u16string_view NameOfPath(std::u16string_view path);
// The folder, one "/" unless it already ends with one, and the name.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);
// Whether the path is the folder or lies below it: it begins with the
// folder (letter case ignored) and continues with "/" or ends there, so
// "/Music" covers "/Music/a.mp3" but not "/Music2/a.mp3". A folder that
// ends with "/" covers what begins with it.
bool IsPathAtOrBelow(std::u16string_view path, std::u16string_view folder);
