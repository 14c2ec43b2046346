// The instance, the device list, the current device and its drives.

#include "lib/device/portable/Portawrap.h"

#include "lib/device/portable/PortawrapInternal.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"

#include <memory>

using namespace Portawrap;
using platform::logging::GuardExport;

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
    // The result ends in a slash, so a file name can be appended directly; without a known base
    // folder it is empty.
    return platform::fs::WideFromPath(*local / "Corvana" / "Corvana Tessaly" / "Database") + u"/";
}

// Makes an instance with its two playlist managers, each under its handle.
void* MakeInstance()
{
    auto instance = std::make_shared<CWPDManager>();
    auto names = std::make_shared<NameManagerHolder>();
    names->manager = std::make_unique<CPLATypeManageNameImpl>();
    auto attributes = std::make_shared<AttributeManagerHolder>();
    attributes->Set(std::make_shared<CPLAAttributeManageGeneric>());
    void* namesHandle = NameManagers().Add(names);
    void* attributesHandle = AttributeManagers().Add(attributes);
    // The instance is added last, and only when both managers have a handle, so a half-made one
    // never gets a handle a caller could use.
    void* handle = namesHandle && attributesHandle ? Instances().Add(instance) : nullptr;
    if (!handle)
    {
        // Whichever of the two was added is taken out again here, so a failed create leaves no
        // manager in the tables.
        NameManagers().Take(namesHandle);
        AttributeManagers().Take(attributesHandle);
        return nullptr;
    }
    // Key 1 is the name manager and key 2 the attribute manager; NWPD_Destroy reads the handles
    // back by the same keys to take the managers out.
    instance->SetManagerHandle(1, namesHandle);
    instance->SetManagerHandle(2, attributesHandle);
    // Property 2 is the database folder. CPLATypeManageNameImpl ignores it; another implementation
    // of the interface could use it.
    names->manager->SetProperty(2, DatabaseFolder());
    return handle;
}
} // namespace

WpdHandle NWPD_Create(std::int32_t* code)
{
    return GuardExport("NWPD_Create", WpdHandle{nullptr},
                       [&]() -> WpdHandle
                       {
                           // Checked before anything is made, so DA_E_NOWPD leaves no handles
                           // behind. `code` may be null, and then the null handle is the only sign
                           // of failure.
                           if (!CWPDManager::ValidateWindowsPortableDeviceLibrary())
                           {
                               if (code)
                               {
                                   *code = DA_E_NOWPD;
                               }
                               return nullptr;
                           }
                           void* handle = MakeInstance();
                           if (handle && code)
                           {
                               *code = DA_S_OK;
                           }
                           return handle;
                       });
}

void NWPD_Destroy(WpdHandle handle)
{
    GuardExport("NWPD_Destroy",
                [&]
                {
                    // Taking the instance out of the table first means that a second destroy of
                    // the same handle finds nothing and returns, and the pointer held here keeps
                    // the instance alive until Uninit is done.
                    const std::shared_ptr<CWPDManager> instance = Instances().Take(handle);
                    if (!instance)
                    {
                        return;
                    }
                    // The managers are taken out by the handles the instance holds, so this has to
                    // come before those are cleared below.
                    NameManagers().Take(instance->ManagerHandle(1));
                    AttributeManagers().Take(instance->ManagerHandle(2));
                    instance->SetManagerHandle(1, nullptr);
                    instance->SetManagerHandle(2, nullptr);
                    instance->Uninit();
                });
}

DeviceResult NWPD_SetCallback(WpdHandle handle, DeviceCallback callback, void* userData)
{
    return platform::logging::GuardExport("NWPD_SetCallback", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              const std::shared_ptr<CWPDManager> instance =
                                                  InstanceOf(handle);
                                              if (!instance)
                                              {
                                                  return DA_E_INVALIDARG;
                                              }
                                              instance->m_pfnCallback = callback;
                                              instance->m_pUserData = userData;
                                              return DA_S_OK;
                                          });
}

DeviceResult NWPD_SetProperty(WpdHandle handle, const WCHAR*, std::int32_t id, const WCHAR* value)
{
    return platform::logging::GuardExport(
        "NWPD_SetProperty", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // The id is tested before the handle, so any id but 6 gives DA_E_UNSUPPORTED even with
            // a bad handle. The unnamed text parameter plays no part.
            if (id != 6)
            {
                return DA_E_UNSUPPORTED;
            }
            const std::shared_ptr<CWPDManager> instance = InstanceOf(handle);
            if (!value || !instance)
            {
                return DA_E_INVALIDARG;
            }
            if (const std::shared_ptr<NameManagerHolder> names = NameHolderOf(*instance))
            {
                // The export's id 6 is the name manager's id 2, the folder; the value takes the
                // place of the one MakeInstance gave.
                names->manager->SetProperty(2, value);
            }
            return DA_E_UNSUPPORTED;
        });
}

DeviceResult NWPD_GetProperty(WpdHandle)
{
    return platform::logging::GuardExport("NWPD_GetProperty", DA_E_NOTHING,
                                          [&]() -> DeviceResult { return DA_E_UNSUPPORTED; });
}

DeviceResult NWPD_GetNum(WpdHandle handle, std::int32_t, std::int32_t* count,
                         const std::int32_t* filter)
{
    return platform::logging::GuardExport("NWPD_GetNum", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              const std::shared_ptr<CWPDManager> instance =
                                                  InstanceOf(handle);
                                              if (!instance || !count)
                                              {
                                                  return DA_E_INVALIDARG;
                                              }
                                              // A filter of -1 asks for nothing: the count is 0
                                              // and the device list isn't consulted. Any other
                                              // filter value, or none, gives what GetDeviceCount
                                              // reports.
                                              if (filter && *filter == -1)
                                              {
                                                  *count = 0;
                                                  return DA_S_OK;
                                              }
                                              return instance->GetDeviceCount(*count);
                                          });
}

DeviceResult NWPD_GetDeviceByIndex(WpdHandle handle, std::int32_t index, DeviceInfo* entry)
{
    return platform::logging::GuardExport(
        "NWPD_GetDeviceByIndex", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CWPDManager> instance = InstanceOf(handle);
            // The index goes on unchanged, so its range is for GetDeviceInfo to judge.
            return instance && entry ? instance->GetDeviceInfo(index, *entry) : DA_E_INVALIDARG;
        });
}

DeviceResult NWPD_SetCurrent(WpdHandle handle, const WCHAR* deviceId, std::int32_t)
{
    return platform::logging::GuardExport(
        "NWPD_SetCurrent", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CWPDManager> instance = InstanceOf(handle);
            if (!instance || !deviceId)
            {
                return DA_E_INVALIDARG;
            }
            // A device that cannot be opened still becomes the current one; its calls fail.
            (void)instance->SetCurrentDevice(deviceId);
            // The serial goes to the name manager only when there is a current device that gives
            // one. Otherwise the switch still goes through.
            std::u16string serial;
            if (auto device = instance->Current();
                device && device->GetSerialNumber(serial) == DA_S_OK)
            {
                if (const std::shared_ptr<NameManagerHolder> names = NameHolderOf(*instance))
                {
                    names->manager->SetProperty(1, serial);
                }
            }
            if (const std::shared_ptr<AttributeManagerHolder> attributes =
                    AttributeHolderOf(*instance))
            {
                // Each switch puts the general attribute manager back, even when the chosen device
                // couldn't be opened, so one picked for a former device doesn't answer for this
                // one. A thread still asking the old manager keeps it alive through its shared
                // pointer.
                attributes->Set(std::make_shared<CPLAAttributeManageGeneric>());
            }
            return DA_S_OK;
        });
}

WpdHandle NWPD_CreateContentHandle(WpdHandle handle)
{
    // The handle comes back unchanged when the instance has a current device, and null when it has
    // none. Being the instance's own handle, it follows a later NWPD_SetCurrent and ends with
    // NWPD_Destroy.
    return platform::logging::GuardExport(
        "NWPD_CreateContentHandle", static_cast<WpdHandle>(nullptr),
        [&]() -> WpdHandle { return CurrentOf(handle) ? handle : nullptr; });
}

WpdHandle NWPD_GetCurrentDeviceHandle(WpdHandle handle)
{
    return platform::logging::GuardExport(
        "NWPD_GetCurrentDeviceHandle", static_cast<WpdHandle>(nullptr),
        [&]() -> WpdHandle { return NWPD_CreateContentHandle(handle); });
}

// The content handle is the instance itself: nothing to release.
void NWPD_DestroyContentHandle(WpdHandle) {}

// NWPD_GetCurrentDeviceHandle gave out the instance's handle, so freeing it here would end the
// instance itself.
void NWPD_ReleaseCurrentDeviceHandle(WpdHandle) {}

WpdHandle NWPD_CreateDeviceHandle(WpdHandle)
{
    // Handles for a device other than the current one aren't offered; callers have to select it
    // with NWPD_SetCurrent.
    return nullptr;
}

void NWPD_ReleaseDeviceHandle(WpdHandle) {}

DeviceResult NWPD_GetNumOfDrive(WpdHandle handle, const WCHAR*, std::int32_t* count)
{
    return platform::logging::GuardExport(
        "NWPD_GetNumOfDrive", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            auto device = CurrentOf(handle);
            if (!device || !count)
            {
                return DA_E_INVALIDARG;
            }
            // The storages are asked for on each call, and the count is written only when that
            // worked.
            std::vector<std::u16string> storages;
            if (DeviceResult r = device->LoadStorageList(storages); r != DA_S_OK)
            {
                return r;
            }
            *count = static_cast<std::int32_t>(storages.size());
            return DA_S_OK;
        });
}

DeviceResult NWPD_GetDriveByIndex(WpdHandle handle, const WCHAR*, std::int32_t index,
                                  DriveInfo* drive)
{
    return platform::logging::GuardExport(
        "NWPD_GetDriveByIndex", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            auto device = CurrentOf(handle);
            if (!device || !drive)
            {
                return DA_E_INVALIDARG;
            }
            std::vector<std::u16string> storages;
            if (DeviceResult r = device->LoadStorageList(storages); r != DA_S_OK)
            {
                return r;
            }
            // The list was fetched again, so an index from an earlier count may be out of range by
            // now, say after a card was removed. With two storages 0 and 1 pass, while -1 and 2
            // are refused.
            if (index < 0 || static_cast<std::size_t>(index) >= storages.size())
            {
                return DA_E_INVALIDARG;
            }
            return device->GetStorageEntry(*drive, storages[index]);
        });
}

DeviceResult NWPD_GetDriveFreeSpace(WpdHandle handle, const WCHAR*, const WCHAR* storage,
                                    std::uint64_t* freeBytes, std::uint64_t* capacity)
{
    return platform::logging::GuardExport(
        "NWPD_GetDriveFreeSpace", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            // GetStorageSpace takes the capacity first and the free bytes second, the reverse of
            // this export's parameters; both are std::uint64_t pointers, so the compiler wouldn't
            // notice a swap.
            return OnObject(handle, storage, true,
                            [&](const auto& device, const std::u16string& id)
                            { return device->GetStorageSpace(capacity, freeBytes, id); });
        });
}
