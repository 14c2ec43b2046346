/*
 * Opens an address through the WinInet-style calls of platform::net and reports whether the HTTP
 * status of the answer was accepted; the body is not read. SendPost2DVK connects directly, while
 * SendPostMessage tries the configured proxy and then a direct connection. The open helpers give
 * out a session and a request handle only on success, and QueryAndClose then takes over and closes
 * both. Despite the names, the requests are given no post data.
 */
#include "helper/agent/UtilityInetWeb.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/common/HttpStatusLog.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/net/wininet.h"

namespace net = platform::net;

namespace
{
DWORD OpenFlags(const std::string& url)
{
    // Certificate errors are not ignored; the secure flag follows the scheme.
    if (url.find("https") != std::string::npos || url.find("HTTPS") != std::string::npos)
    {
        return INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE;
    }
    // INTERNET_FLAG_RELOAD asks for the page from the server, not from a cache, so the status
    // tells of the present state.
    return INTERNET_FLAG_RELOAD;
}

void LogConnectedState(const char* pszFunction)
{
    // Only writes to the log; the callers go on whatever the answer, so the request itself
    // decides.
    DWORD dwFlags = 0;
    if (!net::InternetGetConnectedState(&dwFlags, 0))
    {
        LogError(pszFunction) << "Connected state has something wrong. LastError="
                              << static_cast<UINT>(platform::base::GetLastError());
    }
}

HINTERNET OpenUrl(HINTERNET hSession, const std::string& url, DWORD dwFlags)
{
    // Held in a local so that the pointer from c_str() stays valid through the call.
    const std::u16string wide = platform::base::Utf8ToUtf16(url);
    return net::InternetOpenUrlW(hSession, wide.c_str(), nullptr, 0, dwFlags, 0);
}
} // namespace

bool UtilityInetWeb::ProcessHTTPQueryStatus(unsigned long status)
{
    return LogHttpStatus(kAgentTag, "UtilityInetWeb::ProcessHTTPQueryStatus", "HttpQueryInfo",
                         status);
}

// Owns both handles from here on: they are closed whether or not the query succeeds, and the
// caller must not use them again. The result stays false when the status cannot be read.
bool UtilityInetWeb::QueryAndClose(void* hSession, void* hRequest, const char* pszFunction)
{
    DWORD dwStatus = 0;
    DWORD dwLength = sizeof dwStatus;
    bool bRet = false;
    // HTTP_QUERY_FLAG_NUMBER gives the status as a number instead of text, so the buffer is one
    // DWORD and dwLength tells its size.
    if (net::HttpQueryInfoW(hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatus,
                            &dwLength, nullptr))
    {
        LogInfo(pszFunction) << "HttpQueryInfo: returned status= [" << static_cast<UINT>(dwStatus)
                             << "]";
        bRet = ProcessHTTPQueryStatus(dwStatus);
    }
    LogInfo(pszFunction) << " ProcessHTTPQueryStatus returned with bRet= " << bRet;
    net::InternetCloseHandle(hRequest);
    net::InternetCloseHandle(hSession);
    return bRet;
}

bool UtilityInetWeb::SendPost2DVK(const std::string& url)
{
    const char* pszFunction = "UtilityInetWeb::SendPost2DVK";
    LogInfo(pszFunction) << url.c_str();
    // The phone's USB network is no Internet connection: logged, never a stop.
    LogConnectedState(pszFunction);
    HINTERNET hSession =
        net::InternetOpenW(u"Test Connection", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!hSession)
    {
        LogError(pszFunction) << "call InternetOpen error: "
                              << static_cast<UINT>(platform::base::GetLastError());
        return false;
    }
    HINTERNET hRequest = OpenUrl(hSession, url, INTERNET_FLAG_RELOAD);
    if (!hRequest)
    {
        LogError(pszFunction) << "call InternetOpenUrl error: "
                              << static_cast<UINT>(platform::base::GetLastError());
        net::InternetCloseHandle(hSession);
        return false;
    }
    return QueryAndClose(hSession, hRequest, pszFunction);
}

// On success the caller owns both handles and *pdwError is left as it was; on failure *pdwError
// holds the cause and the handles are not written. None of the three pointers may be null.
bool UtilityInetWeb::OpenInetUrlHandleDirect(const std::string& url, void** phSession,
                                             void** phRequest, unsigned long* pdwError)
{
    const char* pszFunction = "UtilityInetWeb::OpenInetUrlHandleDirect";
    HINTERNET hSession =
        net::InternetOpenW(u"CorvaHelper", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!hSession)
    {
        *pdwError = platform::base::GetLastError();
        LogError(pszFunction) << "InternetOpen error=" << static_cast<UINT>(*pdwError);
        return false;
    }
    HINTERNET hRequest = OpenUrl(hSession, url, OpenFlags(url));
    // The error is copied before the log lines and the close, which could change the last error.
    if (!hRequest)
    {
        *pdwError = platform::base::GetLastError();
        LogInfo(pszFunction) << " dwOpenUrlError: " << static_cast<UINT>(*pdwError);
        if (*pdwError == ERROR_INTERNET_NAME_NOT_RESOLVED || *pdwError == ERROR_INTERNET_TIMEOUT)
        {
            LogError(pszFunction) << " Connection issue -> Error: " << static_cast<UINT>(*pdwError);
        }
        net::InternetCloseHandle(hSession);
        return false;
    }
    *phSession = hSession;
    *phRequest = hRequest;
    LogInfo(pszFunction) << "InternetOpenUrl connection success";
    return true;
}

bool UtilityInetWeb::OpenInetUrlHandlePxy(const std::string& url, void** phSession,
                                          void** phRequest)
{
    const char* pszFunction = "UtilityInetWeb::OpenInetUrlHandlePxy";
    const std::string proxy = GetIniProxyServer();
    // Having no proxy set is an ordinary case: false here sends SendPostMessage on to the direct
    // connection.
    if (proxy.empty())
    {
        LogInfo(pszFunction) << "No ServerName";
        return false;
    }
    const std::u16string wideProxy = platform::base::Utf8ToUtf16(proxy);
    HINTERNET hSession =
        net::InternetOpenW(u"CorvaHelper", INTERNET_OPEN_TYPE_PROXY, wideProxy.c_str(), nullptr, 0);
    if (!hSession)
    {
        LogError(pszFunction) << "InternetOpen error="
                              << static_cast<UINT>(platform::base::GetLastError());
        return false;
    }
    HINTERNET hRequest = OpenUrl(hSession, url, OpenFlags(url));
    if (!hRequest)
    {
        LogError(pszFunction) << "InternetOpenUrl retry [" << url.c_str()
                              << "] error=" << static_cast<UINT>(platform::base::GetLastError());
        net::InternetCloseHandle(hSession);
        return false;
    }
    *phSession = hSession;
    *phRequest = hRequest;
    LogInfo(pszFunction) << "InternetOpenUrl connection success";
    return true;
}

bool UtilityInetWeb::SendPostMessage(const std::string& url)
{
    const char* pszFunction = "UtilityInetWeb::SendPostMessage";
    LogInfo(pszFunction) << url.c_str();
    LogConnectedState(pszFunction);
    void* hSession = nullptr;
    void* hRequest = nullptr;
    // The direct connection is tried only when the open through the proxy fails. An answer with a
    // refused status is still an answer, so a page reported as missing through the proxy is not
    // asked for again directly.
    if (!OpenInetUrlHandlePxy(url, &hSession, &hRequest))
    {
        LogInfo(pszFunction) << "OpenUrl ... OpenInetUrlHandlePxy failed";
        // Only needed for the call; OpenInetUrlHandleDirect has logged the error already.
        unsigned long dwError = 0;
        if (!OpenInetUrlHandleDirect(url, &hSession, &hRequest, &dwError))
        {
            LogInfo(pszFunction) << "OpenUrl ... OpenInetUrlHandleDirect failed";
            return false;
        }
    }
    return QueryAndClose(hSession, hRequest, pszFunction);
}
