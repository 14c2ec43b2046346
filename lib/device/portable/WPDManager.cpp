#include "lib/device/portable/WPDManager.h"

#include "lib/device/portable/WpdSupport.h"
#include "platform/wpd/keys.h"

#include <utility>

namespace Portawrap
{
namespace wpd = platform::wpd;

bool CWPDManager::ValidateWindowsPortableDeviceLibrary()
{
    const bool installed = wpd::Backend()->RuntimeInstalled();
    DebugPrint(u"Portawrap.CWPDManager.ValidateWindowsPortableDeviceLibrary: create "
               u"PortableDeviceManager 0x%x\r\n",
               installed ? 0 : 0x80040154);
    return installed;
}

DeviceResult CWPDManager::RefreshDeviceList()
{
    auto backend = wpd::Backend();
    m_devices.clear();
    backend->RefreshDeviceList();
    wpd::Strings ids = backend->Devices();
    if (ids.size() > 32)
    {
        ids.resize(32);
    }
    const wpd::KeyList keys = {wpd::WPD_DEVICE_PROTOCOL,      wpd::WPD_DEVICE_MANUFACTURER,
                               wpd::WPD_DEVICE_MODEL,         wpd::WPD_DEVICE_SERIAL_NUMBER,
                               wpd::WPD_DEVICE_FRIENDLY_NAME, wpd::WPD_DEVICE_FIRMWARE_VERSION};
    const std::shared_ptr<CWPDDevice> current = Current();
    for (const std::u16string& id : ids)
    {
        wpd::ValueSet values;
        // The open phone is asked through its own session: a phone over
        // libmtp serves one session at a time, and a second open would
        // drop it from the list while it is in use.
        if (current && current->IsOpen() && current->DeviceId() == id)
        {
            if (FAILED(current->Device().GetValues(std::u16string(wpd::kDeviceObjectId), keys,
                                                   values)))
            {
                continue;
            }
        }
        else
        {
            auto device = backend->CreateDevice();
            if (!device || FAILED(device->Open(id, wpd::ValueSet())) ||
                FAILED(device->GetValues(std::u16string(wpd::kDeviceObjectId), keys, values)))
            {
                continue;
            }
            device->Close();
        }
        const std::u16string protocol = values.String(wpd::WPD_DEVICE_PROTOCOL).value_or(u"");
        if (protocol.compare(0, 4, u"MSC:") == 0)
        {
            continue; // the mass-storage library serves it
        }
        m_devices[id] = values;
    }
    return DA_S_OK;
}

DeviceResult CWPDManager::GetDeviceCount(std::int32_t& count)
{
    std::lock_guard guard(m_listLock);
    const DeviceResult refreshed = RefreshDeviceList();
    count = static_cast<std::int32_t>(m_devices.size());
    return refreshed;
}

DeviceResult CWPDManager::GetDeviceInfo(std::int32_t index, DeviceInfo& entry)
{
    std::lock_guard guard(m_listLock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size())
    {
        return DA_E_INVALIDARG;
    }
    auto it = std::next(m_devices.begin(), index);
    const wpd::ValueSet& values = it->second;
    auto put = [](WCHAR* field, std::size_t size, const std::optional<std::u16string>& text)
    {
        if (text)
        {
            const std::size_t n = std::min(text->size(), size - 1);
            text->copy(field, n);
            field[n] = 0;
        }
    };
    auto text = [&](const PROPERTYKEY& key)
    {
        auto value = values.String(key);
        return value && !value->empty() ? value : std::nullopt;
    };
    put(entry.wszManufacturer, 260, text(wpd::WPD_DEVICE_MANUFACTURER));
    put(entry.wszSerialNumber, 64, text(wpd::WPD_DEVICE_SERIAL_NUMBER));
    auto model = text(wpd::WPD_DEVICE_MODEL);
    put(entry.wszModel, 260, model ? model : text(wpd::WPD_DEVICE_FRIENDLY_NAME));
    put(entry.wszProtocol, 32, text(wpd::WPD_DEVICE_PROTOCOL));
    put(entry.wszFriendlyName, 32, text(wpd::WPD_DEVICE_FRIENDLY_NAME));
    put(entry.wszSoftwareVersion, 32, text(wpd::WPD_DEVICE_FIRMWARE_VERSION));
    put(entry.wszDeviceId_Halden, 260, it->first);
    return DA_S_OK;
}

DeviceResult CWPDManager::SetCurrentDevice(const std::u16string& deviceId)
{
    // The old device goes first, so that choosing the same phone again can
    // open it (over libmtp a phone serves one session at a time). It closes
    // here, or when its last user is done; meanwhile there is no current device.
    {
        std::shared_ptr<CWPDDevice> old;
        std::lock_guard guard(m_instanceLock);
        old = std::exchange(m_current, nullptr);
    }
    auto device = std::make_shared<CWPDDevice>();
    (void)device->Open(deviceId);      // a device that cannot be opened still becomes current
    std::shared_ptr<CWPDDevice> raced; // set by a SetCurrent on another thread meanwhile
    {
        std::lock_guard guard(m_instanceLock);
        raced = std::exchange(m_current, std::move(device));
    }
    return DA_S_OK;
}

std::shared_ptr<CWPDDevice> CWPDManager::Current()
{
    std::lock_guard guard(m_instanceLock);
    return m_current;
}

void* CWPDManager::ManagerHandle(std::int32_t key) const
{
    auto it = m_managers.find(key);
    return it == m_managers.end() ? nullptr : it->second;
}

void CWPDManager::SetManagerHandle(std::int32_t key, void* handle)
{
    if (handle)
    {
        m_managers[key] = handle;
    }
    else
    {
        m_managers.erase(key);
    }
}

void CWPDManager::Uninit()
{
    std::shared_ptr<CWPDDevice> old;
    std::lock_guard guard(m_instanceLock);
    old = std::move(m_current);
}
} // namespace Portawrap
