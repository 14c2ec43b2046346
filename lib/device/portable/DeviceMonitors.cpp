// Folder monitors of the phone: each names a watched device path, resolved
// to its folder when it can be (at creation, else when started). No event
// reaches a monitor: the device's events go to the caches alone.

#include "lib/device/portable/WPDDevice.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/base/guid.h"

namespace Portawrap
{
void CWPDDevice::ResolveMonitor(MonitorRecord& record)
{
    bool isStorage = false;
    std::u16string id;
    if (PathToObjectId(record.path, id, isStorage) == DA_S_OK)
    {
        record.resolved = true;
        record.folderId = id;
    }
}

DeviceResult CWPDDevice::CreateMonitor(const MonitorRequest& request, const void* callback,
                                       void* userData, std::u16string& monitorId)
{
    MonitorRecord record;
    record.request = request;
    record.callback = callback;
    record.userData = userData;
    record.path = NormalizeDevicePath(
        FieldText(request.wszBaseFolder, std::size(request.wszBaseFolder)) + u"\\" +
        FieldText(request.wszRelativePath, std::size(request.wszRelativePath)));
    ResolveMonitor(record); // a folder that is not there yet is looked for again at the start
    monitorId = platform::base::GuidToString(platform::base::CreateGuid());
    std::lock_guard guard(m_monitorLock);
    m_monitors[monitorId] = std::move(record);
    return DA_S_OK;
}

DeviceResult CWPDDevice::StartMonitor(const std::u16string& monitorId)
{
    MonitorRecord pending;
    {
        std::lock_guard guard(m_monitorLock);
        auto it = m_monitors.find(monitorId);
        if (it == m_monitors.end())
        {
            return DA_E_INVALIDARG;
        }
        it->second.started = true;
        if (it->second.resolved)
        {
            return DA_S_OK;
        }
        pending = it->second;
    }
    // Resolved without the lock: it asks the device.
    ResolveMonitor(pending);
    std::lock_guard guard(m_monitorLock);
    if (auto it = m_monitors.find(monitorId); it != m_monitors.end() && pending.resolved)
    {
        it->second.resolved = true;
        it->second.folderId = pending.folderId;
    }
    return DA_S_OK;
}

DeviceResult CWPDDevice::StopMonitor(const std::u16string& monitorId)
{
    std::lock_guard guard(m_monitorLock);
    auto it = m_monitors.find(monitorId);
    if (it == m_monitors.end())
    {
        return DA_E_INVALIDARG;
    }
    it->second.started = false;
    return DA_S_OK;
}

DeviceResult CWPDDevice::DestroyMonitor(const std::u16string& monitorId)
{
    std::lock_guard guard(m_monitorLock);
    return m_monitors.erase(monitorId) ? DA_S_OK : DA_E_INVALIDARG;
}

std::optional<MonitorRecord> CWPDDevice::Monitor(const std::u16string& monitorId)
{
    std::lock_guard guard(m_monitorLock);
    auto it = m_monitors.find(monitorId);
    return it == m_monitors.end() ? std::nullopt : std::optional<MonitorRecord>(it->second);
}
} // namespace Portawrap
