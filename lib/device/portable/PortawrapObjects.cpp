// Folders, files, queries, scans, metadata and folder monitors of the
// current device.

#include "lib/device/portable/ObjectScan.h"
#include "lib/device/portable/Portawrap.h"
#include "lib/device/portable/PortawrapInternal.h"

#include <new>

using namespace Portawrap;

DeviceResult NWPD_CreateFolder(WpdHandle handle, const WCHAR* parent, const WCHAR* name,
                               WCHAR* newPuid)
{
    return OnObject(handle, parent, name != nullptr,
                    [&](const auto& device, const std::u16string& parentId)
                    {
                        std::u16string newId;
                        if (DeviceResult r = device->CreateFolder(name, parentId, newId);
                            r != DA_S_OK)
                        {
                            return r;
                        }
                        auto puid = device->OID2PUID(newId);
                        if (!puid)
                        {
                            return DA_E_UNKNOWNOBJECT;
                        }
                        if (newPuid)
                        {
                            CopyOut(*puid, newPuid);
                        }
                        return DA_S_OK;
                    });
}

static DeviceResult RenameObject(WpdHandle handle, const WCHAR* puid, const WCHAR* name)
{
    return OnObject(handle, puid, name != nullptr,
                    [&](const auto& device, const std::u16string& id)
                    { return device->Rename(id, name); });
}

DeviceResult NWPD_RenameFolder(WpdHandle handle, const WCHAR* puid, const WCHAR* name)
{
    return RenameObject(handle, puid, name);
}

DeviceResult NWPD_RenameFile(WpdHandle handle, const WCHAR* puid, const WCHAR* name)
{
    return RenameObject(handle, puid, name);
}

static DeviceResult DeleteObject(WpdHandle handle, const WCHAR* puid)
{
    return OnObject(handle, puid, true,
                    [](const auto& device, const std::u16string& id)
                    { return device->DeleteObject(id, true); });
}

DeviceResult NWPD_DeleteFolder(WpdHandle handle, const WCHAR* puid)
{
    return DeleteObject(handle, puid);
}

DeviceResult NWPD_DeleteFile(WpdHandle handle, const WCHAR* puid)
{
    return DeleteObject(handle, puid);
}

DeviceResult NWPD_CreateFile(WpdHandle)
{
    return DA_E_UNSUPPORTED;
}

DeviceResult NWPD_CopyFile(WpdHandle handle, const WCHAR* source, const WCHAR* destination,
                           std::int32_t direction, WCHAR* newPuid)
{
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
    if (DeviceResult r = device->CreateTransfer(
            destination, source, direction == DA_DIRECTION_PC_TO_DEVICE, u"", transfer);
        r != DA_S_OK)
    {
        return r;
    }
    const std::int32_t tryOnce = 1;
    const std::int32_t ids[] = {3};
    const std::intptr_t values[] = {reinterpret_cast<std::intptr_t>(&tryOnce)};
    device->SetTransferOptions(transfer, 1, ids, values);
    std::u16string target;
    const DeviceResult result = device->RunTransfer(transfer, &target);
    if (result == DA_S_OK && newPuid && direction == DA_DIRECTION_PC_TO_DEVICE)
    {
        CopyOut(target, newPuid);
    }
    return result;
}

DeviceResult NWPD_GetFileById(WpdHandle handle, const WCHAR* puid, DeviceFileInfo* info)
{
    return OnObject(handle, puid, info != nullptr,
                    [&](const auto& device, const std::u16string& id)
                    { return device->GetFileById(*info, id); });
}

DeviceResult NWPD_GetPathById(WpdHandle handle, const WCHAR* puid, WCHAR* path)
{
    return OnObject(handle, puid, path != nullptr,
                    [&](const auto& device, const std::u16string& id)
                    {
                        std::u16string text;
                        if (DeviceResult r = device->GetFolderPath(text, id); r != DA_S_OK)
                        {
                            return r;
                        }
                        return CopyOut(text, path) ? DA_S_OK : DA_E_TOOLONG;
                    });
}

DeviceResult NWPD_SearchObject(WpdHandle handle, const WCHAR* folder, const WCHAR* name,
                               std::int32_t, std::int32_t* found, DeviceFileInfo* info)
{
    return OnObject(handle, folder, name != nullptr,
                    [&](const auto& device, const std::u16string& folderId)
                    {
                        std::u16string objectId;
                        if (DeviceResult r = device->SearchObject(name, folderId, true, &objectId,
                                                                  nullptr, nullptr);
                            r != DA_S_OK)
                        {
                            return r;
                        }
                        if (info && device->GetFileById(*info, objectId) == DA_S_OK && found)
                        {
                            *found = 1;
                        }
                        return DA_S_OK;
                    });
}

DeviceResult NWPD_AutoCreateFolder(WpdHandle handle, FolderPathRequest* request)
{
    auto device = CurrentOf(handle);
    if (!device || !request)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string base, made;
    const DeviceResult found =
        request->bRelativeToWorkDrive
            ? device->GetFirstStorage(base)
            : Resolve(*device, FieldText(request->wszBaseFolder).c_str(), base);
    if (found != DA_S_OK)
    {
        return found;
    }
    if (DeviceResult r = device->CreateFolderPath(base, FieldText(request->wszRelativePath), made);
        r != DA_S_OK)
    {
        return r;
    }
    auto puid = device->OID2PUID(made);
    if (!puid || !CopyId(*puid, request->wszResult))
    {
        return DA_E_UNKNOWNOBJECT;
    }
    return DA_S_OK;
}

DeviceResult NWPD_GetParentId(WpdHandle handle, const WCHAR* puid, WCHAR* parent)
{
    return OnObject(handle, puid, parent != nullptr,
                    [&](const auto& device, const std::u16string& id)
                    {
                        std::u16string parentId;
                        if (DeviceResult r = device->GetParentId(id, parentId); r != DA_S_OK)
                        {
                            return r;
                        }
                        auto parentPuid = device->OID2PUID(parentId);
                        if (!parentPuid)
                        {
                            return DA_E_UNKNOWNOBJECT;
                        }
                        CopyOut(*parentPuid, parent);
                        return DA_S_OK;
                    });
}

DeviceResult NWPD_StartScan(WpdHandle handle, const WCHAR* folder, const WCHAR* filter,
                            std::int32_t type, void** scan)
{
    return OnObject(handle, folder, scan != nullptr,
                    [&](const auto& device, const std::u16string& folderId)
                    {
                        auto made = std::unique_ptr<WpdScan>(new (std::nothrow) WpdScan);
                        if (!made || device->StartScan(folderId, filter, type, *made) != DA_S_OK)
                        {
                            return DA_E_NOTHING;
                        }
                        made->device = device;
                        *scan = made.release();
                        return DA_S_OK;
                    });
}

DeviceResult NWPD_ScanNext(WpdHandle handle, void* scan, DeviceFileInfo* info)
{
    auto* open = static_cast<WpdScan*>(scan);
    if (!InstanceOf(handle) || !open || !info)
    {
        return DA_E_INVALIDARG;
    }
    return open->device->ScanNext(*open, *info, nullptr);
}

DeviceResult NWPD_EndScan(WpdHandle, void* scan)
{
    delete static_cast<WpdScan*>(scan);
    return DA_S_OK;
}

DeviceResult NWPD_GetMetadata(WpdHandle handle, const WCHAR* puid, WpdPropertyRequest* requests,
                              std::int32_t count)
{
    return OnObject(handle, puid, requests != nullptr && count > 0,
                    [&](const auto& device, const std::u16string& id)
                    { return device->GetMetadata(id, requests, static_cast<std::size_t>(count)); });
}

DeviceResult NWPD_SetMetadata(WpdHandle handle, const WCHAR* puid, WpdPropertyRequest* requests,
                              std::int32_t count)
{
    return OnObject(handle, puid, requests != nullptr && count > 0,
                    [&](const auto& device, const std::u16string& id)
                    { return device->SetMetadata(id, requests, static_cast<std::size_t>(count)); });
}

DeviceResult NWPD_GetFileMetaData(WpdHandle)
{
    return DA_E_UNSUPPORTED;
}

BSTR NWPD_MonitorCreate(WpdHandle handle, const MonitorRequest* request, const void* callback,
                        void* userData)
{
    auto device = CurrentOf(handle);
    if (!device || !request || !callback)
    {
        return nullptr;
    }
    std::u16string id;
    device->CreateMonitor(*request, callback, userData, id);
    BSTR text = platform::com::AllocBstr(id);
    if (!text)
    {
        device->DestroyMonitor(id);
    }
    return text;
}

DeviceResult NWPD_MonitorStart(WpdHandle handle, BSTR monitor, std::int32_t)
{
    auto device = CurrentOf(handle);
    if (!device || !monitor)
    {
        return DA_E_INVALIDARG;
    }
    return device->StartMonitor(std::u16string(platform::com::BstrView(monitor)));
}

DeviceResult NWPD_MonitorStop(WpdHandle handle, BSTR monitor, std::int32_t)
{
    auto device = CurrentOf(handle);
    if (!device || !monitor)
    {
        return DA_E_INVALIDARG;
    }
    return device->StopMonitor(std::u16string(platform::com::BstrView(monitor)));
}

void NWPD_MonitorDestroy(WpdHandle handle, BSTR monitor)
{
    if (auto device = CurrentOf(handle); device && monitor)
    {
        device->DestroyMonitor(std::u16string(platform::com::BstrView(monitor)));
    }
    platform::com::SysFreeString(monitor);
}
