// The instance, the device list, the current device and its drives.

#include "lib/device/portable/Portawrap.h"

#include "lib/device/portable/PortawrapInternal.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <new>

using namespace Portawrap;

namespace
{
// The per-user database folder given to the name manager.
std::u16string DatabaseFolder()
{
    const auto local = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
    if (!local)
    {
        return u"";
    }
    return platform::fs::WideFromPath(*local / "Corvana" / "Corvana Tessaly" / "Database") + u"/";
}

// Registers a holder for one of the instance's managers under its key.
template <class Holder, class Manager>
bool AddManager(CWPDManager& instance, std::int32_t key, HandleKind kind)
{
    auto* holder = new (std::nothrow) Holder;
    if (!holder)
    {
        return false;
    }
    holder->manager.reset(new (std::nothrow) Manager);
    void* handle = holder->manager ? RegisterHandle(kind, holder) : nullptr;
    if (!handle)
    {
        delete holder;
        return false;
    }
    instance.SetManagerHandle(key, handle);
    return true;
}

template <class Holder>
void RemoveManager(CWPDManager& instance, std::int32_t key, HandleKind kind)
{
    void* handle = instance.ManagerHandle(key);
    instance.SetManagerHandle(key, nullptr);
    if (auto* holder = Lookup<Holder>(handle, kind))
    {
        UnregisterHandle(handle);
        delete holder;
    }
}

void DestroyInstance(void* handle, CWPDManager* instance)
{
    RemoveManager<NameManagerHolder>(*instance, 1, HandleKind::NameManager);
    RemoveManager<AttributeManagerHolder>(*instance, 2, HandleKind::AttributeManager);
    instance->Uninit();
    delete instance;
    UnregisterHandle(handle);
}
} // namespace

WpdHandle NWPD_Create(std::int32_t* code)
{
    if (!CWPDManager::ValidateWindowsPortableDeviceLibrary())
    {
        if (code)
        {
            *code = DA_E_NOWPD;
        }
        return nullptr;
    }
    auto* instance = new (std::nothrow) CWPDManager;
    if (!instance)
    {
        return nullptr;
    }
    void* handle = RegisterHandle(HandleKind::Instance, instance);
    if (!handle)
    {
        delete instance;
        return nullptr;
    }
    if (!AddManager<NameManagerHolder, CPLATypeManageNameImpl>(*instance, 1,
                                                               HandleKind::NameManager) ||
        !AddManager<AttributeManagerHolder, CPLAAttributeManageGeneric>(
            *instance, 2, HandleKind::AttributeManager))
    {
        DestroyInstance(handle, instance);
        return nullptr;
    }
    NameManagerOf(*instance)->SetProperty(2, DatabaseFolder());
    if (code)
    {
        *code = DA_S_OK;
    }
    return handle;
}

void NWPD_Destroy(WpdHandle handle)
{
    if (CWPDManager* instance = InstanceOf(handle))
    {
        DestroyInstance(handle, instance);
    }
}

DeviceResult NWPD_SetCallback(WpdHandle handle, DeviceCallback callback, void* userData)
{
    CWPDManager* instance = InstanceOf(handle);
    if (!instance)
    {
        return DA_E_INVALIDARG;
    }
    instance->m_pfnCallback = callback;
    instance->m_pUserData = userData;
    return DA_S_OK;
}

DeviceResult NWPD_SetProperty(WpdHandle handle, const WCHAR*, std::int32_t id, const WCHAR* value)
{
    if (id != 6)
    {
        return DA_E_UNSUPPORTED;
    }
    CWPDManager* instance = InstanceOf(handle);
    if (!value || !instance)
    {
        return DA_E_INVALIDARG;
    }
    if (IPLATypeManage* names = NameManagerOf(*instance))
    {
        names->SetProperty(2, value);
    }
    return DA_E_UNSUPPORTED;
}

DeviceResult NWPD_GetProperty(WpdHandle)
{
    return DA_E_UNSUPPORTED;
}

DeviceResult NWPD_GetNum(WpdHandle handle, std::int32_t, std::int32_t* count,
                         const std::int32_t* filter)
{
    CWPDManager* instance = InstanceOf(handle);
    if (!instance || !count)
    {
        return DA_E_INVALIDARG;
    }
    if (filter && *filter == -1)
    {
        *count = 0;
        return DA_S_OK;
    }
    return instance->GetDeviceCount(*count);
}

DeviceResult NWPD_GetDeviceByIndex(WpdHandle handle, std::int32_t index, DeviceInfo* entry)
{
    CWPDManager* instance = InstanceOf(handle);
    return instance && entry ? instance->GetDeviceInfo(index, *entry) : DA_E_INVALIDARG;
}

DeviceResult NWPD_SetCurrent(WpdHandle handle, const WCHAR* deviceId, std::int32_t)
{
    CWPDManager* instance = InstanceOf(handle);
    if (!instance || !deviceId)
    {
        return DA_E_INVALIDARG;
    }
    instance->SetCurrentDevice(deviceId);
    std::u16string serial;
    if (auto device = instance->Current(); device && device->GetSerialNumber(serial) == DA_S_OK)
    {
        if (IPLATypeManage* names = NameManagerOf(*instance))
        {
            names->SetProperty(1, serial);
        }
    }
    if (AttributeManagerHolder* attributes = AttributeHolderOf(*instance))
    {
        attributes->manager = std::make_unique<CPLAAttributeManageGeneric>();
    }
    return DA_S_OK;
}

WpdHandle NWPD_CreateContentHandle(WpdHandle handle)
{
    return CurrentOf(handle) ? handle : nullptr;
}

WpdHandle NWPD_GetCurrentDeviceHandle(WpdHandle handle)
{
    return NWPD_CreateContentHandle(handle);
}

// The content handle is the instance itself: nothing to release.
void NWPD_DestroyContentHandle(WpdHandle) {}

void NWPD_ReleaseCurrentDeviceHandle(WpdHandle) {}

WpdHandle NWPD_CreateDeviceHandle(WpdHandle)
{
    return nullptr;
}

void NWPD_ReleaseDeviceHandle(WpdHandle) {}

DeviceResult NWPD_GetNumOfDrive(WpdHandle handle, const WCHAR*, std::int32_t* count)
{
    auto device = CurrentOf(handle);
    if (!device || !count)
    {
        return DA_E_INVALIDARG;
    }
    std::vector<std::u16string> storages;
    if (DeviceResult r = device->LoadStorageList(storages); r != DA_S_OK)
    {
        return r;
    }
    *count = static_cast<std::int32_t>(storages.size());
    return DA_S_OK;
}

DeviceResult NWPD_GetDriveByIndex(WpdHandle handle, const WCHAR*, std::int32_t index,
                                  DriveInfo* drive)
{
    auto device = CurrentOf(handle);
    if (!device || !drive)
    {
        return DA_E_INVALIDARG;
    }
    std::vector<std::u16string> storages;
    device->LoadStorageList(storages);
    if (index < 0 || static_cast<std::size_t>(index) >= storages.size())
    {
        return DA_E_INVALIDARG;
    }
    return device->GetStorageEntry(*drive, storages[index]);
}

DeviceResult NWPD_GetDriveFreeSpace(WpdHandle handle, const WCHAR*, const WCHAR* storage,
                                    std::uint64_t* freeBytes, std::uint64_t* capacity)
{
    return OnObject(handle, storage, true,
                    [&](const auto& device, const std::u16string& id)
                    { return device->GetStorageSpace(capacity, freeBytes, id); });
}
