#pragma once

// One opened phone: object ids and PUIDs, object creation, renaming and
// deletion, metadata, queries and scans, storages, albums, playlists,
// folder monitors, the device's events and its transfers. Every content
// request goes through the cached implementation. The transfer resource
// (recursive) keeps the data phases of transfers, streams and thumbnail
// copies on one device from overlapping; the transfer table, the monitor
// map and the playlist item cache have locks of their own; none of them
// is held during a device request or a callback, except the playlist item
// cache while its items are repointed. A device whose open failed answers
// every request with an error.

#include "lib/device/DeviceTypes.h"
#include "lib/device/portable/ObjectFormats.h"
#include "lib/device/portable/ObjectRecords.h"
#include "lib/device/portable/Portawrap.h"
#include "lib/device/portable/WPDDeviceCachedImpl.h"
#include "platform/wpd/device.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Portawrap
{
struct TransferTask;
struct WpdScan;

// A folder monitor: kept, started and stopped; this library reports nothing to it.
struct MonitorRecord
{
    MonitorRequest request;
    const void* callback = nullptr;
    void* userData = nullptr;
    bool started = false;
    std::u16string path;
    bool resolved = false;
    std::u16string folderId;
};

class CWPDDevice
{
public:
    CWPDDevice();
    ~CWPDDevice();

    [[nodiscard]] DeviceResult Open(const std::u16string& deviceId);
    void Close();
    bool IsOpen() const { return m_open; }
    const std::u16string& DeviceId() const { return m_deviceId; }
    // Registers for the device's events once; off undoes a registration only.
    void SetEventAdvise(bool on);
    bool EventsRegistered() const { return m_registered; }

    std::optional<std::u16string> PUID2OID(const std::u16string& puid);
    std::optional<std::u16string> OID2PUID(const std::u16string& objectId);

    // Objects.
    [[nodiscard]] DeviceResult GetSerialNumber(std::u16string& serial);
    [[nodiscard]] DeviceResult ReadObjectRecord(const std::u16string& objectId,
                                                WpdObjectRecord& record);
    // A properties-only object from the record's names, content type and format.
    [[nodiscard]] DeviceResult CreateObject(const WpdObjectRecord& record,
                                            const std::u16string& parentId, std::u16string* newId);
    [[nodiscard]] DeviceResult CreateFolder(const std::u16string& name,
                                            const std::u16string& parentId, std::u16string& newId);
    [[nodiscard]] DeviceResult FindOrCreateFolder(const std::u16string& parentId,
                                                  const std::u16string& name, std::u16string& id);
    // Every missing folder of the "\"- or "/"-separated path below the base is made.
    [[nodiscard]] DeviceResult CreateFolderPath(const std::u16string& baseId,
                                                const std::u16string& relativePath,
                                                std::u16string& id);
    [[nodiscard]] DeviceResult Rename(const std::u16string& objectId,
                                      const std::u16string& newFileName,
                                      const std::u16string* newName = nullptr);
    [[nodiscard]] DeviceResult DeleteObject(const std::u16string& objectId, bool recursive);
    [[nodiscard]] DeviceResult GetMetadata(const std::u16string& objectId,
                                           WpdPropertyRequest* requests, std::size_t count);
    [[nodiscard]] DeviceResult SetMetadata(const std::u16string& objectId,
                                           WpdPropertyRequest* requests, std::size_t count);

    // Queries.
    [[nodiscard]] DeviceResult GetFileById(DeviceFileInfo& info, const std::u16string& objectId);
    [[nodiscard]] DeviceResult GetParentId(const std::u16string& objectId,
                                           std::u16string& parentId);
    // 0 found, 0x700E none of that name, another code when the folder could not be read.
    [[nodiscard]] DeviceResult SearchObject(const std::u16string& name,
                                            const std::u16string& folderId, bool byFileName,
                                            std::u16string* objectId, std::u16string* puid,
                                            std::uint64_t* size);
    // 0x7004 when the folder's children cannot be listed.
    [[nodiscard]] DeviceResult StartScan(const std::u16string& folderId, const WCHAR* filter,
                                         std::int32_t flags, WpdScan& scan);
    // 0x7004 after the last match; a failed read is its own code.
    [[nodiscard]] DeviceResult ScanNext(WpdScan& scan, DeviceFileInfo& info,
                                        WpdObjectRecord* record);
    [[nodiscard]] DeviceResult LoadStorageList(std::vector<std::u16string>& storages);
    [[nodiscard]] DeviceResult GetFirstStorage(std::u16string& storageId);
    [[nodiscard]] DeviceResult GetStorageEntry(DriveInfo& drive, const std::u16string& storageId);
    [[nodiscard]] DeviceResult GetStorageSpace(std::uint64_t* capacity, std::uint64_t* freeBytes,
                                               const std::u16string& storageId);
    [[nodiscard]] DeviceResult FindStorageOf(const std::u16string& objectId,
                                             std::u16string& storageId);
    [[nodiscard]] DeviceResult GetFolderPath(std::u16string& path, const std::u16string& objectId);
    // Storage names first, then file names, without regard to case.
    [[nodiscard]] DeviceResult PathToObjectId(const std::u16string& path, std::u16string& objectId,
                                              bool& isStorage);

    // Albums (the ".alb" objects of "Albums" on the first storage).
    [[nodiscard]] DeviceResult LoadAlbums();
    [[nodiscard]] DeviceResult FindAlbum(const std::u16string& name, std::u16string& albumId) const;
    [[nodiscard]] DeviceResult FindAlbumOfObject(const std::u16string& objectId,
                                                 std::u16string& albumId);

    // Monitors.
    [[nodiscard]] DeviceResult CreateMonitor(const MonitorRequest& request, const void* callback,
                                             void* userData, std::u16string& monitorId);
    [[nodiscard]] DeviceResult StartMonitor(const std::u16string& monitorId);
    [[nodiscard]] DeviceResult StopMonitor(const std::u16string& monitorId);
    [[nodiscard]] DeviceResult DestroyMonitor(const std::u16string& monitorId);
    std::optional<MonitorRecord> Monitor(const std::u16string& monitorId);

    // Playlists (the ".pla" objects of "Playlists" on the first storage).
    [[nodiscard]] DeviceResult PlaylistsFolder(std::u16string& folderId);
    [[nodiscard]] DeviceResult CreatePlaylist(const std::u16string& fullName,
                                              std::u16string& objectId);
    [[nodiscard]] DeviceResult RenamePlaylist(const std::u16string& objectId,
                                              const std::u16string& fullName);
    [[nodiscard]] DeviceResult DeletePlaylist(const std::u16string& objectId);
    [[nodiscard]] DeviceResult ReadPlaylistItems(const std::u16string& objectId,
                                                 std::size_t& count);
    // From the item cache only: 0x7007 for a playlist whose items were never read.
    [[nodiscard]] DeviceResult PlaylistItemAt(const std::u16string& objectId, std::size_t index,
                                              std::u16string& itemId);
    [[nodiscard]] DeviceResult WritePlaylistItems(const std::u16string& objectId,
                                                  const platform::wpd::Strings& items);
    // Cached playlists that hold the old object hold the new one instead.
    void RepointPlaylistItems(const std::u16string& oldId, const std::u16string& newId);

    // Thumbnails.
    [[nodiscard]] DeviceResult SetThumbnail(const std::u16string& objectId,
                                            const std::u16string& pcFile);
    [[nodiscard]] DeviceResult GetThumbnail(const std::u16string& objectId,
                                            const std::u16string& pcFile);

    // Transfers.
    [[nodiscard]] DeviceResult CreateTransfer(const std::u16string& destination,
                                              const std::u16string& source, bool pcToDevice,
                                              const std::u16string& targetName,
                                              std::u16string& transferId);
    [[nodiscard]] DeviceResult SetTransferOptions(const std::u16string& transferId,
                                                  std::size_t count, const std::int32_t* ids,
                                                  const std::intptr_t* values);
    [[nodiscard]] DeviceResult RunTransfer(const std::u16string& transferId,
                                           std::u16string* target);
    [[nodiscard]] DeviceResult CancelTransfer(const std::u16string& transferId);
    [[nodiscard]] DeviceResult IsTransferBusy();
    void AcquireTransferResource();
    bool TryAcquireTransferResource();
    void ReleaseTransferResource();

    CWPDDeviceCachedImpl& Cached() { return *m_cached; }
    platform::wpd::IPortableDevice& Device() { return *m_device; }
    const SupportedFormats& Formats() const { return m_formats; }

private:
    struct PlaylistItems
    {
        platform::wpd::Strings list;
        std::set<std::u16string> set;
    };

    [[nodiscard]] DeviceResult ProcessTransfer(TransferTask& task);
    [[nodiscard]] DeviceResult SetupTransferInfo(TransferTask& task);
    [[nodiscard]] DeviceResult ValidateTransfer(TransferTask& task);
    [[nodiscard]] DeviceResult TakeTransferResource(TransferTask& task);
    [[nodiscard]] DeviceResult ExecuteTransfer(TransferTask& task);
    // With the transfer resource held: the object the target's name names
    // now, asked about again when it is not the one validated.
    [[nodiscard]] DeviceResult FindTargetAgain(TransferTask& task);
    // With the transfer resource held: the old object goes, the new takes its name.
    [[nodiscard]] DeviceResult ReplaceExisting(TransferTask& task);
    [[nodiscard]] DeviceResult CompleteTransfer(TransferTask& task);
    void ResolveMonitor(MonitorRecord& record);

    std::unique_ptr<platform::wpd::IPortableDevice> m_device;
    std::unique_ptr<CWPDDeviceCachedImpl> m_cached;
    SupportedFormats m_formats;
    std::u16string m_deviceId;
    std::u16string m_cookie;
    bool m_registered = false;
    bool m_open = false;
    std::mutex m_tableLock;
    std::map<std::u16string, std::shared_ptr<TransferTask>> m_transfers;
    std::recursive_mutex m_transferResource;
    std::mutex m_monitorLock;
    std::map<std::u16string, MonitorRecord> m_monitors;
    std::mutex m_playlistLock;
    std::map<std::u16string, PlaylistItems> m_playlists;
    std::map<std::u16string, std::u16string> m_albums; // name -> album object id
};
} // namespace Portawrap
