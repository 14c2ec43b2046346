#pragma once

// Sharing the PC's Internet connection with a phone over its USB network,
// through NetworkManager (platform/netshare): the phone's interface gets a
// shared connection and NetworkManager routes it through the PC's active
// connections. The phone connection is the network interface of the one
// phone that asked, found by its USB identity (vendor id and serial), never
// merely by its driver: a USB Ethernet dock on the same driver is left
// alone. Internet connections are the other activated connections, the
// default one first, never one of the maker's phones. Only the asking
// phone's interface is ever changed. Progress goes to the tray agent
// (E_ICSMessage) and to the phone's web server. Each use is one object on
// the phone manager's thread; every wait is bounded.

#include "platform/netshare/net_share.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The USB device of the phone whose sharing is asked for.
struct PhoneUsbIdentity
{
    std::uint16_t vendorId = 0;
    std::string serial;
};

class CICSManager
{
public:
    CICSManager() = default;
    explicit CICSManager(PhoneUsbIdentity phone) : m_Phone(std::move(phone)) {}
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

    // Waits of the sharing rounds, in milliseconds (the tests shorten them).
    static inline unsigned s_nRoundWaitMs = 1000;

private:
    // The interfaces on the asking phone, and on any USB device of its maker.
    std::vector<std::string> PhoneInterfaces() const;
    std::vector<std::string> MakerInterfaces() const;

    PhoneUsbIdentity m_Phone;
    std::unique_ptr<platform::netshare::NetShareSession> m_pSession;
    std::vector<std::string> m_PhoneConnections;
    std::vector<platform::netshare::NetConnection> m_InetConnections;
    bool m_bSharingAvailable = false;
};
