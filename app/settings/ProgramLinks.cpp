/*
 * Keeps the two registered program objects in atomic pointers, so registering and reading them
 * need no lock, and works out from a device entry which drive is selected, internal or external
 * and which link its id names.
 */
#include "app/settings/ProgramLinks.h"

#include "platform/base/case.h"

#include <atomic>

namespace
{
std::atomic<IDeviceMgtLink*> g_deviceMgt{nullptr};
std::atomic<IPimStoreLink*> g_pimStore{nullptr};

const DriveInfo* DriveOfLun(const std::vector<DriveInfo>& drives, std::u16string_view lun)
{
    for (const DriveInfo& drive : drives)
    {
        if (platform::base::EqualsNoCase(drive.wszModelOrLun, lun))
        {
            return &drive;
        }
    }
    return nullptr;
}
} // namespace

const DriveInfo* DeviceEntry::GetSelectedDrive() const
{
    if (m_drives.empty())
    {
        return nullptr;
    }
    return m_nSelected < m_drives.size() ? &m_drives[m_nSelected] : &m_drives.front();
}

const DriveInfo* DeviceEntry::GetInternalDrive() const
{
    return DriveOfLun(m_drives, u"Lun0");
}

const DriveInfo* DeviceEntry::GetExternalDrive() const
{
    return DriveOfLun(m_drives, u"Lun1");
}

std::u16string DeviceEntry::LinkType() const
{
    const std::u16string_view id(m_info.wszDeviceId_Halden);
    for (const char16_t* kind : {u"MTP:", u"MSC:"})
    {
        // The comparison is case-sensitive, and substr shortens itself for an id under four
        // characters, which then matches neither kind.
        if (id.substr(0, 4) == kind)
        {
            return kind;
        }
    }
    return {};
}

void SetDeviceMgtLink(IDeviceMgtLink* link)
{
    g_deviceMgt = link;
}

IDeviceMgtLink* GetDeviceMgtLink()
{
    return g_deviceMgt;
}

void SetPimStoreLink(IPimStoreLink* link)
{
    g_pimStore = link;
}

IPimStoreLink* GetPimStoreLink()
{
    return g_pimStore;
}

std::shared_ptr<const DeviceEntry> CurrentDevice()
{
    // Read once, so the null check and the call see the same pointer even if another thread clears
    // the link.
    IDeviceMgtLink* link = g_deviceMgt;
    return link != nullptr ? link->GetCurrentDevice() : nullptr;
}
