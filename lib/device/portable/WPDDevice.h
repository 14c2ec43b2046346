#pragma once

// One opened phone: object ids and PUIDs, object creation, renaming and
// deletion, queries, storages, the device's events and its transfers.
// Every content request goes through the cached implementation. The
// transfer resource (recursive) keeps the data phases of transfers on one
// device from overlapping; the transfer table has its own lock; neither is
// held during a device request or a callback. A device whose open failed
// answers every request with an error.

#include "lib/device/DeviceTypes.h"
#include "lib/device/portable/WPDDeviceCachedImpl.h"
#include "platform/wpd/device.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Portawrap
{
struct TransferTask;

class CWPDDevice
{
public:
    CWPDDevice();
    ~CWPDDevice();

    DeviceResult Open(const std::u16string& deviceId);
    void Close();
    bool IsOpen() const { return m_open; }

    std::optional<std::u16string> PUID2OID(const std::u16string& puid);
    std::optional<std::u16string> OID2PUID(const std::u16string& objectId);

    DeviceResult GetSerialNumber(std::u16string& serial);
    DeviceResult CreateFolder(const std::u16string& name, const std::u16string& parentId,
                              std::u16string& newId);
    DeviceResult Rename(const std::u16string& objectId, const std::u16string& newFileName);
    DeviceResult DeleteObject(const std::u16string& objectId, bool recursive);

    // Queries.
    DeviceResult GetFileById(DeviceFileInfo& info, const std::u16string& objectId);
    // 0 found, 0x700E none of that name, another code when the folder could not be read.
    DeviceResult SearchObject(const std::u16string& name, const std::u16string& folderId,
                              bool byFileName, std::u16string* objectId, std::u16string* puid,
                              std::uint64_t* size);
    DeviceResult LoadStorageList(std::vector<std::u16string>& storages);
    DeviceResult GetStorageEntry(DriveInfo& drive, const std::u16string& storageId);
    DeviceResult GetStorageSpace(std::uint64_t* capacity, std::uint64_t* freeBytes,
                                 const std::u16string& storageId);
    DeviceResult FindStorageOf(const std::u16string& objectId, std::u16string& storageId);
    DeviceResult GetFolderPath(std::u16string& path, const std::u16string& objectId);
    const std::vector<std::u16string>& Storages() const { return m_storages; }

    // Transfers.
    DeviceResult CreateTransfer(const std::u16string& destination, const std::u16string& source,
                                bool pcToDevice, const std::u16string& targetName,
                                std::u16string& transferId);
    DeviceResult SetTransferOptions(const std::u16string& transferId, std::size_t count,
                                    const std::int32_t* ids, const std::intptr_t* values);
    DeviceResult RunTransfer(const std::u16string& transferId, std::u16string* target);
    DeviceResult CancelTransfer(const std::u16string& transferId);
    DeviceResult IsTransferBusy();
    void AcquireTransferResource();
    bool TryAcquireTransferResource();
    void ReleaseTransferResource();

    CWPDDeviceCachedImpl& Cached() { return *m_cached; }
    platform::wpd::IPortableDevice& Device() { return *m_device; }

private:
    DeviceResult ProcessTransfer(TransferTask& task);
    DeviceResult SetupTransferInfo(TransferTask& task);
    DeviceResult ValidateTransfer(TransferTask& task);
    DeviceResult TakeTransferResource(TransferTask& task);
    DeviceResult ExecuteTransfer(TransferTask& task);
    DeviceResult CompleteTransfer(TransferTask& task);

    std::unique_ptr<platform::wpd::IPortableDevice> m_device;
    std::unique_ptr<CWPDDeviceCachedImpl> m_cached;
    std::vector<std::u16string> m_storages;
    std::map<GUID, GUID> m_formats; // supported format -> its content type
    std::u16string m_deviceId;
    std::u16string m_cookie;
    bool m_open = false;
    std::mutex m_tableLock;
    std::map<std::u16string, std::shared_ptr<TransferTask>> m_transfers;
    std::recursive_mutex m_transferResource;
};
} // namespace Portawrap
