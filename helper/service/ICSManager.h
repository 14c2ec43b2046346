#pragma once

// Sharing the PC's Internet connection with a phone over its USB network,
// through NetworkManager (platform/netshare): the phone's interface gets a
// shared connection and NetworkManager routes it through the PC's active
// connections. Phone connections are the devices of the phones' USB
// network drivers (cdc_ether, rndis_host, cdc_ncm); Internet connections
// are the other activated connections, the default one first. Only the
// phones' interfaces are ever changed. Progress goes to the tray agent
// (E_ICSMessage) and to the phone's web server. Each use is one object on
// the phone manager's thread; every wait is bounded.

#include "platform/netshare/net_share.h"

#include <memory>
#include <string>
#include <vector>

class CICSManager
{
public:
    CICSManager() = default;
    virtual ~CICSManager() = default;

    void Init();
    bool IsSharingAvailable() const { return m_bSharingAvailable; }
    bool GetAllPhoneConnections();
    bool GetAllInetConnections();
    // 0 not set up, 1 shared, 2 no Internet connection, 3 no phone
    // connection, 4 access denied, 5 already shared.
    int SharingOneConnection(const platform::netshare::NetConnection* pInet);
    [[nodiscard]] bool StartICSSharing(const std::string& address);
    [[nodiscard]] bool StopSharing();

    static bool IsPhoneDriver(const std::string& driver);
    // Waits of the sharing rounds, in milliseconds (the tests shorten them).
    static inline unsigned s_nRoundWaitMs = 1000;

private:
    std::unique_ptr<platform::netshare::NetShareSession> m_pSession;
    std::vector<std::string> m_PhoneConnections;
    std::vector<platform::netshare::NetConnection> m_InetConnections;
    bool m_bSharingAvailable = false;
};
