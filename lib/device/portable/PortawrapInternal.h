#pragma once

// What the export files of the library share: the instance and current
// device behind a handle, PUID resolution and the caller's buffers.

#include "lib/device/portable/HandleTable.h"
#include "lib/device/portable/PLAManagers.h"
#include "lib/device/portable/WPDManager.h"
#include "lib/device/portable/WpdSupport.h"

#include <memory>
#include <string>

namespace Portawrap
{
// The instance behind a handle, kept alive for the caller; null for a stale or foreign one.
inline std::shared_ptr<CWPDManager> InstanceOf(const void* handle)
{
    return Instances().Find(const_cast<void*>(handle));
}

// The current device, kept alive for the caller; null without instance or device.
inline std::shared_ptr<CWPDDevice> CurrentOf(const void* handle)
{
    const std::shared_ptr<CWPDManager> manager = InstanceOf(handle);
    return manager ? manager->Current() : nullptr;
}

inline std::shared_ptr<NameManagerHolder> NameHolderOf(CWPDManager& manager)
{
    return NameManagers().Find(manager.ManagerHandle(1));
}

inline std::shared_ptr<AttributeManagerHolder> AttributeHolderOf(CWPDManager& manager)
{
    return AttributeManagers().Find(manager.ManagerHandle(2));
}

// The object id behind a PUID on the device: 0x7007 for none, 0x7019 unknown.
[[nodiscard]] inline DeviceResult Resolve(CWPDDevice& device, const WCHAR* puid, std::u16string& id)
{
    if (!puid)
    {
        return DA_E_INVALIDARG;
    }
    auto found = device.PUID2OID(puid);
    if (!found)
    {
        return DA_E_UNKNOWNOBJECT;
    }
    id = *found;
    return DA_S_OK;
}

// Runs `act(device, id)` on the object `puid` names on the current device.
// DA_E_INVALIDARG without a current device or when the caller's other
// arguments are missing (`given` false); what resolving reports when the
// name does not resolve.
template <class Act>
[[nodiscard]] DeviceResult OnObject(const void* handle, const WCHAR* puid, bool given, Act&& act)
{
    auto device = CurrentOf(handle);
    if (!device || !given)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string id;
    if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
    {
        return r;
    }
    return act(device, id);
}

// Into a caller's 260-character buffer (none given: nothing); false when it does not fit.
inline bool CopyOut(std::u16string_view text, WCHAR* buffer)
{
    return !buffer || CopyId(text, *reinterpret_cast<WCHAR(*)[260]>(buffer));
}
} // namespace Portawrap
