#pragma once

// Who is on the other end of a connection of this machine: the one check
// every local link of the suite makes before it trusts a peer (the agent
// link, the LDV service's link, Crossline).
//
// A Unix-domain socket tells its peer's credentials itself (SO_PEERCRED,
// taken when the connection was made). A loopback TCP connection has none:
// its peer's socket is looked up in the kernel's table of IPv4 sockets,
// whose owner is the user that made it (for an accepted socket, the user
// that made the listener). Anything else, an address that is not loopback,
// or a peer whose socket cannot be found, has no owner: it is refused.

#include "platform/base/export.h"

#include <optional>
#include <sys/types.h>

CORVANA_PLATFORM_API_BEGIN
namespace platform::net
{
// The user owning the peer of the connected socket; nullopt when unknown.
std::optional<uid_t> PeerOwner(int socket);

// Whether that user is the one this process runs as (its effective user).
bool IsPeerOfThisUser(int socket);
} // namespace platform::net
CORVANA_PLATFORM_API_END
