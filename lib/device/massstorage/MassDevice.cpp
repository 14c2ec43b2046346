/*
 * Lists the PC's removable drives, reads the identity and free space of each and ejects the disk
 * behind one. GetNum has to run before GetDeviceByIndex, which picks from the list it built; the
 * remaining drive calls take a root and do not touch that list. A drive letter is tied to its disk
 * by the storage device number: the volume's number is compared with that of each present disk
 * interface, and the match yields the serial and LUN or the device to eject.
 */
#include "lib/device/massstorage/MassDevice.h"

#include "lib/device/massstorage/DevicePath.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/fs/drive_type.h"

#include <chrono>
#include <thread>

namespace Bulkvault
{
namespace
{
// Two waits lie between three requests, so a drive that keeps refusing costs at least 400 ms
// before the fallback in EjectDrive.
constexpr int kEjectRequests = 3;
constexpr auto kEjectRetryWait = std::chrono::milliseconds(200);
// In bytes, counting a DWORD and the terminated wide path: 509 characters give 4 + 510 * 2 = 1024
// and still fit, 510 are skipped.
constexpr std::size_t kMaxInterfaceDetail = 1024;
constexpr std::size_t kMaxSerial = 63;

std::optional<char> LetterOf(const WCHAR* root)
{
    return root ? platform::device::ParseDriveLetter(platform::base::Utf16ToUtf8(root))
                : std::nullopt;
}

// Gives \\.\E: for E. There is no trailing backslash, as that would name the root folder instead
// of the volume.
std::string DevicePathOf(char letter)
{
    return std::string("\\\\.\\") + letter + ":";
}

// The volume at a root answers, or the line that says it does not is logged.
bool RootVolumeAnswers(const WCHAR* root)
{
    const auto letter = LetterOf(root);
    if (letter && platform::device::GetVolumeInformation(*letter))
    {
        return true;
    }
    // Set before logging, because the line reads its code back from the last error.
    platform::base::SetLastError(ERROR_NOT_READY);
    DA_WriteLog(0, u"Invalid memory with DriveName:%s.errorcode(%d)", root ? root : u"",
                static_cast<int>(platform::base::GetLastError()));
    return false;
}
} // namespace

DeviceResult CMassDevice::SetCallback(DeviceCallback callback, void* userData)
{
    std::lock_guard guard(m_lock);
    m_pfnCallback = callback;
    m_pUserData = userData;
    return DA_S_OK;
}

// The lock is held through the drive queries, so a reader gets the old list or the new one, never
// half of it. An index from before a rebuild may name another drive afterwards.
std::int32_t CMassDevice::GetNum()
{
    std::lock_guard guard(m_lock);
    m_drives.clear();
    m_bListBuilt = true;
    const std::uint32_t mask = platform::device::LogicalDriveMask();
    for (int bit = 2; bit < 26; ++bit) // C to Z; floppies are never looked at
    {
        const char letter = static_cast<char>('A' + bit);
        // Bit 4, mask 0x10, is drive E.
        if ((mask & (1u << bit)) &&
            platform::device::GetDriveType(letter) == platform::fs::DRIVE_REMOVABLE)
        {
            m_drives.push_back(
                {platform::base::Utf8ToUtf16(platform::device::DriveRoot(letter)), 1u << bit, bit});
        }
    }
    return static_cast<std::int32_t>(m_drives.size());
}

DeviceResult CMassDevice::GetDeviceByIndex(std::int32_t index, DeviceInfo* out)
{
    std::u16string root;
    {
        std::lock_guard guard(m_lock);
        if (!m_bListBuilt || index < 0)
        {
            // A list that was never built is "not found", even for a negative index; once it is
            // built, a bad index is an invalid argument.
            return m_bListBuilt ? DA_E_INVALIDARG : DA_E_NOTFOUND;
        }
        if (static_cast<std::size_t>(index) >= m_drives.size())
        {
            return DA_E_INVALIDARG;
        }
        // Copied out so that the device queries below run without the lock while GetNum may
        // rebuild the list.
        root = m_drives[static_cast<std::size_t>(index)].wsRoot;
    }
    const std::string letter = platform::base::Utf16ToUtf8(root.substr(0, 2));
    const auto properties = platform::device::GetStorageProperties("\\\\?\\" + letter);
    std::u16string serial =
        properties ? platform::base::Utf8ToUtf16(properties->serial) : std::u16string();
    // One or two characters count as no serial. If the interface path gives none either, the field
    // ends up empty.
    if (serial.size() < 3)
    {
        serial.clear();
        SerialFromInterfacePath(root, &serial, nullptr);
    }
    // Without properties the manufacturer and model keep what the caller had in them.
    if (properties)
    {
        CopyField(out->wszManufacturer, platform::base::Utf8ToUtf16(properties->vendor));
        CopyField(out->wszModel, platform::base::Utf8ToUtf16(properties->product));
    }
    CopyField(out->wszSerialNumber, serial);
    CopyField(out->wszDeviceId_Halden, root);
    return DA_S_OK;
}

// Either output may be null, and both stay untouched when the result is false, so callers set
// their defaults first.
bool CMassDevice::SerialFromInterfacePath(const std::u16string& root, std::u16string* serial,
                                          int* lun)
{
    const auto letter = platform::device::ParseDriveLetter(platform::base::Utf16ToUtf8(root));
    if (!letter || platform::device::GetDriveType(*letter) != platform::fs::DRIVE_REMOVABLE)
    {
        return false;
    }
    const auto number = platform::device::GetStorageDeviceNumber(DevicePathOf(*letter));
    if (!number)
    {
        return false;
    }
    for (const std::string& path :
         platform::device::PresentInterfaces(platform::device::kClassDisk))
    {
        if (path.empty() || sizeof(DWORD) + (path.size() + 1) * sizeof(WCHAR) > kMaxInterfaceDetail)
        {
            continue;
        }
        const auto other = platform::device::GetStorageDeviceNumber(path);
        // Device numbers are unique only within one device type, so both have to match.
        if (!other || other->deviceNumber != number->deviceNumber ||
            other->deviceType != number->deviceType)
        {
            continue;
        }
        // The serial sits between the LUN marker and the separator before it: "#1234ABCD&0#" gives
        // 1234ABCD and LUN 0, while "#7&1A2B&1#" gives 1A2B and LUN 1.
        int found = 0;
        std::size_t marker = path.find("&0#");
        if (marker == std::string::npos)
        {
            marker = path.find("&1#");
            found = 1;
        }
        if (marker == std::string::npos)
        {
            // The first interface of the right disk decides; later ones are not tried.
            return false;
        }
        const std::size_t start = path.find_last_of("#&", marker - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (serial)
        {
            *serial =
                platform::base::Utf8ToUtf16(path.substr(from, std::min(marker - from, kMaxSerial)));
        }
        if (lun)
        {
            *lun = found;
        }
        return true;
    }
    return false;
}

std::int32_t CMassDevice::GetNumOfDrive(const WCHAR* root)
{
    return RootVolumeAnswers(root) ? 1 : 0;
}

DeviceResult CMassDevice::GetDriveByIndex(const WCHAR* root, DriveInfo* out)
{
    out->i64Capacity = 0;
    CopyField(out->wszDriveId, root ? root : u"");
    CopyField(out->wszDriveRoot, root ? root : u"");
    int lun = 0;
    if (root)
    {
        // The result can be ignored: on failure lun is still 0 and the text becomes Lun0.
        SerialFromInterfacePath(root, nullptr, &lun);
    }
    CopyField(out->wszModelOrLun, platform::base::Format(u"Lun%d", lun));
    std::int64_t freeBytes = 0;
    return GetDriveFreeSpace(root, &freeBytes, &out->i64Capacity);
}

DeviceResult CMassDevice::GetDriveFreeSpace(const WCHAR* root, std::int64_t* freeBytes,
                                            std::int64_t* totalBytes)
{
    if (freeBytes)
    {
        *freeBytes = 0;
    }
    if (totalBytes)
    {
        *totalBytes = 0;
    }
    if (!RootVolumeAnswers(root))
    {
        // A volume that does not answer still returns success, with both sizes at zero; IsReady
        // tells the two apart.
        return DA_S_OK;
    }
    const auto space = platform::device::GetDiskFreeSpace(platform::base::Utf16ToUtf8(root));
    if (space)
    {
        if (freeBytes)
        {
            *freeBytes = static_cast<std::int64_t>(space->totalFree);
        }
        if (totalBytes)
        {
            *totalBytes = static_cast<std::int64_t>(space->total);
        }
    }
    DA_WriteLog(0, u"GetDriveProperty: bResult(%d),i64TotalBytes(%lld),i64FreeBytes(%lld)",
                space ? 1 : 0, space ? static_cast<long long>(space->total) : 0LL,
                space ? static_cast<long long>(space->totalFree) : 0LL);
    return DA_S_OK;
}

bool CMassDevice::IsReady(const WCHAR* root)
{
    return RootVolumeAnswers(root);
}

// Success also covers the cases with nothing to eject: no valid letter, a drive that is not
// removable, or no disk found for it.
DeviceResult CMassDevice::EjectDrive(const WCHAR* root)
{
    DA_WriteLog(0, u"Eject USB Drive %s", root);
    const auto letter = LetterOf(root);
    if (!letter || platform::device::GetDriveType(*letter) != platform::fs::DRIVE_REMOVABLE)
    {
        return DA_S_OK;
    }
    const auto number = platform::device::GetStorageDeviceNumber(DevicePathOf(*letter));
    if (!number)
    {
        return DA_S_OK;
    }
    std::optional<std::string> disk;
    for (const std::string& path :
         platform::device::PresentInterfaces(platform::device::kClassDisk))
    {
        const auto other = platform::device::GetStorageDeviceNumber(path);
        if (other && other->deviceNumber == number->deviceNumber)
        {
            disk = platform::device::InstanceOfInterface(platform::device::kClassDisk, path);
            break;
        }
    }
    if (!disk)
    {
        return DA_S_OK;
    }
    platform::device::EjectOutcome outcome;
    for (int attempt = 0; attempt < kEjectRequests; ++attempt)
    {
        if (attempt > 0)
        {
            // Only before a repeat, so a first request that succeeds costs no delay.
            std::this_thread::sleep_for(kEjectRetryWait);
        }
        outcome = platform::device::RequestDeviceEject(*disk);
        if (outcome.result == platform::device::kEjectSuccess)
        {
            break;
        }
    }
    if (outcome.result != platform::device::kEjectSuccess)
    {
        // The removal's outcome replaces the last refusal, so the log line and the returned code
        // describe the removal.
        outcome = platform::device::RemoveDeviceSubtree(*disk);
    }
    DA_WriteLog(0, u"Eject USB Drive result:%d .", outcome.result);
    // A refused eject is reported, not hidden behind a success.
    if (outcome.result == platform::device::kEjectSuccess)
    {
        return DA_S_OK;
    }
    return outcome.result == platform::device::kEjectNotSupported ? DA_E_UNSUPPORTED : DA_E_FAILED;
}
} // namespace Bulkvault
