// The transfer engine: one file between the PC and the device, in five
// steps (set up, validate, take the device, move the data, complete).
// A copy to the PC is written into a temporary file beside the target and
// renamed onto it only when complete, so a failed or cancelled copy keeps
// the old PC file. A copy to the device is made under a temporary name and
// takes the target's name only once it is complete; an existing object of
// that name is deleted only then. The target's name is looked for again,
// and the old object replaced, while the transfer holds the device, so two
// copies of one name into one folder never both make an object. Names that
// no copy back to the PC could use are refused on the way to the phone as
// on the way back. Busy retries are bounded.

#include "lib/device/TemporaryName.h"
#include "lib/device/portable/WPDDevice.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/fs/writer_temporary.h"
#include "platform/wpd/keys.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Portawrap
{
namespace wpd = platform::wpd;

// How often a device that answers busy is asked again before the transfer fails.
constexpr int kMaxBusyRetries = 50;

// The state of one transfer, made by CreateTransfer and filled in step by step while it runs. The
// table and RunTransfer share ownership, so a running task survives whatever happens to its table
// entry. Which fields are input and which are derived depends on the direction.
struct TransferTask
{
    bool pcToDevice = false;
    // On the way to the device pcPath is given and pcFileName is taken from it. On the way back
    // pcFolder is given and pcPath is built from it and pcFileName.
    std::u16string pcPath, pcFolder, pcFileName;
    // deviceObject and destination hold PUIDs, while deviceObjectId and parentId hold the object
    // ids that the device calls need. After a copy to the device, deviceObject holds the PUID of
    // the new object.
    std::u16string deviceObject, deviceObjectId, destination, parentId, parentPath;
    // An empty existingId means there is nothing to replace; ExecuteTransfer, ReplaceExisting and
    // CompleteTransfer all decide by it.
    std::u16string deviceName, existingId, existingPuid;
    std::uint64_t size = 0;
    // A date of 0 stands for one that could not be read.
    double pcDate = 0, deviceDate = 0;
    // GUID_NULL in either one marks a file type that cannot be sent, which ValidateTransfer turns
    // into DA_E_FORMAT.
    GUID content{}, format{};
    DeviceCallback callback = nullptr;
    void* userData = nullptr;
    // Bit 1 polls for the transfer resource instead of blocking, bit 2 lets that polling go on
    // after a failed try, and bit 4 repeats device calls that answer busy. A value of 7 asks for
    // all three.
    std::int32_t busyFlags = 0;
    // Milliseconds to sleep between two tries, for the transfer resource and for device calls
    // alike.
    std::int32_t busyWait = 0;
    bool reportPath = false;
    bool meter = false;
    // Atomic because CancelTransfer sets it from another thread while the running transfer reads
    // it without m_tableLock.
    std::atomic<std::int32_t> cancelled{0};
    // Set when the caller declines to replace the target, so that RunTransfer reports the file as
    // done without success and not as a failed item.
    bool refused = false;
    // Lives in the task because its address is handed to the progress callback.
    std::int32_t percent = 0;
    TransferFileRecord record{};
    // Set under m_tableLock by the first RunTransfer, which makes a transfer usable once.
    bool ran = false;

    // Without a callback the answer is 0. That lets a copy go on, because progress cancels on
    // non-zero, but it refuses to replace an existing target, because AskToReplace needs non-zero
    // as consent.
    std::int64_t Send(std::int32_t message, std::int64_t wParam, std::int64_t lParam)
    {
        return callback ? callback(userData, message, wParam, lParam) : 0;
    }
    bool Cancelled()
    {
        if (cancelled.load() != 0)
        {
            DebugPrint(u"Portawrap.DetectCancel: cancelled via session\r\n");
            return true;
        }
        return false;
    }
};

namespace
{
// A record field holds the whole text or nothing: a cut path would name
// another file.
void Field(WCHAR (&field)[260], std::u16string_view text)
{
    (void)platform::base::CopyWhole(field, std::size(field), text);
}

// A device call with cancel checks and bounded busy retries.
template <class Call>
[[nodiscard]] DeviceResult WithBusy(TransferTask& task, Call&& call)
{
    // Counting from 0, the limit of 50 allows 50 waits and 51 calls. With a busyWait of 100 the
    // waits add up to about 5 seconds before DA_E_BUSY is returned.
    for (int attempt = 0;; ++attempt)
    {
        // Checked before each call, and so also after each wait: a cancel that arrives during the
        // sleep stops the transfer before the device is asked again.
        if (task.Cancelled())
        {
            return DA_E_CANCELLED;
        }
        const DeviceResult result = MapHResult(call());
        // Success and every error other than busy end the loop at once; only a busy device is
        // worth asking again.
        if (result != DA_E_BUSY)
        {
            return result;
        }
        if (!(task.busyFlags & 4) || attempt >= kMaxBusyRetries)
        {
            DebugPrint(u"Portawrap.HandleBusy: device is busy (%ws), but abort retry\r\n",
                       u"External");
            return DA_E_BUSY;
        }
        DebugPrint(u"Portawrap.HandleBusy: device is busy (%ws), wait for %dms\r\n", u"External",
                   task.busyWait);
        std::this_thread::sleep_for(std::chrono::milliseconds(task.busyWait));
    }
}

// Whether the caller lets the object or file found under the target's name
// be replaced (message 0x7104); a refusal ends the transfer as refused.
[[nodiscard]] DeviceResult AskToReplace(TransferTask& task, std::u16string_view existing,
                                        const char16_t* refusalLog)
{
    Field(task.record.wszOverwrittenTarget, existing);
    // The record already carries source and target, as ProcessTransfer fills it before validation,
    // so the caller can show what would replace what.
    if (task.Send(DA_EVENT_TARGET_EXISTS, 0, reinterpret_cast<std::int64_t>(&task.record)) != 0)
    {
        return DA_S_OK;
    }
    DebugPrint(refusalLog);
    task.refused = true;
    return DA_E_EXISTS;
}

// A failed write of the PC file: a full disk says so.
[[nodiscard]] DeviceResult PcWriteError(int error)
{
    return error == ENOSPC || error == EDQUOT ? DA_E_DISKFULL : DA_E_PCWRITE;
}

double PcDate(const std::filesystem::path& path)
{
    struct stat status;
    // The modification time, or 0 when the file cannot be examined; a missing date does not fail a
    // transfer.
    return ::stat(path.c_str(), &status) == 0 ? FileTimeToLocalDate(status.st_mtime) : 0;
}
} // namespace

// Only records the request: neither the device nor the PC file is touched before RunTransfer. An
// empty targetName is allowed and makes SetupTransferInfo use the source's own name.
DeviceResult CWPDDevice::CreateTransfer(const std::u16string& destination,
                                        const std::u16string& source, bool pcToDevice,
                                        const std::u16string& targetName,
                                        std::u16string& transferId)
{
    if (destination.empty() || source.empty())
    {
        return DA_E_INVALIDARG;
    }
    DebugPrint(u"Portawrap.CWPDDevice.CreateTransfer: create transfer direction(%s), source(%s), "
               u"destination(%s), name(%s)\r\n",
               pcToDevice ? u"PC -> device" : u"device to PC", source.c_str(), destination.c_str(),
               targetName.empty() ? u"N/A" : targetName.c_str());
    auto task = std::make_shared<TransferTask>();
    task->pcToDevice = pcToDevice;
    if (pcToDevice)
    {
        task->pcPath = source;
        task->destination = destination;
        task->deviceName = targetName;
    }
    else
    {
        task->deviceObject = source;
        task->pcFolder = destination;
        task->pcFileName = targetName;
    }
    transferId = platform::base::GuidToString(platform::base::CreateGuid());
    // The task is complete before the lock is taken, so other threads see it either whole or not
    // at all.
    std::lock_guard guard(m_tableLock);
    m_transfers[transferId] = std::move(task);
    return DA_S_OK;
}

// Takes count pairs of id and value. Options belong before RunTransfer, since a running transfer
// reads them without m_tableLock. An unknown transfer or option id is ignored and still gives
// DA_S_OK.
DeviceResult CWPDDevice::SetTransferOptions(const std::u16string& transferId, std::size_t count,
                                            const std::int32_t* ids, const std::intptr_t* values)
{
    if (transferId.empty() || !ids || !values)
    {
        return DA_E_INVALIDARG;
    }
    std::lock_guard guard(m_tableLock);
    auto it = m_transfers.find(transferId);
    if (it == m_transfers.end())
    {
        return DA_S_OK;
    }
    TransferTask& task = *it->second;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Ids 3 to 6 pass the address of a 32-bit number, and a null address keeps the present
        // setting. Ids 1 and 2 carry the callback and its user data in the value itself, so for
        // them this pointer must not be read.
        const auto* number = reinterpret_cast<const std::int32_t*>(values[i]);
        switch (ids[i])
        {
        case 1:
            task.callback = reinterpret_cast<DeviceCallback>(values[i]);
            break;
        case 2:
            task.userData = reinterpret_cast<void*>(values[i]);
            break;
        case 3:
            task.busyFlags = number ? *number : task.busyFlags;
            break;
        case 4:
            task.busyWait = number ? *number : task.busyWait;
            break;
        case 5:
            task.reportPath = number ? *number != 0 : task.reportPath;
            break;
        case 6:
            task.meter = number ? *number != 0 : task.meter;
            break;
        default:
            break;
        }
    }
    return DA_S_OK;
}

// Only raises the flag and returns without waiting for the transfer to stop. A transfer that has
// already ended is no longer in the table, so cancelling it is DA_S_OK. One cancelled before it
// runs still starts, and ends at the first check it reaches.
DeviceResult CWPDDevice::CancelTransfer(const std::u16string& transferId)
{
    if (transferId.empty())
    {
        return DA_E_INVALIDARG;
    }
    std::lock_guard guard(m_tableLock);
    if (auto it = m_transfers.find(transferId); it != m_transfers.end())
    {
        it->second->cancelled = 1;
    }
    return DA_S_OK;
}

bool CWPDDevice::TryAcquireTransferResource()
{
    const bool taken = m_transferResource.try_lock();
    DebugPrint(u"Portawrap.CWPDDevice.AcquireTransferResource: thread (%d) attempt to acquire "
               u"transfer resource, result (%s)\r\n",
               static_cast<int>(gettid()), taken ? u"SUCCESS" : u"FAIL");
    return taken;
}

void CWPDDevice::AcquireTransferResource()
{
    DebugPrint(u"Portawrap.CWPDDevice.AcquireTransferResource: thread (%d) try to acquire transfer "
               u"resource\r\n",
               static_cast<int>(gettid()));
    m_transferResource.lock();
    DebugPrint(u"Portawrap.CWPDDevice.AcquireTransferResource: thread (%d) occupy transfer "
               u"resource\r\n",
               static_cast<int>(gettid()));
}

void CWPDDevice::ReleaseTransferResource()
{
    DebugPrint(u"Portawrap.CWPDDevice.ReleaseTransferResource: thread (%d) release transfer "
               u"resource\r\n",
               static_cast<int>(gettid()));
    m_transferResource.unlock();
}

// Takes the resource and gives it straight back, so the answer holds for that moment only; a
// transfer may start right after it.
DeviceResult CWPDDevice::IsTransferBusy()
{
    if (!TryAcquireTransferResource())
    {
        return DA_E_BUSY;
    }
    ReleaseTransferResource();
    return DA_S_OK;
}

// Runs the transfer on the calling thread and returns when it is over. The id is spent afterwards,
// whatever the result, so trying again needs a new CreateTransfer.
DeviceResult CWPDDevice::RunTransfer(const std::u16string& transferId, std::u16string* target)
{
    if (transferId.empty())
    {
        return DA_E_INVALIDARG;
    }
    std::shared_ptr<TransferTask> task;
    {
        std::lock_guard guard(m_tableLock);
        auto it = m_transfers.find(transferId);
        // Test and mark happen under one lock, so of two threads running the same id only one gets
        // the task. The entry stays in the table during the run, because CancelTransfer finds the
        // task there.
        if (it == m_transfers.end() || it->second->ran)
        {
            return DA_E_INVALIDARG;
        }
        task = it->second;
        task->ran = true;
    }
    // Lets a long device listing see the same cancel flag. The pointer leads into the task, so it
    // is taken back before the task can be freed.
    CWPDDeviceCachedImpl::SetListingCancel(&task->cancelled);
    const DeviceResult result = ProcessTransfer(*task);
    CWPDDeviceCachedImpl::SetListingCancel(nullptr);
    task->record.lReserved3 = result == DA_S_OK; // success
    // Success and a refused replacement both end in DA_EVENT_FILE_DONE, told apart by lReserved3,
    // which is 1 or 0. Other results, a cancel included, send DA_EVENT_ITEM_FAILED with the code
    // and direction. No table lock is held here, so the callback may call CancelTransfer.
    if (result != DA_S_OK && !task->refused)
    {
        TransferErrorRecord error{};
        error.lCode = result;
        error.lDirection = task->pcToDevice ? DA_DIRECTION_PC_TO_DEVICE : DA_DIRECTION_DEVICE_TO_PC;
        task->Send(DA_EVENT_ITEM_FAILED, 0, reinterpret_cast<std::int64_t>(&error));
    }
    else
    {
        task->Send(DA_EVENT_FILE_DONE, 0, reinterpret_cast<std::int64_t>(&task->record));
    }
    // The caller gets the PUID of the new object or the path of the new PC file; after a failure
    // its string is left as it was.
    if (result == DA_S_OK && target)
    {
        *target = task->pcToDevice ? task->deviceObject : task->pcPath;
    }
    std::lock_guard guard(m_tableLock);
    m_transfers.erase(transferId);
    return result;
}

DeviceResult CWPDDevice::ProcessTransfer(TransferTask& task)
{
    if (!m_open)
    {
        return DA_E_NOINTERFACE;
    }
    if (DeviceResult r = SetupTransferInfo(task); r != DA_S_OK)
    {
        return r;
    }
    TransferFileRecord& rec = task.record;
    const bool up = task.pcToDevice;
    // The record is filled before validation because ValidateTransfer may already show it to the
    // caller when the target exists.
    Field(rec.wszSourcePath, up ? task.pcPath : task.deviceObject);
    // For a copy to the device the target is its folder, given as a path if reportPath still holds
    // after setup and as a PUID otherwise.
    Field(rec.wszTargetPath,
          up ? (task.reportPath ? task.parentPath : task.destination) : task.pcPath);
    Field(rec.wszSourceName, up ? task.pcFileName : task.deviceName);
    Field(rec.wszDisplayName, up ? task.deviceName : task.pcFileName);
    const double sourceDate = up ? task.pcDate : task.deviceDate;
    std::memcpy(rec.reserved1, &sourceDate, sizeof(double));
    std::memcpy(rec.reserved2, &task.size, sizeof(std::uint64_t));
    std::memcpy(rec.reserved2 + 8, &task.size, sizeof(std::uint64_t));
    rec.lDirection = up ? DA_DIRECTION_PC_TO_DEVICE : DA_DIRECTION_DEVICE_TO_PC;
    if (DeviceResult r = ValidateTransfer(task); r != DA_S_OK)
    {
        return r;
    }
    // Setup and validation run without the resource, so questions to the caller at that stage do
    // not hold up other transfers. The price is that the target may change in between, which
    // FindTargetAgain deals with.
    if (DeviceResult r = TakeTransferResource(task); r != DA_S_OK)
    {
        return r;
    }
    const DeviceResult moved = ExecuteTransfer(task);
    // Released before the result is looked at, so a failed copy frees the device as well.
    ReleaseTransferResource();
    if (moved != DA_S_OK)
    {
        return moved;
    }
    if (DeviceResult r = CompleteTransfer(task); r != DA_S_OK)
    {
        return r;
    }
    // Known only now: for a copy to the device, CompleteTransfer has just replaced deviceObject
    // with the new object's PUID and read its date.
    Field(rec.wszTargetPathAgain, up ? task.deviceObject : task.pcPath);
    rec.dExistingTargetTime = up ? task.deviceDate : task.pcDate;
    return DA_S_OK;
}

DeviceResult CWPDDevice::SetupTransferInfo(TransferTask& task)
{
    if (task.pcToDevice)
    {
        const std::filesystem::path pc = platform::fs::PathFromWide(task.pcPath);
        std::error_code error;
        // Fails for a missing file and for a folder. An empty file passes in this direction,
        // whereas an object of size 0 is refused on the way to the PC.
        const auto size = std::filesystem::file_size(pc, error);
        if (error)
        {
            DebugPrint(u"Portawrap.CWPDDevice.SetupTransferInfo: 'GetFileAttributesEx with "
                       u"GetFileExInfoStandard' fails, path(%s), error code(0x%x)\r\n",
                       task.pcPath.c_str(), error.value());
            return DA_E_NOTHING;
        }
        task.size = size;
        task.pcDate = PcDate(pc);
        task.pcFileName = platform::fs::WideFromPath(pc.filename());
        auto parent = PUID2OID(task.destination);
        if (!parent)
        {
            DebugPrint(u"Portawrap.CWPDDevice.SetupTransferInfo: invalid parent PUID(%s)\r\n",
                       task.destination.c_str());
            return DA_E_UNKNOWNOBJECT;
        }
        task.parentId = *parent;
        if (task.reportPath)
        {
            // Without its path the folder is reported by its PUID.
            task.reportPath = GetFolderPath(task.parentPath, task.parentId) == DA_S_OK;
        }
        if (task.deviceName.empty())
        {
            task.deviceName = task.pcFileName;
        }
        // A name with a separator, or "." or "..", would make an object
        // that no copy back to the PC can name.
        if (!IsSafeFileName(task.deviceName))
        {
            DebugPrint(u"Portawrap.CWPDDevice.SetupTransferInfo: unusable file name(%s)\r\n",
                       task.deviceName.c_str());
            return DA_E_NOTREADY;
        }
        task.Send(0x7105, 0, 260);
        GUID candidate{};
        // The extension of the PC file decides the format, even if targetName has another one. Two
        // lookups must succeed: extension to candidate, then candidate to the content and format
        // this device takes. A miss is not returned here, so the record is filled before the
        // transfer is refused.
        if (!FindFormatByExtension(PathFindExtension(task.pcPath), candidate) ||
            m_formats.Lookup(candidate, task.content, task.format) != DA_S_OK)
        {
            task.content = task.format = GUID_NULL; // refused when the transfer is validated
        }
        return DA_S_OK;
    }
    auto object = PUID2OID(task.deviceObject);
    if (!object)
    {
        return DA_E_UNKNOWNOBJECT;
    }
    task.deviceObjectId = *object;
    Values values;
    if (HRESULT hr = m_cached->GetValues(task.deviceObjectId, values); FAILED(hr))
    {
        return MapHResult(hr);
    }
    const std::u16string name = values->String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME).value_or(u"");
    task.size = values->UInt64(wpd::WPD_OBJECT_SIZE).value_or(0);
    // A missing name or size was turned into an empty string or 0 above, so an object that does
    // not report them is refused in the same way as an empty one.
    if (name.empty() || task.size == 0)
    {
        return DA_E_NOTREADY;
    }
    task.deviceName = name;
    task.deviceDate = values->Date(wpd::WPD_OBJECT_DATE_MODIFIED).value_or(0);
    // The device's own name is the default, and so it passes through the same check as a name
    // given by the caller.
    if (task.pcFileName.empty())
    {
        task.pcFileName = name;
    }
    // The name becomes part of a PC path: it must stay inside the folder.
    if (!IsSafeFileName(task.pcFileName))
    {
        DebugPrint(u"Portawrap.CWPDDevice.SetupTransferInfo: unusable file name(%s)\r\n",
                   task.pcFileName.c_str());
        return DA_E_NOTREADY;
    }
    task.pcPath = task.pcFolder + u"/" + task.pcFileName;
    return DA_S_OK;
}

namespace
{
constexpr const char16_t* kObjectRefusal =
    u"Portawrap.CWPDDevice.ValidateTransfer: object exists, but callback refuses to delete\r\n";
} // namespace

DeviceResult CWPDDevice::ValidateTransfer(TransferTask& task)
{
    if (!task.pcToDevice)
    {
        std::error_code ignored;
        // A failure is ignored here because it shows up later, when the temporary file cannot be
        // opened in that folder.
        std::filesystem::create_directories(platform::fs::PathFromWide(task.pcFolder), ignored);
        if (std::filesystem::exists(platform::fs::PathFromWide(task.pcPath), ignored))
        {
            DebugPrint(u"Portawrap.CWPDDevice.ValidateTransfer: file exists, path(%s)\r\n",
                       task.pcPath.c_str());
            return AskToReplace(task, task.pcPath,
                                u"Portawrap.CWPDDevice.ValidateTransfer: file exists, but callback "
                                u"refuses to delete\r\n");
        }
        return DA_S_OK;
    }
    if (task.content == GUID_NULL || task.format == GUID_NULL)
    {
        DebugPrint(u"Portawrap.CWPDDevice.ValidateTransfer: object format not supported\r\n");
        return DA_E_FORMAT;
    }
    std::uint64_t existingSize = 0;
    const DeviceResult search = SearchObject(task.deviceName, task.parentId, true, &task.existingId,
                                             &task.existingPuid, &existingSize);
    // Not finding the name is the normal case for a new file. Other errors stop the transfer,
    // because an existing object could otherwise be overlooked.
    if (search != DA_S_OK && search != DA_E_NOTFOUND)
    {
        DebugPrint(u"Portawrap.CWPDDevice.ValidateTransfer: search fails\r\n");
        return search;
    }
    if (search == DA_E_NOTFOUND)
    {
        // Cleared because a non-empty id is later taken as an object to delete.
        task.existingId.clear();
    }
    // The old object stays until the new one is complete, so both need room.
    std::u16string storage;
    std::uint64_t freeBytes = 0;
    DeviceResult space = FindStorageOf(task.parentId, storage);
    if (space == DA_S_OK)
    {
        space = GetStorageSpace(nullptr, &freeBytes, storage);
    }
    if (space != DA_S_OK)
    {
        DebugPrint(u"Portawrap.CWPDDevice.ValidateTransfer: check storage space fails\r\n");
        return space;
    }
    // There must be more room than the file needs: a file of 1000 bytes is refused with 1000 bytes
    // free and accepted with 1001.
    if (freeBytes <= task.size)
    {
        DebugPrint(
            u"Portawrap.CWPDDevice.ValidateTransfer: can't meet enough storage requirement\r\n");
        return DA_E_DISKFULL;
    }
    // Asked last, so the caller is not troubled about a replacement that the format or the free
    // space rules out anyway.
    if (!task.existingId.empty())
    {
        return AskToReplace(task, task.existingPuid, kObjectRefusal);
    }
    return DA_S_OK;
}

// Must be called while the transfer resource is held, so that no other transfer can change the
// answer before the object is made. It brings existingId up to date, which decides the name used
// for creation and what ReplaceExisting deletes.
DeviceResult CWPDDevice::FindTargetAgain(TransferTask& task)
{
    std::u16string foundId, foundPuid;
    const DeviceResult search =
        SearchObject(task.deviceName, task.parentId, true, &foundId, &foundPuid, nullptr);
    if (search == DA_E_NOTFOUND)
    {
        // The object seen during validation is gone, so there is nothing left to delete and the
        // new one can take its name directly.
        task.existingId.clear();
        task.existingPuid.clear();
        return DA_S_OK;
    }
    if (search != DA_S_OK)
    {
        DebugPrint(u"Portawrap.CWPDDevice.ValidateTransfer: search fails\r\n");
        return search;
    }
    // Consent covers one object only. If validation found A and another transfer has since put B
    // in its place, the ids differ and the caller is asked about B. The same happens if validation
    // found nothing.
    if (foundId == task.existingId)
    {
        return DA_S_OK; // the one the caller already let go
    }
    task.existingId = foundId;
    task.existingPuid = foundPuid;
    return AskToReplace(task, task.existingPuid, kObjectRefusal);
}

DeviceResult CWPDDevice::TakeTransferResource(TransferTask& task)
{
    // Without bit 1 the thread blocks until the resource is free, and a cancel is noticed only
    // afterwards. With bit 1 alone there is a single try. With bits 1 and 2 it tries every
    // busyWait milliseconds until it succeeds or is cancelled.
    if (!(task.busyFlags & 1))
    {
        AcquireTransferResource();
        return DA_S_OK;
    }
    for (;;)
    {
        if (task.Cancelled())
        {
            return DA_E_CANCELLED;
        }
        if (TryAcquireTransferResource())
        {
            return DA_S_OK;
        }
        if (!(task.busyFlags & 2))
        {
            DebugPrint(u"Portawrap.HandleBusy: device is busy (%ws), but abort retry\r\n",
                       u"Internal");
            return DA_E_BUSY;
        }
        DebugPrint(u"Portawrap.HandleBusy: device is busy (%ws), wait for %dms\r\n", u"Internal",
                   task.busyWait);
        std::this_thread::sleep_for(std::chrono::milliseconds(task.busyWait));
    }
}

namespace
{
// Copies in chunks, reporting progress after each; a non-zero answer cancels.
template <class Read, class Write>
[[nodiscard]] DeviceResult CopyData(TransferTask& task, ULONG bufferSize, Read&& read,
                                    Write&& write)
{
    // A stream that names no optimal size gets 40960 bytes, because a buffer of size 0 would make
    // the first read look like the end of the data.
    std::vector<char> buffer(bufferSize == 0 ? 40960 : bufferSize);
    std::uint64_t total = 0;
    for (;;)
    {
        ULONG got = 0;
        if (DeviceResult r = read(buffer.data(), static_cast<ULONG>(buffer.size()), got);
            r != DA_S_OK)
        {
            return r;
        }
        // The end of the data is a read that succeeds with nothing; a short read is copied and the
        // loop goes on.
        if (got == 0)
        {
            return DA_S_OK;
        }
        ULONG put = 0;
        if (DeviceResult r = write(buffer.data(), got, put); r != DA_S_OK)
        {
            return r;
        }
        // A writer that reports success for less than it was given would leave a gap in the copy,
        // so the transfer fails.
        if (put < got)
        {
            return DA_E_NOTREADY;
        }
        total += put;
        // Rounded down and held at 100 in case more data arrives than was announced. For a file of
        // 100000 bytes in chunks of 40960 the reports are 40, 81 and 100.
        task.percent =
            task.size == 0
                ? 100
                : static_cast<std::int32_t>(std::min<std::uint64_t>(total * 100 / task.size, 100));
        task.record.lPercent = task.percent;
        if (task.Send(DA_EVENT_PROGRESS, reinterpret_cast<std::int64_t>(&task.record),
                      reinterpret_cast<std::int64_t>(&task.percent)) != 0)
        {
            DebugPrint(u"Portawrap.OnTransferProgress: cancelled via callback\r\n");
            return DA_E_CANCELLED;
        }
    }
}
} // namespace

DeviceResult CWPDDevice::ExecuteTransfer(TransferTask& task)
{
    // Null unless the meter option was set, which is why each use checks it. It starts only once
    // both ends are open and finishes only after success.
    SpeedMeter* meter = task.meter ? SpeedMeter::Of(task.pcToDevice ? 2 : 3) : nullptr;
    if (task.pcToDevice)
    {
        // The PC file is opened before the device is touched, so an unreadable source leaves
        // nothing behind on the device.
        std::ifstream in(platform::fs::PathFromWide(task.pcPath), std::ios::binary);
        if (!in)
        {
            DebugPrint(
                u"Portawrap.CWPDDevice.ExecuteTransfer: 'SHCreateStreamOnFile with STGM_READ' "
                u"fails, path(%s), error code(0x%x)\r\n",
                task.pcPath.c_str(), errno);
            return DA_E_PCREAD;
        }
        // Another transfer may have made or replaced an object of the name
        // since this one was validated; only the one holding the device may
        // create it.
        if (DeviceResult r = FindTargetAgain(task); r != DA_S_OK)
        {
            return r;
        }
        // A temporary name while the data moves: the target appears whole or not at all.
        const std::u16string temporary = DeviceNames::TemporaryObjectName(task.deviceName);
        wpd::ValueSet values;
        values.Set(wpd::WPD_OBJECT_PARENT_ID, task.parentId);
        values.Set(wpd::WPD_OBJECT_CONTENT_TYPE, task.content);
        values.Set(wpd::WPD_OBJECT_FORMAT, task.format);
        values.Set(wpd::WPD_OBJECT_SIZE, task.size);
        // With nothing to replace the object gets its final name at once, and ReplaceExisting has
        // nothing to do. Otherwise it gets the temporary name, so that old and new can exist side
        // by side until the old one is deleted.
        values.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME,
                   task.existingId.empty() ? task.deviceName : temporary);
        values.Set(wpd::WPD_OBJECT_NAME, task.deviceName);
        values.Set(wpd::WPD_OBJECT_DATE_MODIFIED, wpd::DateValue{task.pcDate});
        std::unique_ptr<wpd::IDataStream> stream;
        ULONG optimal = 0;
        // Describes the object and opens its data stream. The object itself comes into being with
        // the Commit below, so a failure before that leaves the existing one alone.
        if (DeviceResult r = WithBusy(
                task, [&]
                { return m_device->CreateObjectWithPropertiesAndData(values, stream, optimal); });
            r != DA_S_OK)
        {
            DebugPrint(u"Portawrap.CWPDDevice.ExecuteTransfer: create object with properties and "
                       u"data fails\r\n");
            return r;
        }
        if (meter)
        {
            meter->Start(task.size);
        }
        DeviceResult copied = CopyData(
            task, optimal,
            [&](char* buffer, ULONG size, ULONG& got)
            {
                in.read(buffer, size);
                got = static_cast<ULONG>(in.gcount());
                // Only bad() is an error. The last read usually comes up short and sets the fail
                // and end flags, yet its bytes still count; the read after it yields 0 and ends
                // the copy.
                return in.bad() ? DA_E_PCREAD : DA_S_OK;
            },
            [&](char* buffer, ULONG size, ULONG& put)
            { return WithBusy(task, [&] { return stream->Write(buffer, size, &put); }); });
        if (copied != DA_S_OK)
        {
            DebugPrint(u"Portawrap.CWPDDevice.ExecuteTransfer: transfer fails, revert stream\r\n");
            stream->Revert();
            return copied;
        }
        // Success of the writes is not enough, since the device may still reject the object here.
        // Commit is tried once, without the busy retries of the other stream calls.
        if (HRESULT hr = stream->Commit(); FAILED(hr))
        {
            DebugPrint(
                u"Portawrap.CWPDDevice.ExecuteTransfer: commit stream fails, HRESULT(0x%x)\r\n",
                hr);
            DebugPrint(
                u"Portawrap.CWPDDevice.ExecuteTransfer: commit stream fails, revert stream\r\n");
            stream->Revert();
            return MapHResult(hr);
        }
        if (meter)
        {
            meter->Finished();
        }
        std::u16string id;
        // The device assigns the id when the object is committed, so it cannot be asked for
        // earlier.
        if (HRESULT hr = stream->GetObjectID(id); FAILED(hr))
        {
            DebugPrint(
                u"Portawrap.CWPDDevice.ExecuteTransfer: get newly created object id fails\r\n");
            return MapHResult(hr);
        }
        // The cache learns of the new object before the replacement, since CompleteTransfer reads
        // its properties back through the same cache.
        m_cached->NoteCreated(values, id);
        task.deviceObjectId = id;
        // Still under the transfer resource, so no other transfer can use the name between the
        // search, the deletion and the renaming.
        return ReplaceExisting(task);
    }
    std::unique_ptr<wpd::IDataStream> stream;
    ULONG optimal = 0;
    if (DeviceResult r = WithBusy(task,
                                  [&]
                                  {
                                      return m_device->GetStream(task.deviceObjectId,
                                                                 wpd::WPD_RESOURCE_DEFAULT,
                                                                 wpd::STGM_READ, optimal, stream);
                                  });
        r != DA_S_OK)
    {
        DebugPrint(u"Portawrap.CWPDDevice.ExecuteTransfer: get default resource stream on device "
                   u"fails)\r\n");
        return r;
    }
    const std::filesystem::path target = platform::fs::PathFromWide(task.pcPath);
    platform::fs::CWriterTemporary file;
    // The temporary file is made in the target's own folder, because rename works only within one
    // file system.
    if (const int opened =
            file.Open(target.parent_path(), DeviceNames::TemporaryPrefix(target), 0644);
        opened != 0)
    {
        DebugPrint(
            u"Portawrap.CWPDDevice.ExecuteTransfer: 'SHCreateStreamOnFile with STGM_CREATE | "
            u"STGM_WRITE' fails, path(%s), error code(0x%x)\r\n",
            task.pcPath.c_str(), opened);
        return PcWriteError(opened);
    }
    if (meter)
    {
        meter->Start(task.size);
    }
    DeviceResult copied = CopyData(
        task, optimal,
        [&](char* buffer, ULONG size, ULONG& got)
        { return WithBusy(task, [&] { return stream->Read(buffer, size, &got); }); },
        [&](char* buffer, ULONG size, ULONG& put)
        {
            // A write may take less than it is given; the rest follows.
            for (put = 0; put < size;)
            {
                const ssize_t n = ::write(file.Descriptor(), buffer + put, size - put);
                // An interrupted write has failed without taking any data, so it is simply
                // repeated.
                if (n < 0 && errno == EINTR)
                {
                    continue;
                }
                // A write that takes nothing and sets no error is treated as EIO; otherwise the
                // loop could go on without end.
                if (n <= 0)
                {
                    return PcWriteError(n < 0 ? errno : EIO);
                }
                put += static_cast<ULONG>(n);
            }
            return DA_S_OK;
        });
    if (copied != DA_S_OK)
    {
        return copied; // the temporary file goes, the old PC file stays
    }
    // The name given here is the one that the rename below reads through file.Name().
    if (const int named = file.GiveName(); named != 0)
    {
        return PcWriteError(named);
    }
    // A late write-back can still find the disk full.
    if (const int closed = file.Close(); closed != 0)
    {
        return PcWriteError(closed);
    }
    // The rename replaces an existing target in one step, so other programs see the old file or
    // the complete new one.
    if (std::rename(file.Name()->c_str(), target.c_str()) != 0)
    {
        return PcWriteError(errno);
    }
    // Reached only when the rename has succeeded and the temporary name no longer exists.
    file.Published();
    if (meter)
    {
        meter->Finished();
    }
    return DA_S_OK;
}

DeviceResult CWPDDevice::ReplaceExisting(TransferTask& task)
{
    // The new object was created under its final name in this case, so no renaming is needed.
    if (task.existingId.empty())
    {
        return DA_S_OK;
    }
    // The new object is complete: now the old one may go and the new take its name.
    if (DeviceResult r = DeleteObject(task.existingId, false); r != DA_S_OK)
    {
        DebugPrint(u"Portawrap.CWPDDevice.ValidateTransfer: delete object fails\r\n");
        // The old object stays the target; the new one must not linger beside it.
        (void)DeleteObject(task.deviceObjectId, false);
        return r;
    }
    return Rename(task.deviceObjectId, task.deviceName);
}

// Reads back what the target looks like after the copy, for the record and the caller. It runs
// after the transfer resource has been released.
DeviceResult CWPDDevice::CompleteTransfer(TransferTask& task)
{
    if (!task.pcToDevice)
    {
        // Read from the finished file, whose date is that of the copy and not the one the object
        // had on the device.
        task.pcDate = PcDate(platform::fs::PathFromWide(task.pcPath));
        return DA_S_OK;
    }
    Values values;
    if (HRESULT hr = m_cached->GetValues(task.deviceObjectId, values); FAILED(hr))
    {
        return MapHResult(hr);
    }
    const auto puid = values->String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID);
    // Clients name objects by PUID, so a new object without one could not be handed back and
    // counts as a failure.
    if (!puid || puid->empty())
    {
        return DA_E_NOTREADY;
    }
    task.deviceObject = *puid;
    task.deviceDate = values->Date(wpd::WPD_OBJECT_DATE_MODIFIED).value_or(0);
    // The replacement has a new object id, so playlists that held the old one are pointed at the
    // new one; otherwise they would lose the song.
    if (!task.existingId.empty() && !task.deviceObjectId.empty())
    {
        RepointPlaylistItems(task.existingId, task.deviceObjectId);
    }
    return DA_S_OK;
}
} // namespace Portawrap
