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
inline CWPDManager* InstanceOf(const void* handle)
{
    return Lookup<CWPDManager>(handle, HandleKind::Instance);
}

// The current device, kept alive for the caller; null without instance or device.
inline std::shared_ptr<CWPDDevice> CurrentOf(const void* handle)
{
    CWPDManager* manager = InstanceOf(handle);
    return manager ? manager->Current() : nullptr;
}

inline IPLATypeManage* NameManagerOf(CWPDManager& manager)
{
    auto* holder = Lookup<NameManagerHolder>(manager.ManagerHandle(1), HandleKind::NameManager);
    return holder ? holder->manager.get() : nullptr;
}

inline AttributeManagerHolder* AttributeHolderOf(CWPDManager& manager)
{
    return Lookup<AttributeManagerHolder>(manager.ManagerHandle(2), HandleKind::AttributeManager);
}

// The object id behind a PUID on the device: 0x7007 for none, 0x7019 unknown.
inline DeviceResult Resolve(CWPDDevice& device, const WCHAR* puid, std::u16string& id)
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
DeviceResult OnObject(const void* handle, const WCHAR* puid, bool given, Act&& act)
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
