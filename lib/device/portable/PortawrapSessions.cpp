// Busy state, speeds and the thread-adapter sessions that run one
// transfer item at a time.

#include "lib/device/portable/Portawrap.h"
#include "lib/device/portable/PortawrapInternal.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <mutex>

using namespace Portawrap;

namespace Portawrap
{
// Reports whether a device is busy and how fast data moves, and runs single transfers within
// sessions. A session keeps the caller's handle and callback in Sessions, and the device is looked
// up from that handle on each run and cancel. NWPD_RunThread creates a transfer, stores its id
// under the session lock and then runs it, so that NWPD_CancelSession on another thread can find
// it. The exports without the NWPD prefix forward to their namesakes.
struct WpdSession
{
    WpdHandle handle = nullptr;
    DeviceCallback callback = nullptr;
    void* userData = nullptr;
    std::mutex lock; // the transfer id is set by the running thread, read by a cancelling one
    // Empty until a run has created its transfer. It stays set after the transfer ends, until the
    // next run clears it.
    std::u16string transferId;
};
} // namespace Portawrap

DeviceResult NWPD_IsBusy(WpdHandle handle)
{
    return platform::logging::GuardExport("NWPD_IsBusy", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              auto device = CurrentOf(handle);
                                              return device ? device->IsTransferBusy()
                                                            : DA_E_INVALIDARG;
                                          });
}

// Speed is kept per direction, not per device or session. A direction without a meter gives 0, the
// same answer as a meter that reads 0.
ULONG NWPD_GetSpeed(std::int32_t direction)
{
    return platform::logging::GuardExport("NWPD_GetSpeed", ULONG{0},
                                          [&]() -> ULONG
                                          {
                                              SpeedMeter* meter = SpeedMeter::Of(direction);
                                              return meter ? meter->Speed() : 0;
                                          });
}

// The second argument is ignored.
ULONG GetSpeed(std::int32_t direction, const void*)
{
    return platform::logging::GuardExport("GetSpeed", ULONG{0},
                                          [&]() -> ULONG { return NWPD_GetSpeed(direction); });
}

// Refuses a handle without a current device. The returned pointer is a key for Sessions, to be
// given back to NWPD_DestroySession when done.
void* NWPD_CreateSession(WpdHandle handle, DeviceCallback callback, void* userData)
{
    return platform::logging::GuardExport("NWPD_CreateSession", static_cast<void*>(nullptr),
                                          [&]() -> void*
                                          {
                                              if (!CurrentOf(handle))
                                              {
                                                  return nullptr;
                                              }
                                              auto session = std::make_shared<WpdSession>();
                                              session->handle = handle;
                                              session->callback = callback;
                                              session->userData = userData;
                                              return Sessions().Add(std::move(session));
                                          });
}

// initData points to a variable holding the handle, not to the device itself; the handle is copied
// out here.
void* CreateSession(const void* initData, DeviceCallback callback, void* userData)
{
    return platform::logging::GuardExport(
        "CreateSession", static_cast<void*>(nullptr),
        [&]() -> void*
        {
            return initData ? NWPD_CreateSession(*static_cast<WpdHandle const*>(initData), callback,
                                                 userData)
                            : nullptr;
        });
}

// Runs one item on the calling thread and returns 1 only if the transfer itself reports success.
// Most failures end in a plain 0, with the callback told here only about the two transcode
// failures.
BYTE NWPD_RunThread(void* handle, const TransferItemHead* item)
{
    return platform::logging::GuardExport(
        "NWPD_RunThread", BYTE{0},
        [&]() -> BYTE
        {
            const std::shared_ptr<WpdSession> session = Sessions().Find(handle);
            if (!session || !item)
            {
                return 0;
            }
            {
                // Drops the previous item's id so that a cancel arriving before the new transfer
                // exists does not reach the old one.
                std::lock_guard guard(session->lock);
                session->transferId.clear();
            }
            // These items had already failed before reaching the device: kind 1 is reported as
            // DA_E_TRANSCODE1 and kind 2 as DA_E_TRANSCODE2, and no transfer is created.
            if (item->lFailureKind == 1 || item->lFailureKind == 2)
            {
                if (session->callback)
                {
                    // Lives on this stack frame, so the callback must copy what it needs before
                    // returning.
                    TransferErrorRecord error{};
                    error.lCode = item->lFailureKind == 1 ? DA_E_TRANSCODE1 : DA_E_TRANSCODE2;
                    session->callback(session->userData, DA_EVENT_ITEM_FAILED, 0,
                                      reinterpret_cast<std::int64_t>(&error));
                }
                return 0;
            }
            auto device = CurrentOf(session->handle);
            // A failure kind other than 0, 1 or 2 also ends here, without a callback.
            if (item->lFailureKind != 0 || !device ||
                (item->lDirection != DA_DIRECTION_PC_TO_DEVICE &&
                 item->lDirection != DA_DIRECTION_DEVICE_TO_PC))
            {
                return 0;
            }
            const bool up = item->lDirection == DA_DIRECTION_PC_TO_DEVICE;
            std::u16string transfer;
            if (device->CreateTransfer(FieldText(item->wszTargetFolder),
                                       FieldText(item->wszSourcePath), up,
                                       FieldText(item->wszTargetName), transfer) != DA_S_OK)
            {
                return 0;
            }
            {
                // The id must be visible before RunTransfer starts, or a cancel would find nothing
                // to stop. The lock is released again at once, because NWPD_CancelSession needs it
                // while the transfer runs.
                std::lock_guard guard(session->lock);
                session->transferId = transfer;
            }
            // Options 3 to 6 are passed by address, so these variables must outlive the calls that
            // read them; here they last until RunTransfer returns.
            const std::int32_t flags = 7, wait = 100, reportPath = up ? 1 : 0, meter = 1;
            const std::int32_t ids[] = {1, 2, 3, 4, 5, 6};
            // Paired with ids by position, so both arrays and the count of 6 passed below must
            // change together. The first two entries are the callback and user data themselves,
            // not addresses of them.
            const std::intptr_t values[] = {reinterpret_cast<std::intptr_t>(session->callback),
                                            reinterpret_cast<std::intptr_t>(session->userData),
                                            reinterpret_cast<std::intptr_t>(&flags),
                                            reinterpret_cast<std::intptr_t>(&wait),
                                            reinterpret_cast<std::intptr_t>(&reportPath),
                                            reinterpret_cast<std::intptr_t>(&meter)};
            if (device->SetTransferOptions(transfer, 6, ids, values) != DA_S_OK)
            {
                return BYTE{0};
            }
            return device->RunTransfer(transfer, nullptr) == DA_S_OK ? 1 : 0;
        });
}

BYTE RunThread(void* session, const TransferItemHead* item)
{
    return platform::logging::GuardExport("RunThread", BYTE{0},
                                          [&]() -> BYTE { return NWPD_RunThread(session, item); });
}

// A result of 1 means that the session and its device were found, not that a transfer was stopped.
BYTE NWPD_CancelSession(void* handle)
{
    return platform::logging::GuardExport("NWPD_CancelSession", BYTE{0},
                                          [&]() -> BYTE
                                          {
                                              const std::shared_ptr<WpdSession> session =
                                                  Sessions().Find(handle);
                                              auto device =
                                                  session ? CurrentOf(session->handle) : nullptr;
                                              if (!device)
                                              {
                                                  return 0;
                                              }
                                              // Held across the cancel so that a new run can't
                                              // clear or replace the id while it is in use.
                                              std::lock_guard guard(session->lock);
                                              if (!session->transferId.empty())
                                              {
                                                  // A transfer that ended meanwhile has nothing to
                                                  // cancel.
                                                  (void)device->CancelTransfer(session->transferId);
                                              }
                                              return 1;
                                          });
}

BYTE CancelSession(void* session)
{
    return platform::logging::GuardExport("CancelSession", BYTE{0},
                                          [&]() -> BYTE { return NWPD_CancelSession(session); });
}

// Removes the session from Sessions but cancels nothing. A run in progress holds its own shared
// pointer, so the session lives until that run returns.
void NWPD_DestroySession(void* session)
{
    platform::logging::GuardExport("NWPD_DestroySession", [&] { Sessions().Take(session); });
}

void DestroySession(void* session)
{
    platform::logging::GuardExport("DestroySession", [&] { NWPD_DestroySession(session); });
}
