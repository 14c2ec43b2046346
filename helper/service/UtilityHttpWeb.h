#pragma once

// The helper service's HTTP client, over the platform's WinINet layer: GET
// requests to a phone's own web server on its USB network. A request is
// tried directly first, then through the user's proxy (the proxy
// environment of the session) or else the service's own [Settings]
// ProxyServer; with neither, through the way the configuration script
// names that DHCP or DNS announce (or the user's own script). Every
// connection, send and receive waits at most the WinHTTP defaults (60 s to
// connect, 30 s for the rest). No exception leaves it; a failure is a log
// line and false.

#include <string>

class UtilityHttpWeb
{
public:
    // True only when the server answered 200.
    static bool SendHTTPRequestGET(const std::string& url);
    // Host (without port), port (80 when the URL names none) and the path
    // with its query; false (all empty) when the URL is not http://.
    static bool CrackUrlUtil(const std::string& url, std::string* host, unsigned short* port,
                             std::string* path);
    static bool ProcessHTTPQueryStatus(unsigned long status);
    // The user's proxy ("host:port"), empty when none is set.
    static std::string GetUserIEProxyConfig();
};

// The address of a page of the phone's web server: its port is 8080, or
// CORVANA_PORTAL_PORT where tests put a loopback server of their own.
std::string PhoneServerUrl(const std::string& address, const std::string& pathAndQuery);
