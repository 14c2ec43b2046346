/*
 * Finds the asking phone's USB network interface and the PC's other active connections, then has
 * NetworkManager share onto the phone's interface. StartICSSharing drives the run: it opens a
 * session through Init, fills the two connection lists, calls SharingOneConnection and reports to
 * the tray agent and the phone. The session, the lists and m_bSharingAvailable stay in the object,
 * so StopSharing needs an object whose Init has succeeded. The result code of SharingOneConnection
 * decides which messages go out at the end.
 */
#include "helper/service/ICSManager.h"

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/UtilityHttpWeb.h"
#include "platform/device/device_queries.h"
#include "platform/sync/thread.h"

#include <algorithm>

namespace ns = platform::netshare;

namespace
{
// With no server instance the message is dropped and the sharing run goes on.
void TellAgent(std::int32_t nCode)
{
    if (CCorvaConnectServer* pServer = CCorvaConnectServer::GetInstance())
    {
        pServer->SendICSMessage(nCode);
    }
}

bool TellPhone(const std::string& address, const char* pszQuery)
{
    return UtilityHttpWeb::SendHTTPRequestGET(
        PhoneServerUrl(address, std::string("/device/corvaconnect/ics?") + pszQuery));
}
} // namespace

// Vendor and serial must both match. An empty m_Phone.serial matches nothing, since it would
// otherwise equal that of a device that reports no serial.
std::vector<std::string> CICSManager::PhoneInterfaces() const
{
    std::vector<std::string> names;
    for (const auto& net : platform::device::ListUsbNetworkInterfaces())
    {
        if (net.vendorId == m_Phone.vendorId && !m_Phone.serial.empty() &&
            net.serial == m_Phone.serial)
        {
            names.push_back(net.name);
        }
    }
    return names;
}

// The serial is not compared, so a second phone of the same vendor is also kept off the Internet
// side by GetAllInetConnections.
std::vector<std::string> CICSManager::MakerInterfaces() const
{
    std::vector<std::string> names;
    for (const auto& net : platform::device::ListUsbNetworkInterfaces())
    {
        if (net.vendorId == m_Phone.vendorId)
        {
            names.push_back(net.name);
        }
    }
    return names;
}

// The flag is cleared first, so that a repeated Init that fails does not leave it true from an
// earlier run.
void CICSManager::Init()
{
    m_bSharingAvailable = false;
    std::string error;
    m_pSession = ns::NetShareSession::Open(&error);
    if (!m_pSession)
    {
        LogError("CICSManager::Init") << "ICS is not initialized, hr=" << error.c_str();
        return;
    }
    m_bSharingAvailable = true;
}

bool CICSManager::GetAllPhoneConnections()
{
    const char* pszFunction = "CICSManager::GetAllPhoneConnections";
    m_PhoneConnections.clear();
    if (!m_pSession)
    {
        return false;
    }
    const std::vector<std::string> phone = PhoneInterfaces();
    for (const ns::NetDevice& device : m_pSession->Devices())
    {
        // Present and managed: from waiting for a connection up to activated.
        const bool own = std::find(phone.begin(), phone.end(), device.interfaceName) != phone.end();
        if (own && device.state >= ns::DEVICE_STATE_DISCONNECTED &&
            device.state <= ns::DEVICE_STATE_ACTIVATED)
        {
            m_PhoneConnections.push_back(device.interfaceName);
            LogInfo(pszFunction) << "-" << device.interfaceName.c_str() << " "
                                 << device.driver.c_str();
        }
    }
    LogInfo(pszFunction) << "phone connection found: " << !m_PhoneConnections.empty();
    return !m_PhoneConnections.empty();
}

// True means that the session could be asked, not that anything was found; StartICSSharing
// therefore tests the list for emptiness as well.
bool CICSManager::GetAllInetConnections()
{
    const char* pszFunction = "CICSManager::GetAllInetConnections";
    m_InetConnections.clear();
    if (!m_pSession)
    {
        return false;
    }
    const std::vector<std::string> phoneInterfaces = MakerInterfaces();
    for (const ns::NetConnection& connection : m_pSession->ActiveConnections())
    {
        // One interface on a phone is enough to rule out the whole connection.
        const bool onPhone =
            std::any_of(connection.interfaces.begin(), connection.interfaces.end(),
                        [&](const std::string& name)
                        {
                            return std::find(phoneInterfaces.begin(), phoneInterfaces.end(),
                                             name) != phoneInterfaces.end();
                        });
        if (connection.activated && !onPhone && !connection.shared)
        {
            m_InetConnections.push_back(connection);
            LogInfo(pszFunction) << "-" << connection.id.c_str()
                                 << (connection.isDefault ? " default" : "");
        }
    }
    // Default connections move to the front and the others keep their order: A, B (default), C
    // becomes B, A, C.
    std::stable_partition(m_InetConnections.begin(), m_InetConnections.end(),
                          [](const ns::NetConnection& c) { return c.isDefault; });
    return true;
}

int CICSManager::SharingOneConnection(const ns::NetConnection* pInet)
{
    const char* pszFunction = "CICSManager::SharingOneConnection";
    if (!m_bSharingAvailable)
    {
        LogError(pszFunction) << "ICS is not initialized";
        return 0;
    }
    // pInet is tested for null and not used further; what gets shared is the first entry of
    // m_PhoneConnections.
    if (!pInet)
    {
        LogError(pszFunction) << "internet connection not found";
        return 2;
    }
    if (m_PhoneConnections.empty())
    {
        LogError(pszFunction) << "phone connection not found";
        return 3;
    }
    // NetworkManager routes a shared interface through the PC's active
    // connections: the Internet side needs no change of its own.
    LogInfo(pszFunction) << "EnableSharing - PT_SHARE_PRIVATE";
    std::string error;
    const std::string& phone = m_PhoneConnections.front();
    ns::ShareResult result = m_pSession->StartSharing(phone, &error);
    // Only Failed leads to the repair, which stops the share and starts it once more; AccessDenied
    // goes straight to the switch. A failed stop is logged and the second start is tried all the
    // same.
    if (result == ns::ShareResult::Failed)
    {
        LogError(pszFunction) << "could not share phone connection, trying to repair... "
                              << error.c_str();
        if (!m_pSession->StopSharing(phone, &error))
        {
            LogError(pszFunction) << error.c_str();
        }
        result = m_pSession->StartSharing(phone, &error);
    }
    switch (result)
    {
    case ns::ShareResult::Shared:
        return 1;
    case ns::ShareResult::AccessDenied:
        LogError(pszFunction) << "could not share phone connection again " << error.c_str();
        return 4;
    default:
        LogError(pszFunction) << "could not share phone connection again " << error.c_str();
        if (!m_pSession->StopSharing(phone, &error))
        {
            LogError(pszFunction) << error.c_str();
        }
        return 0;
    }
}

bool CICSManager::StartICSSharing(const std::string& address)
{
    const char* pszFunction = "CICSManager::StartICSSharing";
    Init();
    if (!m_bSharingAvailable)
    {
        return false;
    }
    bool bFound = false;
    for (int nRound = 0; nRound < 3 && !bFound; ++nRound)
    {
        // The phone list is built only after an Internet connection has turned up, because &&
        // stops at the first false. Each failed round ends in a wait, so at 1000 ms three failed
        // rounds take at least three seconds.
        bFound = GetAllInetConnections() && !m_InetConnections.empty() && GetAllPhoneConnections();
        if (!bFound)
        {
            platform::sync::Sleep(s_nRoundWaitMs);
        }
    }
    if (!bFound)
    {
        LogInfo(pszFunction) << "Sharing failed, cannot get inet or phone connection";
        TellAgent(ICS_FAILED);
        TellPhone(address, "c=2&m=error");
        return false;
    }
    TellAgent(ICS_STARTING);
    TellPhone(address, "c=3&m=connecting");
    int nResult = 0;
    // A result of 1 ends the loop; otherwise the last attempt's result counts. Two connections
    // giving 0 and then 4 end the run as access denied.
    for (std::size_t i = 0; i < m_InetConnections.size(); ++i)
    {
        LogInfo(pszFunction) << "Start sharing connection #" << static_cast<UINT>(i);
        nResult = SharingOneConnection(&m_InetConnections[i]);
        if (nResult == 1)
        {
            break;
        }
    }
    switch (nResult)
    {
    case 1:
        LogInfo(pszFunction) << "Sharing SUCCESSFULL...";
        return true;
    case 0:
        LogInfo(pszFunction) << "Sharing failed, so critical error...";
        TellAgent(ICS_FAILED);
        TellPhone(address, "c=2&m=error");
        return false;
    case 4:
        LogInfo(pszFunction) << "Sharing failed, network is secure...";
        TellAgent(ICS_ACCESS_DENIED);
        if (!TellPhone(address, "c=2&m=error"))
        {
            LogError(pszFunction) << "Failed to send ICS SHARING enabled";
        }
        return false;
    default:
        LogInfo(pszFunction) << "Default";
        return false;
    }
}

bool CICSManager::StopSharing()
{
    const char* pszFunction = "CICSManager::StopSharing";
    // The flag is set only after Open has returned a session, so this test also guards the use of
    // m_pSession below.
    if (!m_bSharingAvailable)
    {
        LogError(pszFunction) << "ICS is not initialized";
        return false;
    }
    bool bStopped = true;
    // One interface that cannot be stopped makes the result false, but the remaining ones are
    // still tried.
    for (const std::string& name : m_pSession->SharedInterfaces())
    {
        std::string error;
        if (!m_pSession->StopSharing(name, &error))
        {
            LogError(pszFunction) << error.c_str();
            bStopped = false;
        }
    }
    return bStopped;
}
