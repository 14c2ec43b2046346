#pragma once

// The last way of the helper programs' HTTP clients to a server: the proxy
// that a configuration script names for the URL. The script's address is
// detected by DHCP and DNS ("Found PAC URI: " and the address), else the
// user's own automatic configuration is taken; the script's answer gives
// the way. The lines carry the program's tag under
// "UtilityHttpWeb::UseAutoProxy"; no line holds more than the addresses.

#include "platform/net/auto_proxy.h"

#include <optional>
#include <string>

// The way the script names for the URL (a proxy, or DIRECT); nullopt when
// no script answered with one.
std::optional<platform::net::PacProxy> UseAutoProxy(const char* pszTag, const std::string& url);
