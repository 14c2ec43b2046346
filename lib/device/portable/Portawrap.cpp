#include "lib/device/portable/Portawrap.h"

#include "lib/device/portable/MtpSeekDataStream.h"
#include "lib/device/portable/WPDManager.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/wpd/keys.h"

#include <array>
#include <mutex>
#include <new>

using Portawrap::CWPDDevice;
using Portawrap::CWPDManager;

namespace
{
// Process-wide handle table: entries are never reused, so a destroyed
// handle stays invalid. Creating and destroying instances must not race.
struct Entry
{
    std::int32_t inUse;
    CWPDManager* object;
};
std::array<Entry, 1024> g_entries{};
std::size_t g_used = 0;

CWPDManager* Lookup(WpdHandle handle)
{
    const auto address = reinterpret_cast<std::uintptr_t>(handle);
    const auto first = reinterpret_cast<std::uintptr_t>(g_entries.data());
    if (address < first || address >= first + sizeof(g_entries) ||
        (address - first) % sizeof(Entry) != 0)
    {
        return nullptr;
    }
    const Entry& entry = g_entries[(address - first) / sizeof(Entry)];
    return entry.inUse ? entry.object : nullptr;
}

std::shared_ptr<CWPDDevice> CurrentOf(WpdHandle handle)
{
    CWPDManager* manager = Lookup(handle);
    return manager ? manager->Current() : nullptr;
}

// The object id behind a PUID on the current device, or the failure.
DeviceResult Resolve(CWPDDevice& device, const WCHAR* puid, std::u16string& id)
{
    if (!puid)
    {
        return DA_E_INVALIDARG;
    }
    auto found = device.PUID2OID(puid);
    if (!found)
    {
        return Portawrap::DA_E_UNKNOWNOBJECT;
    }
    id = *found;
    return DA_S_OK;
}

struct WpdSession
{
    WpdHandle handle;
    DeviceCallback callback;
    void* userData;
    std::mutex lock; // the transfer id is set by the running thread, read by a cancelling one
    std::u16string transferId;
};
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
    if (g_used >= g_entries.size())
    {
        return nullptr;
    }
    auto* manager = new (std::nothrow) CWPDManager;
    if (!manager)
    {
        return nullptr;
    }
    Entry& entry = g_entries[g_used++];
    entry = {1, manager};
    if (code)
    {
        *code = DA_S_OK;
    }
    return &entry;
}

void NWPD_Destroy(WpdHandle handle)
{
    CWPDManager* manager = Lookup(handle);
    if (!manager)
    {
        return;
    }
    static_cast<Entry*>(handle)->inUse = 0;
    manager->Uninit();
    delete manager;
}

DeviceResult NWPD_SetCallback(WpdHandle handle, DeviceCallback callback, void* userData)
{
    CWPDManager* manager = Lookup(handle);
    if (!manager)
    {
        return DA_E_INVALIDARG;
    }
    manager->m_pfnCallback = callback;
    manager->m_pUserData = userData;
    return DA_S_OK;
}

DeviceResult NWPD_SetProperty(WpdHandle handle, const WCHAR*, std::int32_t id, const WCHAR* value)
{
    if (id != 6)
    {
        return DA_E_UNSUPPORTED;
    }
    return !value || !Lookup(handle) ? DA_E_INVALIDARG : DA_E_UNSUPPORTED;
}

DeviceResult NWPD_GetProperty(WpdHandle)
{
    return DA_E_UNSUPPORTED;
}

DeviceResult NWPD_GetNum(WpdHandle handle, std::int32_t, std::int32_t* count,
                         const std::int32_t* filter)
{
    CWPDManager* manager = Lookup(handle);
    if (!manager || !count)
    {
        return DA_E_INVALIDARG;
    }
    if (filter && *filter == -1)
    {
        *count = 0;
        return DA_S_OK;
    }
    return manager->GetDeviceCount(*count);
}

DeviceResult NWPD_GetDeviceByIndex(WpdHandle handle, std::int32_t index, DeviceInfo* entry)
{
    CWPDManager* manager = Lookup(handle);
    return manager && entry ? manager->GetDeviceInfo(index, *entry) : DA_E_INVALIDARG;
}

DeviceResult NWPD_SetCurrent(WpdHandle handle, const WCHAR* deviceId, std::int32_t)
{
    CWPDManager* manager = Lookup(handle);
    return manager && deviceId ? manager->SetCurrentDevice(deviceId) : DA_E_INVALIDARG;
}

WpdHandle NWPD_CreateContentHandle(WpdHandle handle)
{
    return CurrentOf(handle) ? handle : nullptr;
}

WpdHandle NWPD_GetCurrentDeviceHandle(WpdHandle handle)
{
    return NWPD_CreateContentHandle(handle);
}

void NWPD_DestroyContentHandle(WpdHandle) {}

void NWPD_ReleaseCurrentDeviceHandle(WpdHandle) {}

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
    auto device = CurrentOf(handle);
    if (!device)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string id;
    if (DeviceResult r = Resolve(*device, storage, id); r != DA_S_OK)
    {
        return r;
    }
    return device->GetStorageSpace(capacity, freeBytes, id);
}

DeviceResult NWPD_CreateFolder(WpdHandle handle, const WCHAR* parent, const WCHAR* name,
                               WCHAR* newPuid)
{
    auto device = CurrentOf(handle);
    if (!device || !name)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string parentId, newId;
    if (DeviceResult r = Resolve(*device, parent, parentId); r != DA_S_OK)
    {
        return r;
    }
    if (DeviceResult r = device->CreateFolder(name, parentId, newId); r != DA_S_OK)
    {
        return r;
    }
    auto puid = device->OID2PUID(newId);
    if (!puid)
    {
        return Portawrap::DA_E_UNKNOWNOBJECT;
    }
    if (newPuid)
    {
        Portawrap::CopyId(*puid, *reinterpret_cast<WCHAR(*)[260]>(newPuid));
    }
    return DA_S_OK;
}

static DeviceResult RenameObject(WpdHandle handle, const WCHAR* puid, const WCHAR* name)
{
    auto device = CurrentOf(handle);
    if (!device || !name)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string id;
    if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
    {
        return r;
    }
    return device->Rename(id, name);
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
    auto device = CurrentOf(handle);
    if (!device)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string id;
    if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
    {
        return r;
    }
    return device->DeleteObject(id, true);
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
        Portawrap::CopyId(target, *reinterpret_cast<WCHAR(*)[260]>(newPuid));
    }
    return result;
}

DeviceResult NWPD_GetFileById(WpdHandle handle, const WCHAR* puid, DeviceFileInfo* info)
{
    auto device = CurrentOf(handle);
    if (!device || !info)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string id;
    if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
    {
        return r;
    }
    return device->GetFileById(*info, id);
}

DeviceResult NWPD_GetPathById(WpdHandle handle, const WCHAR* puid, WCHAR* path)
{
    auto device = CurrentOf(handle);
    if (!device || !path)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string id, text;
    if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
    {
        return r;
    }
    if (DeviceResult r = device->GetFolderPath(text, id); r != DA_S_OK)
    {
        return r;
    }
    return Portawrap::CopyId(text, *reinterpret_cast<WCHAR(*)[260]>(path)) ? DA_S_OK : DA_E_TOOLONG;
}

DeviceResult NWPD_SearchObject(WpdHandle handle, const WCHAR* folder, const WCHAR* name,
                               std::int32_t, std::int32_t* found, DeviceFileInfo* info)
{
    auto device = CurrentOf(handle);
    if (!device || !name)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string folderId, objectId;
    if (DeviceResult r = Resolve(*device, folder, folderId); r != DA_S_OK)
    {
        return r;
    }
    if (DeviceResult r = device->SearchObject(name, folderId, true, &objectId, nullptr, nullptr);
        r != DA_S_OK)
    {
        return r;
    }
    if (info && device->GetFileById(*info, objectId) == DA_S_OK && found)
    {
        *found = 1;
    }
    return DA_S_OK;
}

DeviceResult NWPD_IsBusy(WpdHandle handle)
{
    auto device = CurrentOf(handle);
    return device ? device->IsTransferBusy() : DA_E_INVALIDARG;
}

ULONG NWPD_GetSpeed(std::int32_t direction)
{
    Portawrap::SpeedMeter* meter = Portawrap::SpeedMeter::Of(direction);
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
    if (device->CreateTransfer(Portawrap::FieldText(item->wszTargetFolder),
                               Portawrap::FieldText(item->wszSourcePath), up,
                               Portawrap::FieldText(item->wszTargetName), transfer) != DA_S_OK)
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

namespace
{
struct WpdStream
{
    std::shared_ptr<CWPDDevice> device;
    std::unique_ptr<Portawrap::CMtpSeekDataStream> stream;
    std::uint32_t optimalSize;
    std::uint32_t chunkSize;
};
} // namespace

DeviceResult NWPD_StreamCreate(WpdHandle handle, const WCHAR* puid, void** stream,
                               std::uint32_t* optimalSize)
{
    namespace wpd = platform::wpd;
    auto device = CurrentOf(handle);
    if (!device || !stream)
    {
        return DA_E_INVALIDARG;
    }
    std::u16string id;
    if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
    {
        return r;
    }
    Portawrap::Values values;
    if (HRESULT hr = device->Cached().GetValues(id, values); FAILED(hr))
    {
        return Portawrap::MapHResult(hr);
    }
    const GUID content = values->Guid(wpd::WPD_OBJECT_CONTENT_TYPE).value_or(GUID_NULL);
    if (content == wpd::WPD_CONTENT_TYPE_AUDIO || content == wpd::WPD_CONTENT_TYPE_VIDEO)
    {
        return DA_E_UNSUPPORTED;
    }
    if (!device->IsOpen())
    {
        return Portawrap::DA_E_NOINTERFACE;
    }
    device->AcquireTransferResource();
    wpd::ValueSet attributes;
    DeviceResult result = Portawrap::MapHResult(
        device->Device().GetResourceAttributes(id, wpd::WPD_RESOURCE_DEFAULT, attributes));
    const std::uint64_t size =
        attributes.UInt64(wpd::WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE).value_or(0);
    const std::uint32_t block =
        attributes.UInt32(wpd::WPD_RESOURCE_ATTRIBUTE_OPTIMAL_READ_BUFFER_SIZE).value_or(0);
    if (result == DA_S_OK && (size == 0 || block == 0))
    {
        result = DA_E_NOTREADY;
    }
    WpdStream* made = nullptr;
    if (result == DA_S_OK)
    {
        made = new (std::nothrow) WpdStream{
            device,
            std::make_unique<Portawrap::CMtpSeekDataStream>(device->Device(), id, size, block),
            block, block};
        result = made ? DA_S_OK : DA_E_OUTOFMEMORY;
    }
    if (result != DA_S_OK)
    {
        device->ReleaseTransferResource();
        return result;
    }
    if (optimalSize)
    {
        *optimalSize = block;
    }
    *stream = made;
    return DA_S_OK;
}

DeviceResult NWPD_StreamDestory(WpdHandle, void* stream)
{
    auto* owned = static_cast<WpdStream*>(stream);
    if (!owned)
    {
        return DA_E_INVALIDARG;
    }
    owned->device->ReleaseTransferResource();
    delete owned;
    return DA_S_OK;
}

DeviceResult NWPD_Read(WpdHandle, void* stream, std::uint32_t chunkSize, void* buffer,
                       std::uint32_t count, std::uint32_t* read)
{
    auto* open = static_cast<WpdStream*>(stream);
    if (!open || !buffer || count == 0)
    {
        return DA_E_INVALIDARG;
    }
    open->chunkSize = chunkSize ? chunkSize : open->optimalSize;
    std::uint32_t total = 0;
    while (total < count)
    {
        ULONG got = 0;
        const ULONG piece = std::min(open->chunkSize, count - total);
        const HRESULT hr = open->stream->Read(static_cast<char*>(buffer) + total, piece, &got);
        if (FAILED(hr))
        {
            Portawrap::DebugPrint(
                u"Portawrap.CWPDDevice.StreamRead: read stream fails, HRESULT(0x%x)\r\n", hr);
            return Portawrap::MapHResult(hr);
        }
        if (got == 0)
        {
            break;
        }
        total += got;
    }
    if (read)
    {
        *read = total;
    }
    return DA_S_OK;
}

DeviceResult NWPD_Seek(WpdHandle, void* stream, LONG low, LONG high, std::int32_t origin,
                       std::uint64_t* position)
{
    auto* open = static_cast<WpdStream*>(stream);
    if (!open)
    {
        return DA_E_INVALIDARG;
    }
    const auto offset =
        static_cast<LONGLONG>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                              static_cast<std::uint32_t>(low));
    ULONGLONG moved = 0;
    const HRESULT hr = open->stream->Seek(offset, static_cast<DWORD>(origin), &moved);
    if (FAILED(hr))
    {
        Portawrap::DebugPrint(
            u"Portawrap.CWPDDevice.StreamSeek: seek stream fails, HRESULT(0x%x)\r\n", hr);
        return Portawrap::MapHResult(hr);
    }
    if (position)
    {
        *position = moved;
    }
    return DA_S_OK;
}
