#include "lib/device/massstorage/Bulkvault.h"

#include "lib/device/massstorage/FileSys.h"
#include "lib/device/massstorage/MassDevice.h"
#include "lib/device/massstorage/TransferSpeed.h"
#include "outside/Gearbox/Gearbox.h"

#include <new>

using Bulkvault::CFileSys;
using Bulkvault::CMassDevice;
using Bulkvault::CScan;

namespace
{
CMassDevice* Device(void* instance)
{
    return static_cast<CMassDevice*>(instance);
}

CFileSys* FileSys(void* fs)
{
    return static_cast<CFileSys*>(fs);
}
} // namespace

void* NMass_Create()
{
    return new (std::nothrow) CMassDevice;
}

void NMass_Destroy(void* instance)
{
    delete Device(instance);
}

DeviceResult NMass_SetCallback(void* instance, DeviceCallback callback, void* userData)
{
    if (!instance || !callback)
    {
        return DA_E_INVALIDARG;
    }
    return Device(instance)->SetCallback(callback, userData);
}

DeviceResult NMass_GetNum(void* instance, std::int32_t, std::int32_t* count)
{
    if (!instance || !count)
    {
        return DA_E_INVALIDARG;
    }
    *count = Device(instance)->GetNum();
    return DA_S_OK;
}

DeviceResult NMass_GetDeviceByIndex(void* instance, std::int32_t index, DeviceInfo* out)
{
    if (!instance || !out)
    {
        return DA_E_INVALIDARG;
    }
    return Device(instance)->GetDeviceByIndex(index, out);
}

DeviceResult NMass_SetCurrent(void* instance, const WCHAR*, std::int32_t)
{
    return instance ? DA_S_OK : DA_E_INVALIDARG;
}

DeviceResult NMass_GetNumOfDrive(void* instance, const WCHAR* root, std::int32_t* count)
{
    if (!instance || !count)
    {
        return DA_E_INVALIDARG;
    }
    *count = Device(instance)->GetNumOfDrive(root);
    return DA_S_OK;
}

DeviceResult NMass_GetDriveByIndex(void* instance, const WCHAR* root, std::int32_t, DriveInfo* out,
                                   std::int32_t)
{
    if (!instance || !out)
    {
        return DA_E_INVALIDARG;
    }
    return Device(instance)->GetDriveByIndex(root, out);
}

DeviceResult NMass_GetDriveFreeSpace(void* instance, const WCHAR*, const WCHAR* root,
                                     std::int64_t* freeBytes, std::int64_t* totalBytes)
{
    if (!instance || !root)
    {
        return DA_E_HANDLE;
    }
    return Device(instance)->GetDriveFreeSpace(root, freeBytes, totalBytes);
}

DeviceResult NMass_IsReady(void* instance, const WCHAR* root)
{
    if (!instance)
    {
        return DA_E_HANDLE;
    }
    return Device(instance)->IsReady(root) ? 1 : 0;
}

DeviceResult NMass_EjectDrive(void* instance, const WCHAR*, const WCHAR* root, std::int32_t)
{
    if (!instance || !root)
    {
        return DA_E_HANDLE;
    }
    return Device(instance)->EjectDrive(root);
}

void* NMass_CreateFileSysHandle()
{
    return new (std::nothrow) CFileSys;
}

void NMass_DestroyFileSysHandle(void* fs)
{
    delete FileSys(fs);
}

DeviceResult NMass_CreateFolder(void* fs, const WCHAR* parent, const WCHAR* name)
{
    return fs && parent && name ? FileSys(fs)->CreateFolder(parent, name) : DA_E_INVALIDARG;
}

DeviceResult NMass_RenameFolder(void* fs, const WCHAR* path, const WCHAR* newName)
{
    return fs && path && newName ? FileSys(fs)->RenameFolder(path, newName) : DA_E_INVALIDARG;
}

DeviceResult NMass_DeleteFolder(void* fs, const WCHAR* path)
{
    return fs && path ? FileSys(fs)->DeleteFolder(path) : DA_E_INVALIDARG;
}

DeviceResult NMass_CreateFile(void* fs, const WCHAR* parent, const WCHAR* name)
{
    return fs && parent && name ? FileSys(fs)->CreateFile(parent, name) : DA_E_INVALIDARG;
}

DeviceResult NMass_RenameFile(void* fs, const WCHAR* path, const WCHAR* newName)
{
    return fs && path && newName ? FileSys(fs)->RenameFile(path, newName) : DA_E_INVALIDARG;
}

DeviceResult NMass_DeleteFile(void* fs, const WCHAR* path)
{
    if (!fs || !path)
    {
        return DA_E_INVALIDARG;
    }
    const DeviceResult result = FileSys(fs)->DeleteFile(path);
    DA_WriteLog(0, u"NMass_DeleteFile: lRes = %d", result);
    return result;
}

DeviceResult NMass_CopyFile(void* fs, const WCHAR* source, const WCHAR* target,
                            std::int32_t direction)
{
    return fs ? FileSys(fs)->CopyFile(source, target, direction, nullptr) : DA_E_INVALIDARG;
}

DeviceResult NMass_StreamCreate(void* fs, const WCHAR* path, std::int32_t access,
                                std::int32_t creation, HANDLE* stream)
{
    if (!fs || !path || !stream)
    {
        return DA_E_INVALIDARG;
    }
    *stream = FileSys(fs)->OpenStream(path, access, creation);
    return *stream != INVALID_HANDLE_VALUE && *stream != nullptr ? DA_S_OK : DA_E_HANDLE;
}

DeviceResult NMass_StreamDestory(void* fs, HANDLE stream)
{
    return fs && stream ? FileSys(fs)->CloseStream(stream) : DA_E_INVALIDARG;
}

DeviceResult NMass_Read(void* fs, HANDLE stream, void* buffer, std::int32_t size,
                        std::int32_t* count)
{
    return fs ? FileSys(fs)->Read(stream, buffer, size, count) : DA_E_INVALIDARG;
}

DeviceResult NMass_Write(void* fs, HANDLE stream, const void* buffer, std::int32_t size,
                         std::int32_t* count)
{
    return fs ? FileSys(fs)->Write(stream, buffer, size, count) : DA_E_INVALIDARG;
}

DeviceResult NMass_Seek(void* fs, HANDLE stream, LONG low, LONG high, std::int32_t origin,
                        std::int64_t* position)
{
    return fs ? FileSys(fs)->Seek(stream, low, high, origin, position) : DA_E_INVALIDARG;
}

DeviceResult NMass_StartScan(void* fs, const WCHAR* folder, std::int32_t option,
                             std::int32_t scanType, void** scan)
{
    if (!fs || !folder || !scan)
    {
        return DA_E_INVALIDARG;
    }
    *scan = FileSys(fs)->StartScan(folder, option, scanType);
    return *scan ? DA_S_OK : DA_E_HANDLE;
}

DeviceResult NMass_ScanNext(void* fs, void* scan, DeviceFileInfo* out)
{
    return fs ? FileSys(fs)->ScanNext(static_cast<CScan*>(scan), out) : DA_E_INVALIDARG;
}

DeviceResult NMass_EndScan(void* fs, void* scan)
{
    return fs ? FileSys(fs)->EndScan(static_cast<CScan*>(scan)) : DA_E_INVALIDARG;
}

DeviceResult NMass_GetFileById(void* fs, const WCHAR* id, DeviceFileInfo* out)
{
    return fs && id && out ? FileSys(fs)->GetFileInfo(id, out, FALSE) : DA_E_INVALIDARG;
}

DeviceResult NMass_SearchObject(void* fs, const WCHAR* folder, const WCHAR* name,
                                std::int32_t scanType, std::int32_t option, DeviceFileInfo* out)
{
    return fs ? FileSys(fs)->SearchObject(folder, name, scanType, option, out) : DA_E_INVALIDARG;
}

DeviceResult NMass_IsBusy(void* fs)
{
    if (!fs)
    {
        return DA_E_INVALIDARG;
    }
    return FileSys(fs)->IsBusy() ? DA_E_BUSY : DA_S_OK;
}

ULONG NMass_GetSpeed(std::int32_t direction)
{
    return Bulkvault::CTransferSpeed::Instance().Speed(direction);
}
