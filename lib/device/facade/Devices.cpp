// The session's devices, drives and properties.

#include "lib/device/facade/FacadeText.h"
#include "lib/device/facade/Session.h"
#include "lib/device/massstorage/Bulkvault.h"
#include "lib/device/portable/Portawrap.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <string_view>

using namespace Portprobe;

namespace
{
using facade::Converted;
using facade::Field;
using facade::kPathChars;

// Upper limit on the characters of a drive's root kept in the drive table and as the work drive.
// Shorter text is kept whole, as substr stops at its end.
constexpr std::size_t kWorkDriveChars = 7;
// The drive table stops growing at this size; entries after the last one that fits are not looked
// at.
constexpr std::size_t kMaxDrives = 64;

// The kind a device id's access prefix names, or 0.
std::int32_t KindOfPrefix(std::u16string_view id)
{
    static constexpr std::pair<std::u16string_view, std::int32_t> prefixes[] = {
        {u"MTP:", DA_KIND_PORTABLE},
        {u"MSC:", DA_KIND_MASS_STORAGE},
        {u"MODEM:", DA_KIND_MODEM},
        {u"WENK:", DA_KIND_NETWORK},
    };
    for (const auto& [prefix, kind] : prefixes)
    {
        // substr cuts at the end of a shorter id, so "MT" is compared as "MT" and fails to match
        // "MTP:" without reading past its end. Case counts: "MSC:E:" names mass storage, while
        // "msc:E:" matches nothing and yields 0.
        if (id.substr(0, prefix.size()) == prefix)
        {
            return kind;
        }
    }
    return 0;
}

// The volume of a drive root or work drive ("E:\" or "E:").
std::optional<platform::device::VolumeInformation> VolumeOf(std::u16string_view drive)
{
    const auto letter = platform::device::ParseDriveLetter(platform::base::Utf16ToUtf8(drive));
    // Text without a drive letter and a volume that gives no answer both come back as nullopt, so
    // callers have one case to handle.
    return letter ? platform::device::GetVolumeInformation(*letter) : std::nullopt;
}

// Both the library object and its file system object must exist, although only the first is passed
// on. The id is the converted one, without which NDevice_SetCurrent does not get here.
[[nodiscard]] DeviceResult SetCurrentMassStorage(CDeviceSession& session, const std::u16string& id,
                                                 std::int32_t flags)
{
    return session.m_pMass && session.m_pMassFs
               ? NMass_SetCurrent(session.m_pMass, id.c_str(), flags)
               : DA_E_HANDLE;
}

// Selects the phone in the portable-device library and gives the session a new content handle,
// through which the drive calls for portable devices go. The handle is renewed even when the
// selection fails; the selection's own code is then returned.
[[nodiscard]] DeviceResult SetCurrentPortable(CDeviceSession& session, const std::u16string& id,
                                              std::int32_t flags)
{
    if (!session.m_hWpd)
    {
        return DA_E_HANDLE;
    }
    const DeviceResult result = NWPD_SetCurrent(session.m_hWpd, id.c_str(), flags);
    // The old content handle has to be destroyed here, since the assignment below overwrites the
    // only copy this function has of it.
    if (session.m_hWpdContent)
    {
        NWPD_DestroyContentHandle(session.m_hWpdContent);
    }
    session.m_hWpdContent = NWPD_CreateContentHandle(session.m_hWpd);
    // Without a content handle no drive call could work, so its absence outranks the result of the
    // selection, even a successful one.
    return session.m_hWpdContent ? result : DA_E_HANDLE;
}

// The drives of the phone, in Bulkvault's order; the count.
std::size_t RebuildDriveTable(CDeviceSession& session, const DeviceInfo& device)
{
    // Filled locally and moved into the session at the end, so that m_driveLock is not held during
    // the library calls and a reader sees either the old table or the complete new one.
    std::vector<std::u16string> drives;
    std::int32_t count = 0;
    if (NMass_GetNum(session.m_pMass, 0, &count) != DA_S_OK)
    {
        // A failed count is treated as no devices: the loop does not run and the session's table
        // becomes empty instead of keeping old drives.
        count = 0;
    }
    const std::u16string_view serial = Field(device.wszSerialNumber, 64);
    for (std::int32_t i = 0; i < count && drives.size() < kMaxDrives; ++i)
    {
        DeviceInfo entry{};
        // The library lists its devices by entry, and a phone with several drives can have several
        // entries; the serial number, compared without regard to case, picks out those of this
        // phone.
        if (NMass_GetDeviceByIndex(session.m_pMass, i, &entry) != DA_S_OK ||
            platform::base::CompareNoCase(Field(entry.wszSerialNumber, 64), serial) != 0)
        {
            continue;
        }
        const std::u16string root = Converted(entry.wszDeviceId_Halden);
        std::int32_t answered = 0;
        // Only a drive for which the library both succeeds and reports a nonzero number is
        // entered. The number starts at 0, so a call that leaves it alone counts as no answer.
        if (NMass_GetNumOfDrive(session.m_pMass, root.c_str(), &answered) == DA_S_OK &&
            answered != 0)
        {
            // The position in this vector is the index DriveAt takes, and skipped entries leave no
            // gap: if the library's entries 0 and 2 belong to the phone, they become drives 0 and
            // 1.
            drives.push_back(root.substr(0, kWorkDriveChars));
        }
    }
    // The size is read under the same lock as the move, so the count returned is that of this
    // table even if another thread rebuilds it right after.
    std::lock_guard guard(session.m_driveLock);
    session.m_drives = std::move(drives);
    return session.m_drives.size();
}

// The software version of the phone of the record's serial number among
// the portable-device library's devices, into `out` (32 characters);
// empty when none of them is that phone.
void PutSoftwareVersion(const CDeviceSession& session, const DeviceInfo& device, WCHAR* out)
{
    // Terminated first, so each early return and a search without a match leave the caller an
    // empty string.
    out[0] = 0;
    const std::u16string_view serial = Field(device.wszSerialNumber, 64);
    std::int32_t count = 0;
    // An empty serial number would match the first entry that has none either, and give the
    // version of some other phone, so it ends the search before it starts.
    if (serial.empty() || NWPD_GetNum(session.m_hWpd, 0, &count, nullptr) != DA_S_OK)
    {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i)
    {
        DeviceInfo entry{};
        if (NWPD_GetDeviceByIndex(session.m_hWpd, i, &entry) == DA_S_OK &&
            platform::base::CompareNoCase(Field(entry.wszSerialNumber, 64), serial) == 0)
        {
            // The first match wins. The source field is read through Field, so one that fills all
            // 32 characters without a terminator is not read past its end.
            platform::base::CopyToBuffer(out, 32, Field(entry.wszSoftwareVersion, 32));
            return;
        }
    }
}

// The drive at the index of the last table, or nothing.
std::optional<std::u16string> DriveAt(const CDeviceSession& session, std::int32_t index)
{
    // Returns a copy, because a reference into m_drives could dangle once the lock is released and
    // another thread rebuilds the table.
    std::lock_guard guard(session.m_driveLock);
    // Also refuses an index that was valid for an earlier table: after a rebuild from three drives
    // to one, index 2 yields nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= session.m_drives.size())
    {
        return std::nullopt;
    }
    return session.m_drives[static_cast<std::size_t>(index)];
}
} // namespace

DeviceResult NDevice_GetNum(DeviceSession handle, std::int32_t, std::int32_t* count)
{
    return platform::logging::GuardExport(
        "NDevice_GetNum", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            // The shared pointer keeps the session object alive until this call returns, even if
            // other owners let go of it meanwhile. The other exports that take a handle rely on
            // the same.
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !count)
            {
                return DA_E_INVALIDARG;
            }
            if (!session->m_pPlugmate)
            {
                return DA_E_HANDLE;
            }
            // The unnamed second parameter has no effect; what is counted depends on the session's
            // four filters.
            return session->m_apis.plugmate.GetNum(session->m_pPlugmate, session->Filter(0),
                                                   session->Filter(1), session->Filter(2),
                                                   session->Filter(3), count);
        });
}

// Hands the index on to the session's m_pPlugmate as given. No filters go with it, unlike in
// NDevice_GetNum, and the record is filled by that call alone.
DeviceResult NDevice_GetDeviceByIndex(DeviceSession handle, std::int32_t index, DeviceInfo* out)
{
    return platform::logging::GuardExport(
        "NDevice_GetDeviceByIndex", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !out)
            {
                return DA_E_INVALIDARG;
            }
            if (!session->m_pPlugmate)
            {
                return DA_E_HANDLE;
            }
            return session->m_apis.plugmate.GetDeviceByIndex(session->m_pPlugmate, index, out);
        });
}

// Chooses the session's kind from the prefix of the device id and selects the device in the
// matching library. The drive, eject and property exports branch on that kind, so this call (or
// property 8 of NDevice_SetProperty) has to come before them.
DeviceResult NDevice_SetCurrent(DeviceSession handle, const DeviceInfo* device, std::int32_t flags)
{
    return platform::logging::GuardExport(
        "NDevice_SetCurrent", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !device)
            {
                DA_WriteLog(0, u"NDevice_SetCurrent: Passed parameter is NULL.");
                return DA_E_INVALIDARG;
            }
            // Copied out of the record because its fields may lack a terminator, while the log's
            // %s needs terminated text.
            const std::u16string id(Field(device->wszDeviceId_Halden, kPathChars));
            const std::u16string connection(Field(device->DeviceId_KZR, 276));
            DA_WriteLog(0,
                        u"-----NDevice_SetCurrent enter:ProductId(0x%x), "
                        u"DeviceId_Halden(%s),DeviceId_KZR(%s)",
                        device->ulProductID, id.c_str(), connection.c_str());
            const std::int32_t kind = KindOfPrefix(id);
            if (kind == 0)
            {
                // An unknown prefix returns before m_lKind is touched, so the device kind chosen
                // earlier stays in force.
                return DA_E_INVALIDARG;
            }
            // Stored ahead of the selection and kept whatever that returns: a modem is answered
            // with DA_E_UNSUPPORTED here, and later calls still reach their modem branches.
            session->m_lKind = kind;
            const std::u16string converted = Converted(id.c_str());
            // An empty result means the id could not be converted or holds nothing. Network ids
            // are let through, since their branch below does not use the converted id.
            if (converted.empty() && kind != DA_KIND_NETWORK)
            {
                DA_WriteLog(0, u"NDevice_SetCurrent: the Passed deviceId is NULL.");
                return DA_E_INVALIDARG;
            }
            DeviceResult result = DA_S_OK;
            switch (kind)
            {
            case DA_KIND_MASS_STORAGE:
                result = SetCurrentMassStorage(*session, converted, flags);
                break;
            case DA_KIND_PORTABLE:
                result = SetCurrentPortable(*session, converted, flags);
                break;
            case DA_KIND_MODEM:
                result = DA_E_UNSUPPORTED;
                break;
            // Only the network kind gets here, as kind 0 has returned above. There is no library
            // to select it in, so the call succeeds.
            default:
                break;
            }
            DA_WriteLog(0, u"-----NDevice_SetCurrent exit:lRes(0x%x)", result);
            return result;
        });
}

// Counts the drives of the device and, for mass storage, rebuilds the table that
// NDevice_GetDriveByIndex looks indexes up in. Callers therefore count first and then fetch by
// index; a later count may change what an index means.
DeviceResult NDevice_GetNumOfDrive(DeviceSession handle, const DeviceInfo* device,
                                   std::int32_t* count, std::int32_t)
{
    return platform::logging::GuardExport(
        "NDevice_GetNumOfDrive", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            DA_WriteLog(0, u"NDevice_GetNumOfDrive enter.");
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !device || !count)
            {
                return DA_E_INVALIDARG;
            }
            const std::u16string id = Converted(device->wszDeviceId_Halden);
            // Stays the answer for the kinds without a case below, such as network, for which the
            // count is not written.
            DeviceResult result = DA_E_INVALIDARG;
            switch (session->m_lKind)
            {
            // The library's failures do not show in the result: they appear as a count of 0 with
            // DA_S_OK.
            case DA_KIND_MASS_STORAGE:
                *count = static_cast<std::int32_t>(RebuildDriveTable(*session, *device));
                result = DA_S_OK;
                break;
            case DA_KIND_PORTABLE:
                result = NWPD_GetNumOfDrive(session->m_hWpdContent, id.c_str(), count);
                break;
            case DA_KIND_MODEM:
                result = DA_E_UNSUPPORTED;
                break;
            default:
                break;
            }
            DA_WriteLog(0, u"NDevice_GetNumOfDrive exit. number is %d", *count);
            return result;
        });
}

DeviceResult NDevice_GetDriveByIndex(DeviceSession handle, const DeviceInfo* device,
                                     std::int32_t index, DriveInfo* out, std::int32_t flags)
{
    return platform::logging::GuardExport(
        "NDevice_GetDriveByIndex", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            DA_WriteLog(0, u"NDevice_GetDriveByIndex enter.");
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !device || !out)
            {
                return DA_E_INVALIDARG;
            }
            DeviceResult result = DA_E_INVALIDARG;
            // Filled for mass storage only and used for the log line alone; the caller's record
            // does not receive the label.
            std::u16string label;
            switch (session->m_lKind)
            {
            case DA_KIND_MASS_STORAGE:
            {
                // The index refers to the table of the last NDevice_GetNumOfDrive call, not to the
                // library's own entries, so the drive's root is passed along with it.
                const std::optional<std::u16string> drive = DriveAt(*session, index);
                if (!drive)
                {
                    return DA_E_INVALIDARG;
                }
                result = NMass_GetDriveByIndex(session->m_pMass, drive->c_str(), index, out, flags);
                // Runs after the library has filled the record, so that this serial number is the
                // one that remains. It is written in decimal: 0x1A2B becomes "6699".
                if (const auto volume = VolumeOf(*drive))
                {
                    label = platform::base::Utf8ToUtf16(volume->label);
                    platform::base::FormatToBuffer(
                        out->wszVolumeSerial, 64, u"%lu",
                        static_cast<unsigned long>(volume->serialNumber));
                }
                break;
            }
            // The index goes straight to the portable-device library; the session's drive table
            // plays no part for phones of this kind.
            case DA_KIND_PORTABLE:
                result =
                    NWPD_GetDriveByIndex(session->m_hWpdContent,
                                         Converted(device->wszDeviceId_Halden).c_str(), index, out);
                break;
            case DA_KIND_MODEM:
                return DA_E_UNSUPPORTED;
            default:
                return DA_E_INVALIDARG;
            }
            // The temporary strings live until the end of this statement, so the pointers from
            // c_str() hold while the line is written.
            DA_WriteLog(0,
                        u"NDevice_GetDriveByIndex exit. id(%s),MODEL/LUN(%s),model(%s),size(%lld)",
                        std::u16string(Field(out->wszDriveId, kPathChars)).c_str(),
                        std::u16string(Field(out->wszModelOrLun, 64)).c_str(), label.c_str(),
                        static_cast<long long>(out->i64Capacity));
            return result;
        });
}

// Either of freeBytes and totalBytes may be null if the caller does not want it. A null device id
// or drive is answered with DA_E_HANDLE, the same code as for an unknown session.
DeviceResult NDevice_GetDriveFreeSpace(DeviceSession handle, const WCHAR* deviceId,
                                       const WCHAR* drive, std::int64_t* freeBytes,
                                       std::int64_t* totalBytes, std::int32_t)
{
    return platform::logging::GuardExport(
        "NDevice_GetDriveFreeSpace", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !deviceId || !drive)
            {
                return DA_E_HANDLE;
            }
            const std::u16string id = Converted(deviceId);
            // Cleared before the kind is looked at, so the caller also finds zeros when the kind
            // is refused.
            if (freeBytes)
            {
                *freeBytes = 0;
            }
            if (totalBytes)
            {
                *totalBytes = 0;
            }
            switch (session->m_lKind)
            {
            case DA_KIND_MASS_STORAGE:
                // A drive that does not answer leaves both at 0 and is no failure.
                (void)NMass_GetDriveFreeSpace(session->m_pMass, id.c_str(), drive, freeBytes,
                                              totalBytes);
                return DA_S_OK;
            case DA_KIND_PORTABLE:
                // The casts change only the signedness of the pointed-to type, which C++ allows
                // for access to the same 64-bit object.
                return NWPD_GetDriveFreeSpace(session->m_hWpdContent, id.c_str(), drive,
                                              reinterpret_cast<std::uint64_t*>(freeBytes),
                                              reinterpret_cast<std::uint64_t*>(totalBytes));
            case DA_KIND_MODEM:
                return DA_E_UNSUPPORTED;
            default:
                return DA_E_INVALIDARG;
            }
        });
}

DeviceResult NDevice_EjectDevice(DeviceSession handle, const WCHAR* deviceId, const WCHAR* drive,
                                 std::int32_t flags)
{
    return platform::logging::GuardExport(
        "NDevice_EjectDevice", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !deviceId || !drive)
            {
                return DA_E_HANDLE;
            }
            // Ejecting exists for mass storage only; the other kinds are refused before the device
            // id is converted.
            if (session->m_lKind != DA_KIND_MASS_STORAGE)
            {
                return DA_E_UNSUPPORTED;
            }
            return NMass_EjectDrive(session->m_pMass, Converted(deviceId).c_str(), drive, flags);
        });
}

// Success means the opposite of the name: DA_S_OK says that the drive is ready, DA_E_NOTREADY that
// it is not. The device id is only checked for null; the drive asked about is the session's work
// drive, set with property 5 of NDevice_SetProperty.
DeviceResult NDevice_IsInvalidDevice(DeviceSession handle, const WCHAR* deviceId, std::int32_t)
{
    return platform::logging::GuardExport(
        "NDevice_IsInvalidDevice", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !deviceId)
            {
                return DA_E_HANDLE;
            }
            if (session->m_lKind != DA_KIND_MASS_STORAGE)
            {
                return DA_E_UNSUPPORTED;
            }
            return NMass_IsReady(session->m_pMass, session->WorkDrive().c_str()) ? DA_S_OK
                                                                                 : DA_E_NOTREADY;
        });
}

// Needs no session and gives the same refusal to every caller.
DeviceResult NDevice_IsInvalidOperation()
{
    return platform::logging::GuardExport("NDevice_IsInvalidOperation", DA_E_FAILED,
                                          [&]() -> DeviceResult { return DA_E_UNSUPPORTED; });
}

// Does no work and reports success, so callers cannot tell from the result that anything was
// updated.
DeviceResult NDevice_UpdateSW()
{
    return platform::logging::GuardExport("NDevice_UpdateSW", DA_E_FAILED,
                                          [&]() -> DeviceResult { return DA_S_OK; });
}

// Property ids fall into two ranges: those up to 0xFFFF are the session's own and need a value,
// while those above are control codes for the monitor and may come without one.
DeviceResult NDevice_SetProperty(DeviceSession handle, const WCHAR* deviceId,
                                 std::int32_t propertyId, const void* value, std::int32_t)
{
    return platform::logging::GuardExport(
        "NDevice_SetProperty", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            const bool monitorControl = propertyId > 0xFFFF && session && session->m_pMonitor;
            // For a valid session this refuses a null value only up to 0xFFFF. An id above that
            // without a monitor passes, reaches the default case and succeeds without effect.
            if (!session || (!value && !monitorControl && propertyId <= 0xFFFF))
            {
                DA_WriteLog(0, u"error parameter passed in.");
                return DA_E_INVALIDARG;
            }
            if (monitorControl)
            {
                // The offset is taken off to get the monitor's own code: 0x10003 arrives as 3. The
                // const_cast is there because the value is passed on as a plain void pointer.
                return PlugwatchControl(session->m_pMonitor, propertyId - 0x10000,
                                        const_cast<void*>(value), 0);
            }
            switch (propertyId)
            {
            case 5:
                // The value is read as a DriveInfo only for mass storage; for other kinds the
                // property is accepted and ignored.
                if (session->m_lKind == DA_KIND_MASS_STORAGE)
                {
                    const auto* drive = static_cast<const DriveInfo*>(value);
                    const std::u16string id(Field(drive->wszDriveId, kPathChars));
                    DA_WriteLog(0, u"NDevice_SetProperty: SetWorkDrive(%s)", id.c_str());
                    // The work drive shares its lock with the drive table, so writers of either
                    // must hold m_driveLock.
                    std::lock_guard guard(session->m_driveLock);
                    // Drops the last character of the id: "E:\" has 3, so min(2, 7) keeps "E:". An
                    // id of one character or none clears the work drive, and testing for that
                    // first keeps size() - 1 from wrapping around on an empty id.
                    session->m_wszWorkDrive =
                        id.size() <= 1 ? std::u16string()
                                       : id.substr(0, std::min(id.size() - 1, kWorkDriveChars));
                }
                return DA_S_OK;
            case 6:
                // Only the portable-device library takes this property; elsewhere it is accepted
                // without effect.
                if (session->m_lKind == DA_KIND_PORTABLE)
                {
                    return NWPD_SetProperty(session->m_hWpd, deviceId, 6,
                                            static_cast<const WCHAR*>(value));
                }
                return DA_S_OK;
            case 8:
                // Sets the kind directly, without selecting a device in any library as
                // NDevice_SetCurrent does. The value must point to a 32-bit integer.
                session->m_lKind = *static_cast<const std::int32_t*>(value);
                return DA_S_OK;
            default:
                return DA_S_OK;
            }
        });
}

// The caller's buffer must suit the property, as no size is passed in: 128 characters for 1, 64
// for 2, 32 for the software version, and for 3 up to 260 on a portable device or 64 otherwise.
// DA_S_OK does not promise that anything was written.
DeviceResult NDevice_GetProperty(DeviceSession handle, const DeviceInfo* device,
                                 std::int32_t propertyId, WCHAR* out, std::int32_t)
{
    return platform::logging::GuardExport(
        "NDevice_GetProperty", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || (!out && propertyId <= 0xFFFF))
            {
                DA_WriteLog(0, u"error parameter passed in.");
                return DA_E_INVALIDARG;
            }
            switch (propertyId)
            {
            case 1:
                // Comes before the test of GetProperty, so that the pointer is read only after the
                // wait. If it is null then, the buffer stays as it was and the call still
                // succeeds.
                WaitForPhoneSdk(*session);
                if (session->m_apis.phone.GetProperty)
                {
                    WCHAR text[128] = {};
                    // The result is not looked at: the text starts zeroed, so a call that writes
                    // nothing gives the caller an empty string.
                    session->m_apis.phone.GetProperty(session->m_ulConnectionId, PHONE_PROP_INFO,
                                                      text, 0);
                    platform::base::CopyToBuffer(out, 128, Field(text, 128));
                }
                return DA_S_OK;
            case 2:
                return ReadIpAddress(*session, out, 64);
            case DA_PROPERTY_SOFTWARE_VERSION:
                if (!device)
                {
                    return DA_E_INVALIDARG;
                }
                PutSoftwareVersion(*session, *device, out);
                return DA_S_OK;
            case 3:
                if (session->m_lKind == DA_KIND_PORTABLE && device)
                {
                    std::int32_t count = 0;
                    // Goes through the exported functions with the handle, so the drives are
                    // counted and read just as a caller would see them. A failed count means no
                    // drives, and the buffer is left alone.
                    if (NDevice_GetNumOfDrive(handle, device, &count, 0) != DA_S_OK)
                    {
                        count = 0;
                    }
                    // Each drive that can be read overwrites the one before, so the last readable
                    // drive's id remains: if the third of three fails, the caller gets the
                    // second's.
                    for (std::int32_t i = 0; i < count; ++i)
                    {
                        DriveInfo drive{};
                        // A drive that cannot be read leaves the id of the one before.
                        if (NDevice_GetDriveByIndex(handle, device, i, &drive, 0) == DA_S_OK)
                        {
                            platform::base::CopyToBuffer(out, kPathChars,
                                                         Field(drive.wszDriveId, kPathChars));
                        }
                    }
                }
                else if (const auto volume = VolumeOf(session->WorkDrive()))
                {
                    // Reached for the other kinds, and for a portable one when no device was
                    // given. The serial number is that of the work drive's volume, in the same
                    // decimal form as wszVolumeSerial.
                    platform::base::FormatToBuffer(
                        out, 64, u"%lu", static_cast<unsigned long>(volume->serialNumber));
                }
                return DA_S_OK;
            default:
                return DA_S_OK;
            }
        });
}

// Passes one callback to both storage libraries, whichever kind is current, so it need not be set
// again after NDevice_SetCurrent. A null callback is refused, which means this call cannot be used
// to remove one.
DeviceResult NDevice_SetCallback(DeviceSession handle, DeviceCallback callback, void* userData,
                                 std::int32_t)
{
    return platform::logging::GuardExport(
        "NDevice_SetCallback", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !callback)
            {
                return DA_E_HANDLE;
            }
            // A library that could not be made has no callback to take.
            (void)NWPD_SetCallback(session->m_hWpd, callback, userData);
            (void)NMass_SetCallback(session->m_pMass, callback, userData);
            // The monitor's callback has another shape (NDevice_PlugwatchSetCallback
            // sets it): handing it this one would have the monitor call a function
            // of the wrong type and drop the caller's connection callback.
            return DA_S_OK;
        });
}

// Sets the callback for connection changes, which is separate from the transfer callback of
// NDevice_SetCallback; a caller that wants both sets both. Null is refused here too.
DeviceResult NDevice_PlugwatchSetCallback(DeviceSession handle, DeviceChangeCallback callback,
                                          void* userData, std::int32_t reserved)
{
    return platform::logging::GuardExport(
        "NDevice_PlugwatchSetCallback", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !callback)
            {
                return DA_E_HANDLE;
            }
            // Without a monitor there are no connection events to pass on.
            (void)PlugwatchSetCallback(session->m_pMonitor, callback, userData, reserved);
            return DA_S_OK;
        });
}
