/*
 * Answers start-up questions about the update mode, the recorded versions, running programs and
 * the system version. The update mode belongs to the current user and is read and written here,
 * while the versions are machine-wide and only read. Registry keys are opened and closed within
 * each query, so nothing is held between calls.
 */
#include "app/ui/support/SystemQueries.h"

#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/config/registry.h"
#include "platform/proc/process_snapshot.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"

namespace
{
using namespace platform::config;

constexpr const char16_t* kUpdateProfileKey = u"SOFTWARE\\Corvana\\Corvana Tessaly\\UpdateProfile";
constexpr const char16_t* kUpdateModeValue = u"UpdateMode";
constexpr const char16_t* kPreinstalledKey =
    u"SOFTWARE\\Corvana\\Corvana tessaly Pre-Installed Info";
constexpr const char16_t* kInstalledKey = u"SOFTWARE\\Corvana\\Corvana Tessaly";
constexpr const char16_t* kVersionValue = u"Version";
constexpr const char16_t* kUpdateApplication = u"wpx.exe";
// The maker's service tool works on the phone of the session it runs in:
// its mutex is the session's, so no other user's tool, or a lock file
// another user leaves, keeps this user's program from starting.
constexpr const char16_t* kServiceToolMutex = u"CorvanaVLK";

HKEY OpenUpdateProfile(REGSAM access)
{
    HKEY key = nullptr;
    // This call opens the key or makes it when missing, so even a mere query can create it. The
    // caller closes the returned key.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kUpdateProfileKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       access, nullptr, &key, nullptr) != ERROR_SUCCESS)
    {
        return nullptr;
    }
    return key;
}

// The "Version" text of a machine key, read into 128 characters.
bool ReadVersion(const char16_t* keyName, WCHAR (&text)[128])
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    DWORD type = 0;
    // One character is held back for the terminator written below: 128 characters are 256 bytes,
    // of which 254 are offered.
    DWORD size = sizeof(text) - sizeof(WCHAR);
    LONG result =
        RegQueryValueEx(key, kVersionValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    {
        return false;
    }
    // Stored registry text need not end in a terminator, so one is set behind the bytes received.
    // The size is in bytes: 10 bytes are 5 characters, so index 5 becomes 0.
    text[std::min<std::size_t>(size / sizeof(WCHAR), 127)] = 0;
    return true;
}
} // namespace

int IsUpdateModeUnset()
{
    HKEY key = OpenUpdateProfile(KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY);
    if (!key)
    {
        return 0;
    }
    DWORD value = 0xFFFFFFFF;
    DWORD size = sizeof(value);
    DWORD type = 0;
    LONG result = RegQueryValueEx(key, kUpdateModeValue, nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A value that cannot be read counts as unset and gives 1, but a key that cannot be opened
    // gives 0 above.
    if (result != ERROR_SUCCESS)
    {
        return 1;
    }
    return value == 0 ? 1 : 0;
}

int SetUpdateMode()
{
    HKEY key = OpenUpdateProfile(KEY_SET_VALUE);
    if (!key)
    {
        return 0;
    }
    // Once 1 is stored, IsUpdateModeUnset answers 0 for this user.
    DWORD one = 1;
    LONG result = RegSetValueEx(key, kUpdateModeValue, 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 1 : 0;
}

int GetPreinstalledVersion(WCHAR* version)
{
    WCHAR text[128] = {};
    if (!version || !ReadVersion(kPreinstalledKey, text))
    {
        return 0;
    }
    // The caller's buffer must hold 50 characters; a longer version is cut. GetInstalledVersion
    // expects MAX_PATH characters instead.
    platform::base::CopyToBuffer(version, 50, text);
    return 1;
}

void GetInstalledVersion(WCHAR* version)
{
    WCHAR text[128] = {};
    // Nothing reports a failure and the buffer is then left as it was, so the caller should empty
    // it beforehand.
    if (version && ReadVersion(kInstalledKey, text))
    {
        platform::base::CopyToBuffer(version, MAX_PATH, text);
    }
}

bool IsWpxRunning()
{
    return platform::proc::IsProcessRunning(kUpdateApplication);
}

bool IsServiceToolMutexPresent()
{
    // Only looks: a mutex made for the probe would be, for that moment,
    // the tool's to any program starting then.
    const bool present = platform::sync::NamedMutexExists(kServiceToolMutex);
    if (present)
    {
        platform::base::OutputDebugStringW(u"Found MUTEX_VLK");
    }
    return present;
}

int ClassifyOSVersion(const OSVersion* version)
{
    if (!version)
    {
        return 3;
    }
    const bool workstation = version->wProductType == kProductWorkstation;
    const DWORD major = version->dwMajorVersion;
    const DWORD minor = version->dwMinorVersion;
    // Version 5.1 gives 0 for any product type, but 5.2 only for a workstation; a 5.2 server falls
    // through to 3.
    if (major == 5 && (minor == 1 || (minor == 2 && workstation)))
    {
        return 0;
    }
    if (major == 6 && minor <= 1 && workstation)
    {
        // Workstations only: 6.0 gives 1 and 6.1 gives 2. Servers of these versions, and 6.2 or
        // later, end at 3.
        return minor == 0 ? 1 : 2;
    }
    return 3;
}

int GetOSVersionClass()
{
    // The null record makes this 3 on every call.
    return ClassifyOSVersion(nullptr); // no Windows version record to read here
}
