// The thread manager's worker contract. A worker session stays bound to the
// library of the kind its facade session had when it was made, even when
// that session's kind changes later.
//
// The two libraries answer in opposite senses: Bulkvault's RunThread is
// nonzero when the copy failed and its CancelSession answers 0 on success,
// Portawrap's are nonzero when the item was carried out and the request
// reached the session. The facade answers in one sense for both: nonzero
// when the item was carried out, nonzero when the cancel reached a live
// session.

#include "lib/device/facade/Session.h"
#include "lib/device/massstorage/Bulkvault.h"
#include "lib/device/portable/Portawrap.h"
#include "outside/Gearbox/Gearbox.h"

#include <new>

using namespace Portprobe;

namespace
{
struct AdapterSession
{
    void* pLibrarySession;
    void* pFileSys; // mass storage only
    std::int32_t lKind;
};

CDeviceSession* FacadeSessionOf(const void* initData)
{
    return initData ? SessionOf(*static_cast<DeviceSession const*>(initData)) : nullptr;
}
} // namespace

void* CreateSession(const void* initData, DeviceCallback callback, void* userData)
{
    CDeviceSession* session = FacadeSessionOf(initData);
    if (!session)
    {
        return nullptr;
    }
    AdapterSession adapter{nullptr, nullptr, session->m_lKind};
    if (adapter.lKind == DA_KIND_MASS_STORAGE)
    {
        adapter.pFileSys = NMass_CreateFileSysHandle();
        adapter.pLibrarySession = NMass_CreateSession(adapter.pFileSys, callback, userData);
    }
    else if (adapter.lKind == DA_KIND_PORTABLE)
    {
        adapter.pLibrarySession = NWPD_CreateSession(session->m_hWpd, callback, userData);
    }
    void* block = DA_Alloc(sizeof(AdapterSession));
    if (!block)
    {
        if (adapter.pLibrarySession)
        {
            adapter.lKind == DA_KIND_MASS_STORAGE ? NMass_DestroySession(adapter.pLibrarySession)
                                                  : NWPD_DestroySession(adapter.pLibrarySession);
        }
        NMass_DestroyFileSysHandle(adapter.pFileSys);
        return nullptr;
    }
    return new (block) AdapterSession(adapter);
}

void DestroySession(void* handle)
{
    auto* adapter = static_cast<AdapterSession*>(handle);
    if (!adapter)
    {
        return;
    }
    if (adapter->lKind == DA_KIND_MASS_STORAGE)
    {
        NMass_DestroySession(adapter->pLibrarySession); // it points at the object
        if (adapter->pFileSys)
        {
            NMass_DestroyFileSysHandle(adapter->pFileSys);
        }
    }
    else if (adapter->lKind == DA_KIND_PORTABLE)
    {
        NWPD_DestroySession(adapter->pLibrarySession);
    }
    DA_Free(adapter);
}

BYTE RunThread(void* handle, const TransferItemHead* item)
{
    auto* adapter = static_cast<AdapterSession*>(handle);
    if (!adapter || !item || !adapter->pLibrarySession)
    {
        return 0;
    }
    switch (adapter->lKind)
    {
    case DA_KIND_MASS_STORAGE:
        // An item that failed upstream is reported by Bulkvault and answers
        // 0 there too: it was not carried out.
        if (item->lFailureKind != 0)
        {
            NMass_RunThread(adapter->pLibrarySession, item);
            return 0;
        }
        return NMass_RunThread(adapter->pLibrarySession, item) == 0 ? 1 : 0;
    case DA_KIND_PORTABLE:
        return NWPD_RunThread(adapter->pLibrarySession, item) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

BYTE CancelSession(void* handle)
{
    auto* adapter = static_cast<AdapterSession*>(handle);
    if (!adapter || !adapter->pLibrarySession)
    {
        return 0;
    }
    switch (adapter->lKind)
    {
    case DA_KIND_MASS_STORAGE:
        return NMass_CancelSession(adapter->pLibrarySession) == DA_S_OK ? 1 : 0;
    case DA_KIND_PORTABLE:
        return NWPD_CancelSession(adapter->pLibrarySession) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

ULONG GetSpeed(std::int32_t direction, const void* initData)
{
    CDeviceSession* session = FacadeSessionOf(initData);
    if (!session)
    {
        return 0;
    }
    switch (session->m_lKind)
    {
    case DA_KIND_MASS_STORAGE:
        return NMass_GetSpeed(direction);
    case DA_KIND_PORTABLE:
        return NWPD_GetSpeed(direction);
    default:
        return 0;
    }
}
