/*
 * Sends a GET request and judges it by the status code; the response body is not read.
 * SendHTTPRequestGET cuts the URL into host, port and path, has OpenAndSend find a route that
 * carries the request, then queries the status on the handles of the attempt that went out. Each
 * route gets a fresh set of handles, because the proxy is fixed when the session is opened. No
 * state is kept between calls.
 */
#include "helper/service/UtilityHttpWeb.h"

#include "helper/common/AutoProxy.h"
#include "helper/common/HttpStatusLog.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/ServiceSettings.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/net/wininet.h"

#include <cstdlib>
#include <optional>
#include <utility>

namespace net = platform::net;

namespace
{
constexpr DWORD kConnectTimeoutMs = 60000;
constexpr DWORD kTransferTimeoutMs = 30000;

// The three handles of one attempt, closed together.
struct Attempt
{
    HINTERNET hSession = nullptr;
    HINTERNET hConnect = nullptr;
    HINTERNET hRequest = nullptr;

    Attempt() = default;
    // A copy would close the same handles a second time; an attempt changes hands by moving the
    // unique_ptr that holds it.
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
    ~Attempt()
    {
        // Children close before the parents they were opened from. Handles that Open never reached
        // are still null and skipped, so a half-opened attempt cleans up the same way.
        for (HINTERNET handle : {hRequest, hConnect, hSession})
        {
            if (handle)
            {
                net::InternetCloseHandle(handle);
            }
        }
    }
};

UINT LastError()
{
    return static_cast<UINT>(platform::base::GetLastError());
}

// Opens session, connection and request, each from the one before, and sends nothing. On failure
// the handles opened so far stay in attempt for its destructor. An empty proxy selects a direct
// session.
bool Open(Attempt& attempt, const std::string& host, unsigned short port, const std::string& path,
          const std::string& proxy)
{
    const char* pszFunction = "UtilityHttpWeb::WinHttpOpenConnection";
    const std::u16string agent = u"CorvaHelper";
    const std::u16string proxyText = platform::base::Utf8ToUtf16(proxy);
    attempt.hSession = net::InternetOpenW(
        agent.c_str(), proxy.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
        proxy.empty() ? nullptr : proxyText.c_str(), nullptr, 0);
    if (!attempt.hSession)
    {
        LogError(pszFunction) << "WinHttpOpen Error " << LastError();
        return false;
    }
    // Set before the connection and the request are opened, since WinINet handles take over their
    // parent's options when they are created.
    DWORD connect = kConnectTimeoutMs;
    DWORD transfer = kTransferTimeoutMs;
    net::InternetSetOptionW(attempt.hSession, INTERNET_OPTION_CONNECT_TIMEOUT, &connect,
                            sizeof connect);
    net::InternetSetOptionW(attempt.hSession, INTERNET_OPTION_SEND_TIMEOUT, &transfer,
                            sizeof transfer);
    net::InternetSetOptionW(attempt.hSession, INTERNET_OPTION_RECEIVE_TIMEOUT, &transfer,
                            sizeof transfer);
    const std::u16string hostText = platform::base::Utf8ToUtf16(host);
    attempt.hConnect = net::InternetConnectW(attempt.hSession, hostText.c_str(), port, nullptr,
                                             nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!attempt.hConnect)
    {
        LogError(pszFunction) << "WinHttpConnect Error " << LastError();
        return false;
    }
    const std::u16string pathText = platform::base::Utf8ToUtf16(path);
    // Without the reload flag WinINet could answer a repeated GET from its cache, and the server
    // would not see it.
    attempt.hRequest = net::HttpOpenRequestW(attempt.hConnect, u"GET", pathText.c_str(), nullptr,
                                             nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
    if (!attempt.hRequest)
    {
        LogError(pszFunction) << "WinHttpOpenRequest Error " << LastError();
        return false;
    }
    return true;
}

// True means the exchange took place, not that the status was good: a 404 on the direct attempt
// still counts as sent, so no proxy is tried.
bool Send(Attempt& attempt)
{
    return net::HttpSendRequestW(attempt.hRequest, nullptr, 0, nullptr, 0) != FALSE;
}

// The direct attempt, then the user's or the service's proxy, else the one
// a configuration script names; the attempt that was sent is left in *sent.
bool OpenAndSend(const std::string& url, const std::string& host, unsigned short port,
                 const std::string& path, std::unique_ptr<Attempt>* sent)
{
    const char* pszFunction = "UtilityHttpWeb::WinHttpOpenConnectionWrapper";
    UtilityLog::Scope scope(1, kServiceTag, pszFunction);
    auto attempt = std::make_unique<Attempt>();
    LogInfo("UtilityHttpWeb::WinHttpOpenConnection") << "Direct connection";
    // Only a failed send leads on to the proxies; a failure to open the handles ends the call
    // here.
    if (!Open(*attempt, host, port, path, ""))
    {
        LogInfo(pszFunction) << " WinHttpOpenConnection FAILED";
        return false;
    }
    LogInfo(pszFunction) << " WinHttpOpenConnection passed";
    if (Send(*attempt))
    {
        *sent = std::move(attempt);
        return true;
    }
    LogInfo(pszFunction) << "Going to Try using the manual proxy ...WinHttpSendRequest error: "
                         << LastError();
    LogInfo("UtilityHttpWeb::WinHttpOpenConnection") << "Proxy connection";
    // One proxy is chosen, not a list to work through: when the user's proxy is set and fails,
    // neither the service's proxy nor the script is consulted.
    std::string proxy = UtilityHttpWeb::GetUserIEProxyConfig();
    if (proxy.empty())
    {
        proxy = GetProxyServer();
        LogInfo("UtilityHttpWeb::WinHttpOpenConnection") << "User proxy server: " << proxy.c_str();
    }
    const char* pszFailedSend = "WinHttpSendRequest Error ";
    if (proxy.empty())
    {
        LogError("UtilityHttpWeb::WinHttpOpenConnection") << "User proxy server name is NULL";
        LogInfo(pszFunction) << "Try using the Auto proxy script";
        const std::optional<platform::net::PacProxy> way = UseAutoProxy(kServiceTag, url);
        if (!way)
        {
            return false;
        }
        // The script may answer that no proxy is needed; the empty string then makes Open build a
        // direct session, so the direct route is tried once more.
        proxy = way->direct ? "" : way->proxy;
        pszFailedSend = "WinHttpSendRequest in UseAutoProxy Error ";
    }
    // The assignment destroys the first attempt and so closes its handles before the next session
    // is opened.
    attempt = std::make_unique<Attempt>();
    if (!Open(*attempt, host, port, path, proxy))
    {
        return false;
    }
    if (!Send(*attempt))
    {
        LogError(pszFunction) << pszFailedSend << LastError();
        return false;
    }
    *sent = std::move(attempt);
    return true;
}
} // namespace

bool UtilityHttpWeb::CrackUrlUtil(const std::string& url, std::string* host, unsigned short* port,
                                  std::string* path)
{
    const char* pszFunction = "UtilityHttpWeb::CrackUrlUtil";
    host->clear();
    path->clear();
    *port = 0;
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
    {
        LogInfo(pszFunction) << "Error in WinHttpCrackUrl:"
                             << static_cast<UINT>(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::size_t start = scheme.size();
    const std::size_t slash = url.find('/', start);
    std::string authority =
        url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    *path = slash == std::string::npos ? "/" : url.substr(slash);
    const std::size_t colon = authority.rfind(':');
    unsigned long value = 80;
    if (colon != std::string::npos)
    {
        char* end = nullptr;
        value = std::strtoul(authority.c_str() + colon + 1, &end, 10);
        // Refuses "phone:" (no digits), "phone:80x" (parsing stops at the x), zero, and numbers
        // above 65535, which the cast below would wrap: 65616 would become port 80.
        if (colon + 1 == authority.size() || *end || value == 0 || value > 65535)
        {
            // The path was already filled in above; host and port are still in their cleared
            // state.
            path->clear();
            LogInfo(pszFunction) << "Error in WinHttpCrackUrl:"
                                 << static_cast<UINT>(ERROR_INVALID_PARAMETER);
            return false;
        }
        authority.resize(colon);
    }
    *host = authority;
    *port = static_cast<unsigned short>(value);
    LogInfo(pszFunction) << " hostName is: " << host->c_str() << ":" << static_cast<UINT>(*port);
    LogInfo(pszFunction) << " urlPath is: " << path->c_str();
    return !host->empty();
}

// A failed lookup and an unset proxy both give an empty string, which OpenAndSend takes as its cue
// to ask for the service's proxy.
std::string UtilityHttpWeb::GetUserIEProxyConfig()
{
    platform::net::UserProxyConfig config;
    return platform::net::GetUserProxyConfig(&config) ? config.proxy : std::string();
}

bool UtilityHttpWeb::ProcessHTTPQueryStatus(unsigned long status)
{
    return LogHttpStatus(kServiceTag, "UtilityHttpWeb::ProcessHTTPQueryStatus",
                         "WinHttpQueryHeaders", status);
}

bool UtilityHttpWeb::SendHTTPRequestGET(const std::string& url)
{
    const char* pszFunction = "UtilityHttpWeb::SendHTTPRequestGET";
    UtilityLog::Scope scope(1, kServiceTag, pszFunction);
    std::string host;
    std::string path;
    unsigned short port = 0;
    if (!CrackUrlUtil(url, &host, &port, &path))
    {
        return false;
    }
    std::unique_ptr<Attempt> sent;
    if (!OpenAndSend(url, host, port, path, &sent))
    {
        return false;
    }
    DWORD status = 0;
    DWORD length = sizeof status;
    // The number flag delivers the status as a DWORD instead of text, hence the buffer's type and
    // size.
    if (!net::HttpQueryInfoW(sent->hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                             &status, &length, nullptr))
    {
        LogError(pszFunction) << "WinHttpQueryHeaders Error " << LastError();
        return false;
    }
    if (status == 200)
    {
        return true;
    }
    LogError(pszFunction) << "WinHttpQueryHeaders returned " << static_cast<UINT>(status);
    return ProcessHTTPQueryStatus(status);
}

std::string PhoneServerUrl(const std::string& address, const std::string& pathAndQuery)
{
    std::string port = "8080";
    // An empty variable counts as unset. The text is not checked here; CrackUrlUtil refuses a port
    // that is no number when the URL is used.
    if (const char* value = std::getenv("CORVANA_PORTAL_PORT"); value && *value)
    {
        port = value;
    }
    return "http://" + address + ":" + port + pathAndQuery;
}
