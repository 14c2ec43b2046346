#pragma once

// The sharing manager over one NetworkManager session: the Internet side is
// any activated connection that is not on a phone's interface and not a
// sharing profile of ours; the phone's side is its interface, shared by a
// profile of our own. Start and stop touch only phones' interfaces.

#include "platform/netshare/net_share.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tetherhub
{
bool IsPhoneDriver(const std::string& driver);

class CNetSharingManager
{
public:
    explicit CNetSharingManager(std::unique_ptr<platform::netshare::NetShareSession> session)
        : m_session(std::move(session))
    {
    }

    std::vector<std::string> GetInternetConnections();
    // NSSvcResult codes.
    std::int32_t StartSharing(const std::string& interfaceName);
    std::int32_t StopSharing();

private:
    std::unique_ptr<platform::netshare::NetShareSession> m_session;
};
} // namespace Tetherhub
