// Busy state, speeds and the thread-adapter sessions that run one
// transfer item at a time.

#include "lib/device/portable/Portawrap.h"
#include "lib/device/portable/PortawrapInternal.h"

#include <mutex>
#include <new>

using namespace Portawrap;

namespace
{
struct WpdSession
{
    WpdHandle handle;
    DeviceCallback callback;
    void* userData;
    std::mutex lock; // the transfer id is set by the running thread, read by a cancelling one
    std::u16string transferId;
};
} // namespace

DeviceResult NWPD_IsBusy(WpdHandle handle)
{
    auto device = CurrentOf(handle);
    return device ? device->IsTransferBusy() : DA_E_INVALIDARG;
}

ULONG NWPD_GetSpeed(std::int32_t direction)
{
    SpeedMeter* meter = SpeedMeter::Of(direction);
    return meter ? meter->Speed() : 0;
}

ULONG GetSpeed(std::int32_t direction, const void*)
{
    return NWPD_GetSpeed(direction);
}

void* NWPD_CreateSession(WpdHandle handle, DeviceCallback callback, void* userData)
{
    if (!CurrentOf(handle))
    {
        return nullptr;
    }
    auto* session = new (std::nothrow) WpdSession;
    if (session)
    {
        session->handle = handle;
        session->callback = callback;
        session->userData = userData;
    }
    return session;
}

void* CreateSession(const void* initData, DeviceCallback callback, void* userData)
{
    return initData
               ? NWPD_CreateSession(*static_cast<WpdHandle const*>(initData), callback, userData)
               : nullptr;
}

BYTE NWPD_RunThread(void* handle, const TransferItemHead* item)
{
    auto* session = static_cast<WpdSession*>(handle);
    if (!session || !item)
    {
        return 0;
    }
    {
        std::lock_guard guard(session->lock);
        session->transferId.clear();
    }
    if (item->lFailureKind == 1 || item->lFailureKind == 2)
    {
        if (session->callback)
        {
            TransferErrorRecord error{};
            error.lCode = item->lFailureKind == 1 ? DA_E_TRANSCODE1 : DA_E_TRANSCODE2;
            session->callback(session->userData, DA_EVENT_ITEM_FAILED, 0,
                              reinterpret_cast<std::int64_t>(&error));
        }
        return 0;
    }
    auto device = CurrentOf(session->handle);
    if (item->lFailureKind != 0 || !device ||
        (item->lDirection != DA_DIRECTION_PC_TO_DEVICE &&
         item->lDirection != DA_DIRECTION_DEVICE_TO_PC))
    {
        return 0;
    }
    const bool up = item->lDirection == DA_DIRECTION_PC_TO_DEVICE;
    std::u16string transfer;
    if (device->CreateTransfer(FieldText(item->wszTargetFolder), FieldText(item->wszSourcePath), up,
                               FieldText(item->wszTargetName), transfer) != DA_S_OK)
    {
        return 0;
    }
    {
        std::lock_guard guard(session->lock);
        session->transferId = transfer;
    }
    const std::int32_t flags = 7, wait = 100, reportPath = up ? 1 : 0, meter = 1;
    const std::int32_t ids[] = {1, 2, 3, 4, 5, 6};
    const std::intptr_t values[] = {reinterpret_cast<std::intptr_t>(session->callback),
                                    reinterpret_cast<std::intptr_t>(session->userData),
                                    reinterpret_cast<std::intptr_t>(&flags),
                                    reinterpret_cast<std::intptr_t>(&wait),
                                    reinterpret_cast<std::intptr_t>(&reportPath),
                                    reinterpret_cast<std::intptr_t>(&meter)};
    device->SetTransferOptions(transfer, 6, ids, values);
    return device->RunTransfer(transfer, nullptr) == DA_S_OK ? 1 : 0;
}

BYTE RunThread(void* session, const TransferItemHead* item)
{
    return NWPD_RunThread(session, item);
}

BYTE NWPD_CancelSession(void* handle)
{
    auto* session = static_cast<WpdSession*>(handle);
    auto device = session ? CurrentOf(session->handle) : nullptr;
    if (!device)
    {
        return 0;
    }
    std::lock_guard guard(session->lock);
    if (!session->transferId.empty())
    {
        device->CancelTransfer(session->transferId);
    }
    return 1;
}

BYTE CancelSession(void* session)
{
    return NWPD_CancelSession(session);
}

void NWPD_DestroySession(void* session)
{
    delete static_cast<WpdSession*>(session);
}

void DestroySession(void* session)
{
    NWPD_DestroySession(session);
}
