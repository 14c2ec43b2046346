#include "services/sharing/SharingManager.h"

#include "platform/base/debug_output.h"
#include "services/sharing/SharingTrace.h"
#include "services/sharing/Tetherhub.h"

#include <algorithm>
#include <cstdio>

namespace Tetherhub
{
namespace ns = platform::netshare;

bool IsPhoneDriver(const std::string& driver)
{
    return driver == "cdc_ether" || driver == "rndis_host" || driver == "cdc_ncm";
}

std::vector<std::string> CNetSharingManager::GetInternetConnections()
{
    std::vector<std::string> phones;
    for (const ns::NetDevice& device : m_session->Devices())
    {
        if (IsPhoneDriver(device.driver))
        {
            phones.push_back(device.interfaceName);
        }
    }
    std::vector<std::string> ids;
    for (const ns::NetConnection& connection : m_session->ActiveConnections())
    {
        const bool onPhone =
            std::any_of(connection.interfaces.begin(), connection.interfaces.end(),
                        [&](const std::string& name)
                        { return std::find(phones.begin(), phones.end(), name) != phones.end(); });
        if (connection.activated && !onPhone && !connection.shared)
        {
            ids.push_back(connection.id);
        }
    }
    return ids;
}

std::int32_t CNetSharingManager::StartSharing(const std::string& interfaceName)
{
    const std::vector<ns::NetDevice> devices = m_session->Devices();
    const auto phone = std::find_if(devices.begin(), devices.end(),
                                    [&](const ns::NetDevice& device)
                                    { return device.interfaceName == interfaceName; });
    if (phone == devices.end() || !IsPhoneDriver(phone->driver))
    {
        // Another adapter of the PC is never made the shared side.
        Trace("Tetherhub.CNetSharingManager.StartSharing: CONN(%s) doesn't exist\r\n",
              interfaceName.c_str());
        return NSSVC_E_CONNECTION_NOT_FOUND;
    }
    const std::vector<std::string> internet = GetInternetConnections();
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
            result = NSSVC_E_FAILED;
        }
    }
    return result;
}
} // namespace Tetherhub
