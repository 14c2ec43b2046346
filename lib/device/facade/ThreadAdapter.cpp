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
#include "platform/logging/export_guard.h"

#include <memory>

using namespace Portprobe;

namespace
{
// A worker session: the library's own session and, for mass storage, the
// file-system object made for it; both go with it.
struct AdapterSession
{
    void* pLibrarySession = nullptr;
    void* pFileSys = nullptr; // mass storage only
    std::int32_t lKind = 0;

    ~AdapterSession()
    {
        if (lKind == DA_KIND_MASS_STORAGE)
        {
            NMass_DestroySession(pLibrarySession);
            NMass_DestroyFileSysHandle(pFileSys);
        }
        else if (lKind == DA_KIND_PORTABLE)
        {
            NWPD_DestroySession(pLibrarySession);
        }
    }
};

DeviceHandles::Table<AdapterSession>& AdapterSessions()
{
    return DeviceHandles::Handles<AdapterSession, DeviceHandles::Library::Portprobe, 2>();
}

std::shared_ptr<CDeviceSession> FacadeSessionOf(const void* initData)
{
    return initData ? SessionOf(*static_cast<DeviceSession const*>(initData)) : nullptr;
}
} // namespace

void* CreateSession(const void* initData, DeviceCallback callback, void* userData)
{
    return platform::logging::GuardExport(
        "CreateSession", static_cast<void*>(nullptr),
        [&]() -> void*
        {
            const std::shared_ptr<CDeviceSession> session = FacadeSessionOf(initData);
            if (!session)
            {
                return nullptr;
            }
            auto adapter = std::make_shared<AdapterSession>();
            adapter->lKind = session->m_lKind;
            if (adapter->lKind == DA_KIND_MASS_STORAGE)
            {
                adapter->pFileSys = NMass_CreateFileSysHandle();
                adapter->pLibrarySession =
                    NMass_CreateSession(adapter->pFileSys, callback, userData);
            }
            else if (adapter->lKind == DA_KIND_PORTABLE)
            {
                adapter->pLibrarySession = NWPD_CreateSession(session->m_hWpd, callback, userData);
            }
            return AdapterSessions().Add(std::move(adapter));
        });
}

void DestroySession(void* handle)
{
    platform::logging::GuardExport("DestroySession", [&] { AdapterSessions().Take(handle); });
}

BYTE RunThread(void* handle, const TransferItemHead* item)
{
    return platform::logging::GuardExport(
        "RunThread", BYTE{0},
        [&]() -> BYTE
        {
            const std::shared_ptr<AdapterSession> adapter = AdapterSessions().Find(handle);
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
        });
}

BYTE CancelSession(void* handle)
{
    return platform::logging::GuardExport(
        "CancelSession", BYTE{0},
        [&]() -> BYTE
        {
            const std::shared_ptr<AdapterSession> adapter = AdapterSessions().Find(handle);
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
        });
}

ULONG GetSpeed(std::int32_t direction, const void* initData)
{
    return platform::logging::GuardExport("GetSpeed", ULONG{0},
                                          [&]() -> ULONG
                                          {
                                              const std::shared_ptr<CDeviceSession> session =
                                                  FacadeSessionOf(initData);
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
                                          });
}
