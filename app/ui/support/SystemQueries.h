#pragma once

// What the program asks the system about its installation and its
// surroundings: the per-user data-migration mark, the version texts in the
// machine registry, other tools of the phone maker that run, and the
// generation of the system it runs on.

#include "platform/base/wintypes.h"

// 1 when the data migration mark is not set (the key is made when missing);
// 0 when it is set or the key cannot be opened.
int IsUpdateModeUnset();
int SetUpdateMode();
// The pre-installed edition's version text into a buffer of 50 characters
// (cut to 49); 0 when there is none.
int GetPreinstalledVersion(WCHAR* version);
// The installed program's version text into a buffer of 260 characters;
// the buffer is left alone when there is none.
void GetInstalledVersion(WCHAR* version);
bool IsWpxRunning();
bool IsServiceToolMutexPresent();
// 0 Windows XP, 1 Vista, 2 Windows 7, 3 anything else; this system is
// "anything else" and behaves as the newest generation.
int GetOSVersionClass();
