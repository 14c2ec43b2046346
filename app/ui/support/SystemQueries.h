#pragma once

// What the program asks the system about its installation and its
// surroundings: the per-user data-migration mark, the version texts in the
// machine registry, other tools of the phone maker that run, and the
// generation of the system it runs on.

#include "platform/base/wintypes.h"

// 1 when the data migration mark is not set (the key is made when missing);
// 0 when it is set or the key cannot be opened.
int IsUpdateModeUnset();
[[nodiscard]] int SetUpdateMode();
// The pre-installed edition's version text into a buffer of 50 characters
// (cut to 49); 0 when there is none.
[[nodiscard]] int GetPreinstalledVersion(WCHAR* version);
// The installed program's version text into a buffer of 260 characters;
// the buffer is left alone when there is none.
void GetInstalledVersion(WCHAR* version);
bool IsWpxRunning();
bool IsServiceToolMutexPresent();

// The parts of a system's version record that decide its class.
struct OSVersion
{
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    BYTE wProductType; // kProductWorkstation, or a server kind
};
constexpr BYTE kProductWorkstation = 1;

// 0 Windows XP (5.1, or 5.2 on a workstation), 1 Vista (6.0 on a
// workstation), 2 Windows 7 (6.1 on a workstation), 3 anything else and a
// version that could not be read (null).
int ClassifyOSVersion(const OSVersion* version);
// The class of the running system. This system has no Windows version
// record to read, so it is "anything else" and behaves as the newest
// generation.
int GetOSVersionClass();
