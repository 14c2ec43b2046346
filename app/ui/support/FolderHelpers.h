#pragma once

// The program's folders, parent folders, existence tests and folder
// creation. Paths are wide texts of at most 260 characters including the
// terminator (MAX_PATH) in caller buffers of that size, with the
// platform's separator: a folder written with "a trailing backslash" ends
// in '/'.

#include "platform/base/wintypes.h"

// The program folder with a trailing separator.
[[nodiscard]] bool GetModuleDir(WCHAR* path);
[[nodiscard]] int GetAppFolder(WCHAR* path);
// Everything before the last separator (empty when there is none).
int GetParentFolder(const WCHAR* path, WCHAR* parent);

// The program's data folder below the local application data,
// "Corvana/Corvana Tessaly Dare", made when missing. False when it cannot
// be had or made.
[[nodiscard]] bool CreateZoriDataFolder(WCHAR* path);
// Fills the data folder of the pre-installed edition ("Corvana/Corvana
// Tessaly" below the local application data) into the process-wide buffer
// read by the data migration; nothing is made.
[[nodiscard]] bool InitDataRootFolder();
const WCHAR* GetDataRootFolder();

int IsExistingFile(const WCHAR* path);
// Creates the folder and every missing parent; 1 only when it made the
// last level (an existing folder gives 0).
int CreateDirectoryTree(const WCHAR* path);
// True when the folder exists or could be made (with its parents).
[[nodiscard]] bool EnsureFolder(const WCHAR* path);
