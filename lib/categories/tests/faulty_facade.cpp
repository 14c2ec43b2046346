// A device facade that passes every call the category library makes on to
// the real one (loaded by name beside it), except where the test asks for
// a fault: copies answering busy, renames refused, playlists that cannot
// take their new items. It also counts what it was asked. Handed to a category
// session in place of the real facade's module, it shows what the library
// does when the phone answers so.

#include "lib/device/facade/Portprobe.h"
#include "platform/module/library.h"

#include <atomic>

namespace
{
// While this holds DA_S_OK, copies go through to the real facade. With another value, each copy
// gets that value as its answer until the test sets DA_S_OK again.
std::atomic<DeviceResult> g_copyAnswer{DA_S_OK};
// Counts down to zero, one step for each refused rename, after which renames pass again without
// another call from the test.
std::atomic<int> g_renamesToRefuse{0};
// The three counters only go up. Nothing here sets them back to zero, so a test that shares the
// process with an earlier one has to compare with a reading taken beforehand.
std::atomic<int> g_copies{0};
std::atomic<bool> g_failFilledPlaylists{false};
std::atomic<int> g_replaces{0};
std::atomic<int> g_pluginCalls{0};

// Looks up an entry of the real module by name and gives it the pointer type asked for. The lookup
// runs on every call; only the module handle is kept.
template <typename Function>
Function Real(const char* name)
{
    // A static in a function template exists once for each Function type, so the library is loaded
    // once for each different signature, at the first call that uses it.
    static HMODULE module = platform::module::LoadLibrary(u"Portprobe");
    return platform::module::GetProc<Function>(module, name);
}
} // namespace

// Takes both the pointer type and the looked-up name from one word, so the two cannot drift apart:
// REAL(NDevice_EndScan) becomes Real<decltype(&::NDevice_EndScan)>("NDevice_EndScan"). The ::name
// is the function defined in this very file, but decltype only reads its type. The call itself
// goes through the pointer from the real module; calling ::name directly would recurse without
// end.
#define REAL(name) Real<decltype(&::name)>(#name)

// The faults: a copy answer other than 0 is given without copying; the
// next `renames` renames of files answer a device failure.
CORVANA_EXPORT void FaultyFacade_Set(DeviceResult copyAnswer, int renames)
{
    // Both settings are replaced, not added to: Set(DA_S_OK, 0) ends both faults, even if some
    // refusals were still due. The playlist fault and the counters stay as they are.
    g_copyAnswer = copyAnswer;
    g_renamesToRefuse = renames;
}
CORVANA_EXPORT int FaultyFacade_Copies()
{
    return g_copies;
}
// A playlist given items answers a device failure and keeps what it had.
CORVANA_EXPORT void FaultyFacade_FailFilledPlaylists(bool fail)
{
    g_failFilledPlaylists = fail;
}
CORVANA_EXPORT int FaultyFacade_Replaces()
{
    return g_replaces;
}
CORVANA_EXPORT int FaultyFacade_PluginCalls()
{
    return g_pluginCalls;
}

DeviceResult NDevice_CopyFile(DeviceSession session, const WCHAR* source, const WCHAR* targetFolder,
                              std::int32_t direction, WCHAR* outPath)
{
    // Counted before the fault is looked at, so refused copies count too and a test can see how
    // often the library tried again.
    ++g_copies;
    if (g_copyAnswer != DA_S_OK)
    {
        // The real facade is not asked and outPath is left as the caller passed it.
        return g_copyAnswer;
    }
    return REAL(NDevice_CopyFile)(session, source, targetFolder, direction, outPath);
}

DeviceResult NDevice_RenameFile(DeviceSession session, const WCHAR* path, const WCHAR* newName,
                                WCHAR* outPath)
{
    // With renames set to 2, the first two calls fail with the file untouched and the third
    // reaches the real facade. Folder renames have their own entry and are not held back.
    if (g_renamesToRefuse > 0)
    {
        --g_renamesToRefuse;
        return 0x7011;
    }
    return REAL(NDevice_RenameFile)(session, path, newName, outPath);
}

DeviceResult NDevice_StartScan(DeviceSession session, const WCHAR* folder, const WCHAR* option,
                               std::int32_t scanType, void** scan)
{
    // The scan handle written here is the real facade's own. It goes to the caller unchanged, so
    // NDevice_ScanNext and NDevice_EndScan can hand it straight back.
    return REAL(NDevice_StartScan)(session, folder, option, scanType, scan);
}
DeviceResult NDevice_ScanNext(DeviceSession session, void* scan, DeviceFileInfo* out)
{
    return REAL(NDevice_ScanNext)(session, scan, out);
}
DeviceResult NDevice_EndScan(DeviceSession session, void* scan)
{
    return REAL(NDevice_EndScan)(session, scan);
}
DeviceResult NDevice_GetFileById(DeviceSession session, const WCHAR* id, DeviceFileInfo* out)
{
    return REAL(NDevice_GetFileById)(session, id, out);
}
DeviceResult NDevice_GetFileProperty(DeviceSession session, const WCHAR* pathOrId,
                                     std::int32_t type, void* out)
{
    return REAL(NDevice_GetFileProperty)(session, pathOrId, type, out);
}
DeviceResult NDevice_CreateFolder(DeviceSession session, const WCHAR* parent, const WCHAR* name,
                                  WCHAR* outPath)
{
    return REAL(NDevice_CreateFolder)(session, parent, name, outPath);
}
DeviceResult NDevice_RenameFolder(DeviceSession session, const WCHAR* path, const WCHAR* newName,
                                  WCHAR* outPath)
{
    return REAL(NDevice_RenameFolder)(session, path, newName, outPath);
}
DeviceResult NDevice_DeleteFolder(DeviceSession session, const WCHAR* path)
{
    return REAL(NDevice_DeleteFolder)(session, path);
}
DeviceResult NDevice_CreateFile(DeviceSession session, const WCHAR* parent, const WCHAR* name,
                                WCHAR* outPath)
{
    return REAL(NDevice_CreateFile)(session, parent, name, outPath);
}
DeviceResult NDevice_DeleteFile(DeviceSession session, const WCHAR* path)
{
    return REAL(NDevice_DeleteFile)(session, path);
}
DeviceResult NDevice_IsBusy(DeviceSession session, std::int32_t option)
{
    return REAL(NDevice_IsBusy)(session, option);
}
DeviceResult NDevice_GetDriveFreeSpace(DeviceSession session, const WCHAR* deviceId,
                                       const WCHAR* drive, std::int64_t* freeBytes,
                                       std::int64_t* totalBytes, std::int32_t flags)
{
    return REAL(NDevice_GetDriveFreeSpace)(session, deviceId, drive, freeBytes, totalBytes, flags);
}

DeviceResult NDevice_PLAReplaceItems(DeviceSession session, const WCHAR* puid,
                                     const WCHAR* const* items, std::int32_t count)
{
    ++g_replaces;
    // Only a call that brings items fails. One with a count of 0 still goes through, so a playlist
    // can be emptied while the fault is on. Unlike the rename fault, this one lasts until the test
    // turns it off.
    if (g_failFilledPlaylists && count > 0)
    {
        return 0x7011;
    }
    return REAL(NDevice_PLAReplaceItems)(session, puid, items, count);
}
DeviceResult NDevice_PLASetPlugin(DeviceSession session, const WCHAR* plugin, std::int32_t ignored)
{
    ++g_pluginCalls;
    return REAL(NDevice_PLASetPlugin)(session, plugin, ignored);
}
DeviceResult NDevice_PLACreate(DeviceSession session, const WCHAR* name, std::int32_t type,
                               WCHAR* puid)
{
    return REAL(NDevice_PLACreate)(session, name, type, puid);
}
DeviceResult NDevice_PLADelete(DeviceSession session, const WCHAR* puid)
{
    return REAL(NDevice_PLADelete)(session, puid);
}
DeviceResult NDevice_PLARename(DeviceSession session, const WCHAR* puid, const WCHAR* name)
{
    return REAL(NDevice_PLARename)(session, puid, name);
}
DeviceResult NDevice_PLAEnumBegin(DeviceSession session, std::int32_t mask, void** enumeration)
{
    // As with scans, the enumeration handle belongs to the real facade and travels unchanged
    // through NDevice_PLAEnumNext and NDevice_PLAEnumEnd.
    return REAL(NDevice_PLAEnumBegin)(session, mask, enumeration);
}
DeviceResult NDevice_PLAEnumNext(DeviceSession session, void* enumeration, WCHAR* puid, WCHAR* name,
                                 std::int32_t* type)
{
    return REAL(NDevice_PLAEnumNext)(session, enumeration, puid, name, type);
}
DeviceResult NDevice_PLAEnumEnd(DeviceSession session, void* enumeration)
{
    return REAL(NDevice_PLAEnumEnd)(session, enumeration);
}
DeviceResult NDevice_PLAGetItemCount(DeviceSession session, const WCHAR* puid, std::int32_t* count)
{
    return REAL(NDevice_PLAGetItemCount)(session, puid, count);
}
DeviceResult NDevice_PLAGetItemAt(DeviceSession session, const WCHAR* puid, std::int32_t index,
                                  WCHAR* item)
{
    return REAL(NDevice_PLAGetItemAt)(session, puid, index, item);
}
DeviceResult NDevice_PLAGetAttribute(DeviceSession session, const WCHAR* puid,
                                     std::int32_t attribute, std::int32_t* value)
{
    return REAL(NDevice_PLAGetAttribute)(session, puid, attribute, value);
}
