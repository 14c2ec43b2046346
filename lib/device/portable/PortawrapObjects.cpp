// Folders, files, queries, scans, metadata and folder monitors of the
// current device.

#include "lib/device/portable/ObjectScan.h"
#include "lib/device/portable/Portawrap.h"
#include "lib/device/portable/PortawrapInternal.h"
#include "platform/logging/export_guard.h"

#include <memory>

using namespace Portawrap;

// Carries out the exports that act on folders, files, scans and monitors, each running its work
// inside GuardExport. Calls that name one object by PUID go through OnObject, which finds the
// current device, turns the PUID into an object id and hands both to a lambda; the id of a created
// or parent folder is turned back into a PUID for the caller. Scans and monitors outlast a call. A
// scan is started, stepped and ended by its handle and stays with the device it began on, while a
// monitor is named by a BSTR id and looked up on whichever device is current at each call.
DeviceResult NWPD_CreateFolder(WpdHandle handle, const WCHAR* parent, const WCHAR* name,
                               WCHAR* newPuid)
{
    return platform::logging::GuardExport(
        "NWPD_CreateFolder", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // The null test on name is made here because OnObject knows only the handle and the
            // PUID; a null name answers DA_E_INVALIDARG before the parent is resolved or the
            // device is asked for anything.
            return OnObject(handle, parent, name != nullptr,
                            [&](const auto& device, const std::u16string& parentId)
                            {
                                std::u16string newId;
                                if (DeviceResult r = device->CreateFolder(name, parentId, newId);
                                    r != DA_S_OK)
                                {
                                    return r;
                                }
                                // CreateFolder answers the device's own object id, but callers
                                // know objects only by PUID, so the new id has to be translated
                                // before it can leave the library.
                                auto puid = device->OID2PUID(newId);
                                if (!puid)
                                {
                                    // The folder exists on the device by now, so this code says
                                    // that its PUID could not be found, not that nothing was
                                    // created.
                                    return DA_E_UNKNOWNOBJECT;
                                }
                                if (newPuid)
                                {
                                    CopyOut(*puid, newPuid);
                                }
                                return DA_S_OK;
                            });
        });
}

// Shared by the folder and file exports. Nothing here checks which kind of object the PUID names,
// so the two exports differ only in the name they give GuardExport.
[[nodiscard]] static DeviceResult RenameObject(WpdHandle handle, const WCHAR* puid,
                                               const WCHAR* name)
{
    return OnObject(handle, puid, name != nullptr,
                    [&](const auto& device, const std::u16string& id)
                    { return device->Rename(id, name); });
}

DeviceResult NWPD_RenameFolder(WpdHandle handle, const WCHAR* puid, const WCHAR* name)
{
    return platform::logging::GuardExport("NWPD_RenameFolder", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          { return RenameObject(handle, puid, name); });
}

DeviceResult NWPD_RenameFile(WpdHandle handle, const WCHAR* puid, const WCHAR* name)
{
    return platform::logging::GuardExport("NWPD_RenameFile", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          { return RenameObject(handle, puid, name); });
}

// Shared by both delete exports, again without a check of the object's kind. There is no argument
// besides the PUID to test, hence the constant true for OnObject's `given`; a null PUID is still
// refused by Resolve.
[[nodiscard]] static DeviceResult DeleteObject(WpdHandle handle, const WCHAR* puid)
{
    return OnObject(handle, puid, true,
                    [](const auto& device, const std::u16string& id)
                    { return device->DeleteObject(id, true); });
}

DeviceResult NWPD_DeleteFolder(WpdHandle handle, const WCHAR* puid)
{
    return platform::logging::GuardExport("NWPD_DeleteFolder", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          { return DeleteObject(handle, puid); });
}

DeviceResult NWPD_DeleteFile(WpdHandle handle, const WCHAR* puid)
{
    return platform::logging::GuardExport("NWPD_DeleteFile", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          { return DeleteObject(handle, puid); });
}

// Answers DA_E_UNSUPPORTED whatever the handle, even a stale one, since the handle is not looked
// at.
DeviceResult NWPD_CreateFile(WpdHandle)
{
    return platform::logging::GuardExport("NWPD_CreateFile", DA_E_NOTHING,
                                          [&]() -> DeviceResult { return DA_E_UNSUPPORTED; });
}

// Copies by building a transfer on the current device, setting one option on it and running it, in
// that order, because the later two steps need the transfer id that the first one fills in. Source
// and destination are handed over as given, without Resolve, so OnObject is not used here.
DeviceResult NWPD_CopyFile(WpdHandle handle, const WCHAR* source, const WCHAR* destination,
                           std::int32_t direction, WCHAR* newPuid)
{
    return platform::logging::GuardExport(
        "NWPD_CopyFile", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // Must come before the transfer is built: the direction is later reduced to a bool,
            // and a third value would then pass as device to PC. It also comes before the handle
            // check, so a bad direction answers DA_E_UNSUPPORTED even when the handle is stale.
            if (direction != DA_DIRECTION_PC_TO_DEVICE && direction != DA_DIRECTION_DEVICE_TO_PC)
            {
                return DA_E_UNSUPPORTED;
            }
            auto device = CurrentOf(handle);
            if (!device || !source || !destination)
            {
                return DA_E_INVALIDARG;
            }
            std::u16string transfer;
            // CreateTransfer takes the destination first and the source second, the reverse of
            // this export's own parameters.
            if (DeviceResult r = device->CreateTransfer(
                    destination, source, direction == DA_DIRECTION_PC_TO_DEVICE, u"", transfer);
                r != DA_S_OK)
            {
                return r;
            }
            // The option's value is passed by address, as an integer wide enough for a pointer.
            // Declared at this level, tryOnce stays alive until the lambda returns, so the address
            // remains valid through RunTransfer too.
            const std::int32_t tryOnce = 1;
            const std::int32_t ids[] = {3};
            const std::intptr_t values[] = {reinterpret_cast<std::intptr_t>(&tryOnce)};
            // The 1 is the number of options and has to match the lengths of both ids and values,
            // which are read in parallel.
            if (DeviceResult r = device->SetTransferOptions(transfer, 1, ids, values); r != DA_S_OK)
            {
                return r;
            }
            std::u16string target;
            const DeviceResult result = device->RunTransfer(transfer, &target);
            // A PUID is handed back only for a successful copy to the device. After a copy to the
            // PC, or after a failure, newPuid keeps what the caller had in it.
            if (result == DA_S_OK && newPuid && direction == DA_DIRECTION_PC_TO_DEVICE)
            {
                CopyOut(target, newPuid);
            }
            return result;
        });
}

DeviceResult NWPD_GetFileById(WpdHandle handle, const WCHAR* puid, DeviceFileInfo* info)
{
    return platform::logging::GuardExport("NWPD_GetFileById", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              return OnObject(
                                                  handle, puid, info != nullptr,
                                                  [&](const auto& device, const std::u16string& id)
                                                  { return device->GetFileById(*info, id); });
                                          });
}

DeviceResult NWPD_GetPathById(WpdHandle handle, const WCHAR* puid, WCHAR* path)
{
    return platform::logging::GuardExport(
        "NWPD_GetPathById", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            return OnObject(handle, puid, path != nullptr,
                            [&](const auto& device, const std::u16string& id)
                            {
                                std::u16string text;
                                if (DeviceResult r = device->GetFolderPath(text, id); r != DA_S_OK)
                                {
                                    return r;
                                }
                                // The path is the whole result here, so one that does not fit is
                                // an error: a path of 300 characters cannot go into the
                                // 260-character buffer and answers DA_E_TOOLONG.
                                return CopyOut(text, path) ? DA_S_OK : DA_E_TOOLONG;
                            });
        });
}

// Looks for name starting from the folder, then reads the details of the object it found. The
// folder is resolved like any other PUID, so an unknown one answers DA_E_UNKNOWNOBJECT before the
// search begins.
DeviceResult NWPD_SearchObject(WpdHandle handle, const WCHAR* folder, const WCHAR* name,
                               std::int32_t, std::int32_t* found, DeviceFileInfo* info)
{
    return platform::logging::GuardExport(
        "NWPD_SearchObject", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            return OnObject(
                handle, folder, name != nullptr,
                [&](const auto& device, const std::u16string& folderId)
                {
                    std::u16string objectId;
                    if (DeviceResult r =
                            device->SearchObject(name, folderId, true, &objectId, nullptr, nullptr);
                        r != DA_S_OK)
                    {
                        return r;
                    }
                    // The order of the tests matters: info is filled first, and found becomes 1
                    // only once that has succeeded. Nothing here ever writes 0 to found, so a
                    // caller that reads it has to clear it beforehand.
                    if (info && device->GetFileById(*info, objectId) == DA_S_OK && found)
                    {
                        *found = 1;
                    }
                    return DA_S_OK;
                });
        });
}

// Takes its input from the request and writes the PUID of the resulting folder back into the same
// structure. OnObject does not fit because the base may be a storage instead of a PUID.
DeviceResult NWPD_AutoCreateFolder(WpdHandle handle, FolderPathRequest* request)
{
    return platform::logging::GuardExport(
        "NWPD_AutoCreateFolder", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            auto device = CurrentOf(handle);
            if (!device || !request)
            {
                return DA_E_INVALIDARG;
            }
            std::u16string base, made;
            // Either way base ends up as an object id. The text from FieldText is a temporary that
            // lives until the end of this full expression, so its c_str() is valid throughout
            // Resolve. That pointer is never null, so a base that names nothing answers
            // DA_E_UNKNOWNOBJECT, not DA_E_INVALIDARG.
            const DeviceResult found =
                request->bRelativeToWorkDrive
                    ? device->GetFirstStorage(base)
                    : Resolve(*device, FieldText(request->wszBaseFolder).c_str(), base);
            if (found != DA_S_OK)
            {
                return found;
            }
            if (DeviceResult r =
                    device->CreateFolderPath(base, FieldText(request->wszRelativePath), made);
                r != DA_S_OK)
            {
                return r;
            }
            auto puid = device->OID2PUID(made);
            // The missing PUID is tested first, so it is never dereferenced. Both failures share
            // one code, and both come after CreateFolderPath has succeeded.
            if (!puid || !CopyId(*puid, request->wszResult))
            {
                return DA_E_UNKNOWNOBJECT;
            }
            return DA_S_OK;
        });
}

DeviceResult NWPD_GetParentId(WpdHandle handle, const WCHAR* puid, WCHAR* parent)
{
    return platform::logging::GuardExport(
        "NWPD_GetParentId", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            return OnObject(handle, puid, parent != nullptr,
                            [&](const auto& device, const std::u16string& id)
                            {
                                std::u16string parentId;
                                if (DeviceResult r = device->GetParentId(id, parentId);
                                    r != DA_S_OK)
                                {
                                    return r;
                                }
                                // The device answers the parent as an object id, which means
                                // nothing to the caller, so it is translated as in
                                // NWPD_CreateFolder.
                                auto parentPuid = device->OID2PUID(parentId);
                                if (!parentPuid)
                                {
                                    return DA_E_UNKNOWNOBJECT;
                                }
                                CopyOut(*parentPuid, parent);
                                return DA_S_OK;
                            });
        });
}

// Opens a scan and answers a handle from the Scans table, to be passed to NWPD_ScanNext and
// finally to NWPD_EndScan. The filter is not tested here, so a null one reaches the device's
// StartScan as it is.
DeviceResult NWPD_StartScan(WpdHandle handle, const WCHAR* folder, const WCHAR* filter,
                            std::int32_t type, void** scan)
{
    return platform::logging::GuardExport(
        "NWPD_StartScan", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            return OnObject(handle, folder, scan != nullptr,
                            [&](const auto& device, const std::u16string& folderId)
                            {
                                auto made = std::make_shared<WpdScan>();
                                // Every failure to start becomes DA_E_NOTHING, whatever the device
                                // reported. The caller's *scan is left unwritten in that case.
                                if (device->StartScan(folderId, filter, type, *made) != DA_S_OK)
                                {
                                    return DA_E_NOTHING;
                                }
                                // Set before the scan enters the table, because NWPD_ScanNext uses
                                // this device without testing it. The reference also keeps the
                                // device alive for as long as the scan exists.
                                made->device = device;
                                *scan = Scans().Add(std::move(made));
                                // A null from Add means the scan was not registered; *scan is then
                                // null as well.
                                return *scan ? DA_S_OK : DA_E_OUTOFMEMORY;
                            });
        });
}

DeviceResult NWPD_ScanNext(WpdHandle handle, void* scan, DeviceFileInfo* info)
{
    return platform::logging::GuardExport("NWPD_ScanNext", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              // The shared pointer keeps the scan alive during
                                              // this step even if another thread ends it
                                              // meanwhile.
                                              const std::shared_ptr<WpdScan> open =
                                                  Scans().Find(scan);
                                              // The handle only has to name a living instance. The
                                              // step runs on the scan's own device, so it goes on
                                              // after another device has been made current.
                                              if (!InstanceOf(handle) || !open || !info)
                                              {
                                                  return DA_E_INVALIDARG;
                                              }
                                              return open->device->ScanNext(*open, *info, nullptr);
                                          });
}

DeviceResult NWPD_EndScan(WpdHandle, void* scan)
{
    return platform::logging::GuardExport("NWPD_EndScan", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              // The result is not looked at, so ending an unknown
                                              // or already ended scan also answers DA_S_OK. The
                                              // handle is refused by NWPD_ScanNext from then on.
                                              Scans().Take(scan);
                                              return DA_S_OK;
                                          });
}

DeviceResult NWPD_GetMetadata(WpdHandle handle, const WCHAR* puid, WpdPropertyRequest* requests,
                              std::int32_t count)
{
    return platform::logging::GuardExport(
        "NWPD_GetMetadata", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // A count of zero or less is refused before the cast to std::size_t, where -1 would
            // become 18446744073709551615 and run far past the array.
            return OnObject(
                handle, puid, requests != nullptr && count > 0,
                [&](const auto& device, const std::u16string& id)
                { return device->GetMetadata(id, requests, static_cast<std::size_t>(count)); });
        });
}

DeviceResult NWPD_SetMetadata(WpdHandle handle, const WCHAR* puid, WpdPropertyRequest* requests,
                              std::int32_t count)
{
    return platform::logging::GuardExport(
        "NWPD_SetMetadata", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // The same guard on the count as for reading. The array is passed as writable because
            // each request also carries a result field.
            return OnObject(
                handle, puid, requests != nullptr && count > 0,
                [&](const auto& device, const std::u16string& id)
                { return device->SetMetadata(id, requests, static_cast<std::size_t>(count)); });
        });
}

DeviceResult NWPD_GetFileMetaData(WpdHandle)
{
    return platform::logging::GuardExport("NWPD_GetFileMetaData", DA_E_NOTHING,
                                          [&]() -> DeviceResult { return DA_E_UNSUPPORTED; });
}

// Answers the new monitor's id as a BSTR that the caller owns and gives back through
// NWPD_MonitorDestroy, or null on any failure. A callback is required, while userData may be null.
BSTR NWPD_MonitorCreate(WpdHandle handle, const MonitorRequest* request, const void* callback,
                        void* userData)
{
    return platform::logging::GuardExport(
        "NWPD_MonitorCreate", static_cast<BSTR>(nullptr),
        [&]() -> BSTR
        {
            auto device = CurrentOf(handle);
            if (!device || !request || !callback)
            {
                return nullptr;
            }
            std::u16string id;
            if (device->CreateMonitor(*request, callback, userData, id) != DA_S_OK)
            {
                return nullptr;
            }
            BSTR text = platform::com::AllocBstr(id);
            // Without the id the caller could never stop or destroy the monitor, so it is taken
            // down again and null is returned.
            if (!text)
            {
                (void)device->DestroyMonitor(id); // it was just made
            }
            return text;
        });
}

// The id is looked up on the device that is current now, so the monitor can be started only while
// its own device is the current one. The BSTR is only read and still belongs to the caller.
DeviceResult NWPD_MonitorStart(WpdHandle handle, BSTR monitor, std::int32_t)
{
    return platform::logging::GuardExport("NWPD_MonitorStart", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              auto device = CurrentOf(handle);
                                              if (!device || !monitor)
                                              {
                                                  return DA_E_INVALIDARG;
                                              }
                                              return device->StartMonitor(
                                                  std::u16string(platform::com::BstrView(monitor)));
                                          });
}

// Leaves both the monitor and its BSTR in existence; NWPD_MonitorDestroy is still needed to
// release them.
DeviceResult NWPD_MonitorStop(WpdHandle handle, BSTR monitor, std::int32_t)
{
    return platform::logging::GuardExport("NWPD_MonitorStop", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              auto device = CurrentOf(handle);
                                              if (!device || !monitor)
                                              {
                                                  return DA_E_INVALIDARG;
                                              }
                                              return device->StopMonitor(
                                                  std::u16string(platform::com::BstrView(monitor)));
                                          });
}

void NWPD_MonitorDestroy(WpdHandle handle, BSTR monitor)
{
    platform::logging::GuardExport("NWPD_MonitorDestroy",
                                   [&]
                                   {
                                       if (auto device = CurrentOf(handle); device && monitor)
                                       {
                                           // An unknown monitor is gone already.
                                           (void)device->DestroyMonitor(
                                               std::u16string(platform::com::BstrView(monitor)));
                                       }
                                       // Runs with or without a current device, so the caller
                                       // gives up the BSTR in every case and must not use it
                                       // again. It has to follow DestroyMonitor, whose argument is
                                       // copied out of this string.
                                       platform::com::SysFreeString(monitor);
                                   });
}
