#pragma once

// The sharing manager over one NetworkManager session: the Internet side is
// any activated connection that is not on a phone's interface and not a
// sharing profile of ours; the phone's side is its interface, shared by a
// profile of our own. A phone's interface is a network interface of a USB
// device of the maker's vendor (found through the device layer), never just
// one on the phones' generic USB network drivers, which docks use too.
// Start, stop, enable, disable and reset touch only phones' interfaces;
// every other connection of the PC is only read.

#include "platform/netshare/net_share.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tetherhub
{
// The maker's USB vendor id, as the phones' device rule names it.
constexpr std::uint16_t kMakerVendorId = 0xE3A6;

bool IsPhoneInterface(const std::string& interfaceName);

// One connection as the enumeration hands it out: a device NetworkManager
// has, with its active connection when it has one.
struct ConnectionRecord
{
    std::string guid; // "{uuid}" of the active connection, empty when none
    std::string deviceName;
    std::string name;
    std::int32_t status = 0; // NCS_ numbering
    std::int32_t mediaType = 0;
    std::uint32_t characteristics = 0;
};

class CNetSharingManager
{
public:
    explicit CNetSharingManager(std::unique_ptr<platform::netshare::NetShareSession> session)
        : m_session(std::move(session))
    {
    }

    std::vector<std::string> GetInternetConnections();
    std::vector<ConnectionRecord> Connections();
    // NSSvcResult codes.
    std::int32_t StartSharing(const std::string& interfaceName);
    std::int32_t StopSharing();
    // By connection id ("{uuid}", any case): 0 when no connection has it;
    // NSSVC_E_FAILED for a connection that is not a phone's alone.
    std::int32_t EnableSharing(const std::string& connectionId, bool publicSide);
    std::int32_t DisableSharing(const std::string& connectionId);
    std::int32_t ResetConnection(const std::string& connectionId);

    // The pause of a reset between its disconnect and connect (tests shorten it).
    static inline unsigned s_nResetPauseMs = 3000;

private:
    // The phone interface of the connection with that id: empty with *found
    // false when none has the id, empty with *found true when it is another's.
    std::string PhoneInterfaceOf(const std::string& connectionId, bool* found);

    std::unique_ptr<platform::netshare::NetShareSession> m_session;
};
} // namespace Tetherhub
