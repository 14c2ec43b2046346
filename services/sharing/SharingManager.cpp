/*
 * Decides which network interfaces may be shared with a phone and carries that out through one
 * NetworkManager session. Every answer is built from fresh lists of devices and connections, so
 * nothing is cached between calls and an adapter may come or go from one call to the next. Calls
 * by connection id first go through PhoneInterfaceOf, which turns the id into an interface name or
 * refuses it; enabling then joins the same StartSharing that callers with an interface name use.
 * Failures of the session come back as NSSVC codes, with their texts going to the trace.
 */
#include "services/sharing/SharingManager.h"

#include "platform/base/case.h"
#include "platform/base/debug_output.h"
#include "platform/device/device_queries.h"
#include "services/sharing/SharingTrace.h"
#include "services/sharing/Tetherhub.h"

#include <algorithm>
#include <cstdio>

namespace Tetherhub
{
namespace ns = platform::netshare;

// Both the name and the vendor id have to match on the same USB interface, so a dock's adapter
// with another vendor id fails. The USB list is read anew on each call, and an unplugged phone's
// name stops matching.
bool IsPhoneInterface(const std::string& interfaceName)
{
    const auto nets = platform::device::ListUsbNetworkInterfaces();
    return std::any_of(nets.begin(), nets.end(),
                       [&](const platform::device::UsbNetworkInterface& net)
                       { return net.name == interfaceName && net.vendorId == kMakerVendorId; });
}

// Returns the connections' own ids, which are not the "{uuid}" form that EnableSharing and its
// siblings compare with. The callers here use them for counting and for the trace.
std::vector<std::string> CNetSharingManager::GetInternetConnections()
{
    std::vector<std::string> ids;
    for (const ns::NetConnection& connection : m_session->ActiveConnections())
    {
        // One phone interface among several is enough to rule the whole connection out as an
        // Internet side.
        const bool onPhone = std::any_of(connection.interfaces.begin(), connection.interfaces.end(),
                                         IsPhoneInterface);
        if (connection.activated && !onPhone && !connection.shared)
        {
            ids.push_back(connection.id);
        }
    }
    return ids;
}

namespace
{
// NetworkManager's device state in the numbering of connection statuses.
std::int32_t Status(std::uint32_t state)
{
    // The order of the tests matters, because the states are ordered numbers and the range tests
    // would swallow single values. Activated and need-auth both lie above prepare, so they must be
    // picked out before the "connecting" range. In NetworkManager's numbering 70 (IP
    // configuration) gives 1, 100 (activated) gives 2, and 120 (failed) falls in the first range
    // and gives 3.
    if (state >= ns::DEVICE_STATE_DEACTIVATING)
    {
        return 3; // disconnecting
    }
    if (state == ns::DEVICE_STATE_ACTIVATED)
    {
        return 2; // connected
    }
    if (state == ns::DEVICE_STATE_NEED_AUTH)
    {
        return 8; // authenticating
    }
    if (state >= ns::DEVICE_STATE_PREPARE)
    {
        return 1; // connecting
    }
    // What is left lies below prepare: 30 (disconnected) gives 0, while 20 (unavailable) and lower
    // states give 7.
    return state == ns::DEVICE_STATE_DISCONNECTED ? 0 : 7; // media disconnected
}
} // namespace

std::vector<ConnectionRecord> CNetSharingManager::Connections()
{
    // These values must agree with the name tables of the text exports: 3 is the index of
    // "NCM_LAN", and the three flags are bits 8, 11 and 13.
    constexpr std::int32_t kLan = 3;
    constexpr std::uint32_t kShared = 0x100;
    constexpr std::uint32_t kDefault = 0x800;
    constexpr std::uint32_t kSharedPrivate = 0x2000;
    // Read once before the loop, so all devices are matched against the same list.
    const std::vector<ns::NetConnection> active = m_session->ActiveConnections();
    std::vector<ConnectionRecord> records;
    for (const ns::NetDevice& device : m_session->Devices())
    {
        ConnectionRecord record;
        record.deviceName = device.driver;
        record.name = device.interfaceName;
        record.status = Status(device.state);
        record.mediaType = kLan;
        for (const ns::NetConnection& connection : active)
        {
            // A device on no active connection keeps an empty guid and no flags but is still
            // listed. If several connections hold the interface, the guid is that of the last one
            // while the flags add up: a shared one followed by a default one gives 0x100 | 0x2000
            // | 0x800 = 0x2900.
            if (std::find(connection.interfaces.begin(), connection.interfaces.end(),
                          device.interfaceName) != connection.interfaces.end())
            {
                record.guid = "{" + connection.uuid + "}";
                record.characteristics |= connection.shared ? kShared | kSharedPrivate : 0;
                record.characteristics |= connection.isDefault ? kDefault : 0;
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::string CNetSharingManager::PhoneInterfaceOf(const std::string& connectionId, bool* found)
{
    *found = false;
    for (const ns::NetConnection& connection : m_session->ActiveConnections())
    {
        // The braces are part of the id, so a bare uuid matches nothing and counts as not found.
        if (!platform::base::EqualsAsciiNoCase("{" + connection.uuid + "}", connectionId))
        {
            continue;
        }
        *found = true;
        // The connection must consist of the phone's interface alone; one that also spans another
        // adapter is refused, since acting on it would touch that adapter too.
        if (connection.interfaces.size() == 1 && IsPhoneInterface(connection.interfaces[0]))
        {
            return connection.interfaces[0];
        }
        Trace("Tetherhub.CNetSharingManager: CONN(%s) is no phone's, left alone\r\n",
              connectionId.c_str());
        return {};
    }
    return {};
}

std::int32_t CNetSharingManager::EnableSharing(const std::string& connectionId, bool publicSide)
{
    bool found = false;
    const std::string phone = PhoneInterfaceOf(connectionId, &found);
    // An unknown id counts as success, so this test has to come before the one for an empty name,
    // which is also true in that case.
    if (!found)
    {
        return NSSVC_OK;
    }
    // A phone is only ever the private side of a share.
    if (phone.empty() || publicSide)
    {
        return NSSVC_E_FAILED;
    }
    return StartSharing(phone);
}

std::int32_t CNetSharingManager::DisableSharing(const std::string& connectionId)
{
    bool found = false;
    const std::string phone = PhoneInterfaceOf(connectionId, &found);
    if (!found)
    {
        return NSSVC_OK;
    }
    std::string error;
    // The empty name is tested first, so the session is never asked to stop a share on no
    // interface.
    if (phone.empty() || !m_session->StopSharing(phone, &error))
    {
        return NSSVC_E_FAILED;
    }
    return NSSVC_OK;
}

std::int32_t CNetSharingManager::ResetConnection(const std::string& connectionId)
{
    bool found = false;
    const std::string phone = PhoneInterfaceOf(connectionId, &found);
    if (!found)
    {
        return NSSVC_OK;
    }
    std::string error;
    if (phone.empty() || !m_session->ResetConnection(phone, s_nResetPauseMs, &error))
    {
        Trace("Tetherhub.CNetSharingManager.ResetConnection: %s\r\n", error.c_str());
        return NSSVC_E_FAILED;
    }
    return NSSVC_OK;
}

std::int32_t CNetSharingManager::StartSharing(const std::string& interfaceName)
{
    const std::vector<ns::NetDevice> devices = m_session->Devices();
    const auto phone = std::find_if(devices.begin(), devices.end(),
                                    [&](const ns::NetDevice& device)
                                    { return device.interfaceName == interfaceName; });
    // The checks run before anything is changed: the device must exist, be a phone's, and some
    // Internet connection must be up. EnableSharing has tested the phone already, but callers with
    // an interface name arrive here directly.
    if (phone == devices.end() || !IsPhoneInterface(interfaceName))
    {
        // Another adapter of the PC is never made the shared side.
        Trace("Tetherhub.CNetSharingManager.StartSharing: CONN(%s) doesn't exist\r\n",
              interfaceName.c_str());
        return NSSVC_E_CONNECTION_NOT_FOUND;
    }
    const std::vector<std::string> internet = GetInternetConnections();
    // The list only has to be non-empty; its ids are traced and not passed to the session.
    if (internet.empty())
    {
        Trace("Tetherhub.CNetSharingManager.StartSharing: no internet connections\r\n");
        return NSSVC_E_NO_INTERNET_CONNECTION;
    }
    for (const std::string& id : internet)
    {
        Trace("Tetherhub.CNetSharingManager.StartSharing: found internet CONN(%s)\r\n", id.c_str());
    }
    Trace("Tetherhub.CNetSharingManager.StartSharing: enable private share CONN(%s)\r\n",
          interfaceName.c_str());
    std::string error;
    ns::ShareResult result = m_session->StartSharing(interfaceName, &error);
    // Only a plain failure is retried. A missing device or a denied access goes straight to the
    // switch below.
    if (result == ns::ShareResult::Failed)
    {
        // A stale profile of ours is put back and the share tried once more.
        Trace("Tetherhub.CNetSharingManager.StartSharing: clean up private share\r\n");
        (void)m_session->StopSharing(interfaceName, &error);
        result = m_session->StartSharing(interfaceName, &error);
    }
    switch (result)
    {
    case ns::ShareResult::Shared:
        return NSSVC_OK;
    case ns::ShareResult::NoDevice:
        return NSSVC_E_CONNECTION_NOT_FOUND;
    case ns::ShareResult::AccessDenied:
        return NSSVC_E_ACCESS_DENIED;
    default:
        // Traced before the clean-up, because StopSharing is handed the same error string.
        Trace("Tetherhub.CNetSharingManager.StartSharing: %s\r\n", error.c_str());
        (void)m_session->StopSharing(interfaceName, &error);
        return NSSVC_E_PRIVATE_SHARING_FAILED;
    }
}

std::int32_t CNetSharingManager::StopSharing()
{
    std::int32_t result = NSSVC_OK;
    for (const std::string& name : m_session->SharedInterfaces())
    {
        std::string error;
        if (!m_session->StopSharing(name, &error))
        {
            Trace("Tetherhub.CNetSharingManager.StopSharing: CONN(%s) %s\r\n", name.c_str(),
                  error.c_str());
            // The loop goes on after a failure so that the other shares are still stopped; one
            // failure is enough for the result. With nothing shared the answer is NSSVC_OK.
            result = NSSVC_E_FAILED;
        }
    }
    return result;
}
} // namespace Tetherhub
