// File, folder, stream, scan, lookup and monitor calls, each carried out by
// the library of the session's DeviceKind: Bulkvault's file-system object
// for mass storage, Portawrap's content handle for portable devices. For
// mass storage the facade also rebuilds the resulting path, which Portawrap
// returns itself.

#include "lib/device/facade/FacadeText.h"
#include "lib/device/facade/Route.h"
#include "lib/device/facade/Session.h"
#include "lib/device/massstorage/Bulkvault.h"
#include "lib/device/portable/Portawrap.h"
#include "lib/foldermonitor/Deskward.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/format.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace Portprobe;

namespace
{
using facade::kPathChars;

// The path made of the two parts, whole or not at all: a cut path would
// name another file. False (and an empty buffer) when it does not fit.
bool PutPath(WCHAR* out, const WCHAR* format, const WCHAR* first, const WCHAR* second)
{
    // A null `out` counts as success and skips the formatting. Otherwise the buffer must have room
    // for kPathChars characters: that size is taken for granted here, not passed in.
    return !out || platform::base::CopyWhole(out, kPathChars,
                                             platform::base::Format(format, first, second));
}

bool EndsWithBackslash(const WCHAR* path)
{
    const std::u16string_view text(path);
    // Emptiness is tested first because back() on an empty view is undefined; an empty path
    // answers false.
    return !text.empty() && text.back() == u'\\';
}

// The path with its last part replaced by the new name.
void PutRenamed(WCHAR* out, const WCHAR* path, const WCHAR* newName)
{
    // The folder goes to a local buffer and is then joined with the new name: with E:\Music split
    // off E:\Music\a.mp3 and the new name b.mp3, the result is E:\Music\b.mp3.
    WCHAR folder[kPathChars] = {};
    // A folder too long to split off makes no path at all, as one too long
    // to put together does: never the new name below the root.
    if (!DA_SplitPath(path, folder, nullptr, nullptr))
    {
        if (out)
        {
            out[0] = 0;
        }
        return;
    }
    // The answer can go unused: PutPath leaves the buffer empty when the joined path does not fit,
    // the same outcome as the failed split above.
    PutPath(out, u"%s\\%s", folder, newName);
}

// A null on either side leaves the buffer as it was; an empty `id`, as NDevice_CopyFile passes on
// failure, clears it.
void CopyId(WCHAR* out, const WCHAR* id)
{
    if (out && id)
    {
        (void)platform::base::CopyWhole(out, kPathChars, std::u16string_view(id));
    }
}

// A folder's or a file's rename on either kind of device; the new path is
// the renamed one on mass storage and the unchanged id on a portable device.
// A missing argument answers `missing`.
[[nodiscard]] DeviceResult
RenameObject(const char* exportName, DeviceSession handle, const WCHAR* path, const WCHAR* newName,
             WCHAR* outPath, DeviceResult missing,
             DeviceResult (*massRename)(void*, const WCHAR*, const WCHAR*),
             DeviceResult (*wpdRename)(WpdHandle, const WCHAR*, const WCHAR*))
{
    // The lambdas may capture by reference because Route runs the chosen one before it returns.
    // `outPath` is not among the required arguments, so the helpers below have to accept null.
    return Route(
        exportName, handle, {path, newName}, missing,
        [&](void* fs)
        {
            // The new path is worked out from the arguments, not read back from the device, and is
            // written whether or not the rename succeeded. The result has to be looked at before
            // `outPath` is used.
            const DeviceResult result = massRename(fs, path, newName);
            PutRenamed(outPath, path, newName);
            return result;
        },
        [&](void* content)
        {
            const DeviceResult result = wpdRename(content, path, newName);
            CopyId(outPath, path);
            return result;
        });
}
} // namespace

DeviceResult NDevice_CreateFolder(DeviceSession handle, const WCHAR* parent, const WCHAR* name,
                                  WCHAR* outPath)
{
    return Route(
        "NDevice_CreateFolder", handle, {parent, name}, DA_E_INVALIDARG,
        [&](void* fs)
        {
            const DeviceResult result = NMass_CreateFolder(fs, parent, name);
            PutPath(outPath, EndsWithBackslash(parent) ? u"%s%s" : u"%s\\%s", parent, name);
            return result;
        },
        [&](void* content) { return NWPD_CreateFolder(content, parent, name, outPath); });
}

DeviceResult NDevice_RenameFolder(DeviceSession handle, const WCHAR* path, const WCHAR* newName,
                                  WCHAR* outPath)
{
    // Folder and file renames differ in the library functions passed in and in the answer for a
    // missing argument: DA_E_INVALIDARG here, DA_E_HANDLE for a file.
    return RenameObject("NDevice_RenameFolder", handle, path, newName, outPath, DA_E_INVALIDARG,
                        &NMass_RenameFolder, &NWPD_RenameFolder);
}

DeviceResult NDevice_DeleteFolder(DeviceSession handle, const WCHAR* path)
{
    return Route(
        "NDevice_DeleteFolder", handle, {path}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_DeleteFolder(fs, path); },
        [&](void* content) { return NWPD_DeleteFolder(content, path); });
}

DeviceResult NDevice_CreateFile(DeviceSession handle, const WCHAR* parent, const WCHAR* name,
                                WCHAR* outPath)
{
    // A stale session or a missing argument answers DA_E_HANDLE here and in NDevice_RenameFile,
    // but DA_E_INVALIDARG in the other exports that use Route. Callers can see the difference, so
    // keep each code when changing these calls.
    return Route(
        "NDevice_CreateFile", handle, {parent, name}, DA_E_HANDLE,
        [&](void* fs)
        {
            const DeviceResult result = NMass_CreateFile(fs, parent, name);
            PutPath(outPath, u"%s\\%s", parent, name);
            return result;
        },
        [&](void* content) { return NWPD_CreateFile(content); });
}

DeviceResult NDevice_RenameFile(DeviceSession handle, const WCHAR* path, const WCHAR* newName,
                                WCHAR* outPath)
{
    return RenameObject("NDevice_RenameFile", handle, path, newName, outPath, DA_E_HANDLE,
                        &NMass_RenameFile, &NWPD_RenameFile);
}

DeviceResult NDevice_DeleteFile(DeviceSession handle, const WCHAR* path)
{
    return Route(
        "NDevice_DeleteFile", handle, {path}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_DeleteFile(fs, path); },
        [&](void* content) { return NWPD_DeleteFile(content, path); });
}

DeviceResult NDevice_CopyFile(DeviceSession handle, const WCHAR* source, const WCHAR* targetFolder,
                              std::int32_t direction, WCHAR* outPath)
{
    // The libraries want different targets: Bulkvault takes the full path of the new file, so it
    // is put together here, while Portawrap takes the folder.
    return Route(
        "NDevice_CopyFile", handle, {source, targetFolder}, DA_E_INVALIDARG,
        [&](void* fs)
        {
            WCHAR name[kPathChars] = {};
            WCHAR target[kPathChars] = {};
            // The source's name is joined to the target folder: a.mp3 going to E:\Music gives
            // E:\Music\a.mp3. The || stops at the first failure, so no target is built from a name
            // that could not be split off.
            if (!DA_SplitPath(source, nullptr, name, nullptr) ||
                !PutPath(target, u"%s\\%s", targetFolder, name))
            {
                // Clears the buffer, so that a path left from an earlier call is not taken for
                // this copy's target.
                CopyId(outPath, u"");
                return DA_E_TOOLONG; // no copy to a path that is not the target
            }
            // Written before the copy starts, so `outPath` names the target even when
            // NMass_CopyFile then fails: a filled buffer is no sign of success.
            CopyId(outPath, target);
            return NMass_CopyFile(fs, source, target, direction);
        },
        [&](void* content)
        { return NWPD_CopyFile(content, source, targetFolder, direction, outPath); });
}

DeviceResult NDevice_StreamCreate(DeviceSession handle, const WCHAR* path,
                                  std::uint32_t* properties, std::int32_t access,
                                  std::int32_t creation, void** stream)
{
    // `access` and `creation` reach Bulkvault alone, `properties` Portawrap alone. Route does not
    // test `properties`, so a null one is passed on.
    return Route(
        "NDevice_StreamCreate", handle, {path, stream}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_StreamCreate(fs, path, access, creation, stream); },
        [&](void* content) { return NWPD_StreamCreate(content, path, stream, properties); });
}

DeviceResult NDevice_StreamCreateEx(DeviceSession handle, const WCHAR* path,
                                    std::uint32_t* properties, std::int32_t, std::int32_t,
                                    std::int32_t extra, void** stream)
{
    // Route checks the arguments before it looks at the kind, so a null path on mass storage
    // answers DA_E_INVALIDARG, not DA_E_UNSUPPORTED. The two unnamed parameters are used on
    // neither kind.
    return Route("NDevice_StreamCreateEx", handle, {path, stream}, DA_E_INVALIDARG,
                 NotOnMassStorage,
                 [&](void* content)
                 { return NWPD_StreamCreateEx(content, path, stream, properties, extra); });
}

DeviceResult NDevice_StreamDestory(DeviceSession handle, void* stream)
{
    // The library is picked by the session's kind at this moment, not by who made the stream. A
    // stream must be used and destroyed under the kind it was opened with, or its pointer reaches
    // the wrong library.
    return Route(
        "NDevice_StreamDestory", handle, {stream}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_StreamDestory(fs, stream); },
        [&](void* content) { return NWPD_StreamDestory(content, stream); });
}

DeviceResult NDevice_Read(DeviceSession handle, void* stream, std::uint32_t option, void* buffer,
                          std::uint32_t size, std::uint32_t* count)
{
    return Route(
        "NDevice_Read", handle, {stream}, DA_E_INVALIDARG,
        [&](void* fs)
        {
            // Bulkvault takes a signed size, so on mass storage it must not exceed 2147483647:
            // 2147483648 would arrive as a negative number. The count pointer is only viewed as
            // signed, which the language allows between the signed and unsigned forms of one type.
            return NMass_Read(fs, stream, buffer, static_cast<std::int32_t>(size),
                              reinterpret_cast<std::int32_t*>(count));
        },
        [&](void* content) { return NWPD_Read(content, stream, option, buffer, size, count); });
}

DeviceResult NDevice_Write(DeviceSession handle, void* stream, const void* buffer,
                           std::uint32_t size, std::uint32_t* count)
{
    return Route(
        "NDevice_Write", handle, {stream}, DA_E_INVALIDARG,
        [&](void* fs)
        {
            // The signed limit of NDevice_Read holds here too; larger data has to go out in
            // several writes.
            return NMass_Write(fs, stream, buffer, static_cast<std::int32_t>(size),
                               reinterpret_cast<std::int32_t*>(count));
        },
        [&](void* content) { return NWPD_Write(content, stream, buffer, size, count); });
}

DeviceResult NDevice_Seek(DeviceSession handle, void* stream, LONG low, LONG high,
                          std::int32_t origin, std::int64_t* position)
{
    return Route(
        "NDevice_Seek", handle, {stream}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_Seek(fs, stream, low, high, origin, position); },
        [&](void* content)
        {
            // The signed and unsigned forms share one 64-bit slot, so Portawrap fills the caller's
            // variable in place and nothing is copied back.
            return NWPD_Seek(content, stream, low, high, origin,
                             reinterpret_cast<std::uint64_t*>(position));
        });
}

DeviceResult NDevice_StartScan(DeviceSession handle, const WCHAR* folder, const WCHAR* option,
                               std::int32_t scanType, void** scan)
{
    // Portawrap reads the option as a name filter, Bulkvault as a number it
    // ignores; the word travels as given.
    const auto word = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(option));
    // `option` is not required: a null one goes on as a null filter or as the number 0. The word
    // comes from a cast alone, without reading what `option` points to, and keeps just the low 32
    // bits of a 64-bit pointer.
    return Route(
        "NDevice_StartScan", handle, {folder, scan}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_StartScan(fs, folder, word, scanType, scan); },
        [&](void* content) { return NWPD_StartScan(content, folder, option, scanType, scan); });
}

DeviceResult NDevice_ScanNext(DeviceSession handle, void* scan, DeviceFileInfo* out)
{
    // `scan` is the value NDevice_StartScan stored; like a stream, it has to be used and ended
    // under the device kind that made it.
    return Route(
        "NDevice_ScanNext", handle, {scan, out}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_ScanNext(fs, scan, out); },
        [&](void* content) { return NWPD_ScanNext(content, scan, out); });
}

DeviceResult NDevice_EndScan(DeviceSession handle, void* scan)
{
    return Route(
        "NDevice_EndScan", handle, {scan}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_EndScan(fs, scan); },
        [&](void* content) { return NWPD_EndScan(content, scan); });
}

DeviceResult NDevice_SearchObject(DeviceSession handle, const WCHAR* folder, const WCHAR* name,
                                  std::int32_t scanType, std::int32_t option, DeviceFileInfo* out)
{
    return Route(
        "NDevice_SearchObject", handle, {folder, name, out}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_SearchObject(fs, folder, name, scanType, option, out); },
        [&](void* content)
        {
            // Portawrap wants a place for this value, but the export has no parameter for it, so
            // it ends here and the caller goes by the result and `out`. `option` is given to
            // Bulkvault alone.
            std::int32_t found = 0;
            return NWPD_SearchObject(content, folder, name, scanType, &found, out);
        });
}

DeviceResult NDevice_GetFileById(DeviceSession handle, const WCHAR* id, DeviceFileInfo* out)
{
    return Route(
        "NDevice_GetFileById", handle, {id, out}, DA_E_INVALIDARG,
        [&](void* fs) { return NMass_GetFileById(fs, id, out); },
        [&](void* content) { return NWPD_GetFileById(content, id, out); });
}

DeviceResult NDevice_IsBusy(DeviceSession handle, std::int32_t)
{
    // Unlike ByKind, which answers DA_E_INVALIDARG for an unknown kind, the switch here answers
    // DA_E_UNSUPPORTED for it, the same as for a modem.
    return platform::logging::GuardExport("NDevice_IsBusy", DA_E_FAILED,
                                          [&]() -> DeviceResult
                                          {
                                              // Held for the whole call: if another thread
                                              // destroys the handle meanwhile, the session and its
                                              // library handles stay alive until this pointer is
                                              // let go.
                                              const std::shared_ptr<CDeviceSession> session =
                                                  SessionOf(handle);
                                              if (!session)
                                              {
                                                  return DA_E_INVALIDARG;
                                              }
                                              switch (session->m_lKind)
                                              {
                                              case DA_KIND_MASS_STORAGE:
                                                  return NMass_IsBusy(session->m_pMassFs);
                                              case DA_KIND_PORTABLE:
                                                  return NWPD_IsBusy(session->m_hWpdContent);
                                              default:
                                                  return DA_E_UNSUPPORTED;
                                              }
                                          });
}

DeviceResult NDevice_GetMetadata(DeviceSession handle, const WCHAR* puid,
                                 WpdPropertyRequest* requests, std::int32_t count)
{
    // `count` goes on unchecked, so it must not exceed the entries `requests` holds; a null
    // `requests` is refused even when `count` is 0.
    return Route("NDevice_GetMetadata", handle, {puid, requests}, DA_E_INVALIDARG, NotOnMassStorage,
                 [&](void* content) { return NWPD_GetMetadata(content, puid, requests, count); });
}

DeviceResult NDevice_SetMetadata(DeviceSession handle, const WCHAR* puid,
                                 WpdPropertyRequest* requests, std::int32_t count)
{
    return Route("NDevice_SetMetadata", handle, {puid, requests}, DA_E_INVALIDARG, NotOnMassStorage,
                 [&](void* content) { return NWPD_SetMetadata(content, puid, requests, count); });
}

// The meaning of `a` and `b` depends on the session's kind. On mass storage `a` is a 32-bit number
// and `b` a DirectoryChangeCallback; on a portable device `a` is the address of a MonitorRequest
// and `b` goes on as it is. The caller must know the kind first, since a wrong pairing would be
// cast without a check.
void* NDeviceMonitor_Create(DeviceSession handle, std::intptr_t a, void* b, void* c)
{
    return platform::logging::GuardExport(
        "NDeviceMonitor_Create", static_cast<void*>(nullptr),
        [&]() -> void*
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session)
            {
                return nullptr;
            }
            switch (session->m_lKind)
            {
            case DA_KIND_MASS_STORAGE:
                return NDeskward_Create(static_cast<std::int32_t>(a),
                                        reinterpret_cast<DirectoryChangeCallback>(b), c);
            case DA_KIND_PORTABLE:
                return NWPD_MonitorCreate(session->m_hWpdContent,
                                          reinterpret_cast<const MonitorRequest*>(a), b, c);
            // A modem or an unknown kind yields null just as a stale session does, so the caller
            // cannot tell these cases apart.
            default:
                return nullptr;
            }
        });
}

// The monitor calls of a stale or foreign session do nothing.
void NDeviceMonitor_Destroy(DeviceSession handle, void* monitor)
{
    platform::logging::GuardExport(
        "NDeviceMonitor_Destroy",
        [&]
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session)
            {
                return;
            }
            // Deskward needs nothing but the monitor itself; the session serves to tell which
            // library made it. For other kinds nothing is done.
            if (session->m_lKind == DA_KIND_MASS_STORAGE)
            {
                NDeskward_Destroy(monitor);
            }
            else if (session->m_lKind == DA_KIND_PORTABLE)
            {
                NWPD_MonitorDestroy(session->m_hWpdContent, static_cast<BSTR>(monitor));
            }
        });
}

LONG NDeviceMonitor_Start(DeviceSession handle, void* monitor, std::int32_t option)
{
    // A 0 has several sources: a stale session, a modem or unknown kind, a portable device
    // whatever Portawrap answered, or Deskward itself. It is therefore no proof that a monitor
    // runs. `option` reaches Portawrap alone.
    return platform::logging::GuardExport(
        "NDeviceMonitor_Start", LONG{DA_E_FAILED},
        [&]() -> LONG
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session)
            {
                return 0;
            }
            if (session->m_lKind == DA_KIND_MASS_STORAGE)
            {
                return NDeskward_Start(monitor);
            }
            if (session->m_lKind == DA_KIND_PORTABLE)
            {
                // A portable device's monitor answers nothing here: the call says 0.
                (void)NWPD_MonitorStart(session->m_hWpdContent, static_cast<BSTR>(monitor), option);
            }
            return 0;
        });
}

LONG NDeviceMonitor_Stop(DeviceSession handle, void* monitor, std::int32_t option)
{
    // The answers follow NDeviceMonitor_Start: Deskward's own value on mass storage, 0 for the
    // other kinds and for a stale session.
    return platform::logging::GuardExport(
        "NDeviceMonitor_Stop", LONG{DA_E_FAILED},
        [&]() -> LONG
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session)
            {
                return 0;
            }
            if (session->m_lKind == DA_KIND_MASS_STORAGE)
            {
                return NDeskward_Stop(monitor);
            }
            if (session->m_lKind == DA_KIND_PORTABLE)
            {
                (void)NWPD_MonitorStop(session->m_hWpdContent, static_cast<BSTR>(monitor), option);
            }
            return 0;
        });
}
