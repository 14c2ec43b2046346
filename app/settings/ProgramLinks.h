#pragma once

// What the settings layer asks of two parts of the program that live above
// it: the device manager (the connected phone, its drives and the device
// facade it has loaded) and the PIM store wrapper (the open PIM store).
// The program registers its objects here at start-up and clears them at
// shutdown; until then the settings layer answers as without a phone or a
// store. The registered objects must outlive their registration.

#include "lib/device/DeviceTypes.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <string>
#include <vector>

struct IPimManagement;
struct IProfileAccess;

// A phone as the device manager keeps it: its record (the model name
// normalised: lower case, without the maker's name) and its drives.
class DeviceEntry
{
public:
    DeviceEntry() : m_info{} {}
    explicit DeviceEntry(const DeviceInfo& info) : m_info(info) {}

    const DeviceInfo& Info() const { return m_info; }
    DeviceInfo& Info() { return m_info; }
    std::vector<DriveInfo>& Drives() { return m_drives; }
    const std::vector<DriveInfo>& Drives() const { return m_drives; }
    void SelectDrive(std::size_t index) { m_nSelected = index; }
    // The selected drive, the first when the index is past the end, null
    // without drives.
    const DriveInfo* GetSelectedDrive() const;
    // The first drive whose LUN name is "Lun0" (internal memory) or "Lun1"
    // (memory card), without case.
    const DriveInfo* GetInternalDrive() const;
    const DriveInfo* GetExternalDrive() const;
    // "MTP:" or "MSC:", the kind of link the device id begins with; empty for another.
    std::u16string LinkType() const;

private:
    DeviceInfo m_info;
    std::vector<DriveInfo> m_drives;
    std::size_t m_nSelected = 0;
};

class IDeviceMgtLink
{
public:
    virtual ~IDeviceMgtLink() = default;
    // A copy of the current phone; null when none is current.
    virtual std::shared_ptr<const DeviceEntry> GetCurrentDevice() = 0;
    virtual bool GetIsSupportedDualVolumes() = 0;
    virtual bool HasExternalDrive() = 0;
    virtual bool IsQuillonPhone() = 0;
    // Makes the drive of the current phone with this drive id its current drive.
    virtual bool SetCurrentDrive(const DriveInfo& drive) = 0;
    // The device facade's module and session, for the category library.
    virtual void* GetFacadeModule() = 0;
    virtual void* GetFacadeSession() = 0;
};

class IPimStoreLink
{
public:
    virtual ~IPimStoreLink() = default;
    // Borrowed; null when the store is not open.
    virtual IPimManagement* GetPimManagement() = 0;
    virtual IProfileAccess* GetProfileAccess() = 0;
    // Makes the profile of this id the store's current one.
    virtual bool SetCurrentProfile(const WCHAR* profileId) = 0;
};

void SetDeviceMgtLink(IDeviceMgtLink* link);
IDeviceMgtLink* GetDeviceMgtLink();
void SetPimStoreLink(IPimStoreLink* link);
IPimStoreLink* GetPimStoreLink();

// The current phone of the registered device manager, or null.
std::shared_ptr<const DeviceEntry> CurrentDevice();
