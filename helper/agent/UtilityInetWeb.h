#pragma once

// The agent's HTTP checks over the platform's WinINet layer: does a GET of
// the URL end with status 200? The phone's portal is always asked directly;
// the main program's install links first through the proxy server of the
// settings file, then directly. No body is sent or read; each call opens
// and closes its own handles and keeps no state.

#include <string>

class UtilityInetWeb
{
public:
    static bool ProcessHTTPQueryStatus(unsigned long status);
    static bool SendPost2DVK(const std::string& url);
    static bool SendPostMessage(const std::string& url);

private:
    static bool OpenInetUrlHandleDirect(const std::string& url, void** phSession, void** phRequest,
                                        unsigned long* pdwError);
    static bool OpenInetUrlHandlePxy(const std::string& url, void** phSession, void** phRequest);
    static bool QueryAndClose(void* hSession, void* hRequest, const char* pszFunction);
};
