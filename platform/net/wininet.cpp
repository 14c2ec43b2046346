/*
 * Implements the HTTP session, connection and request calls on shared objects that callers reach
 * through one handle table. The opening calls build an object, convert the caller's UTF-16 text to
 * UTF-8 and register the object with its parent, so a session must exist before a connection and a
 * connection before a request. A send merges the settings of all three levels into one
 * TransferSetup and starts the request's transfer, from which later reads draw. Header changes,
 * sends and reads on one request take turns on its m_callLock, while closing does not take it.
 * Failures return null or FALSE with the last error set.
 */
#include "platform/net/wininet.h"

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/net/desktop_proxy_settings.h"
#include "platform/net/internet_handles.h"

#include <algorithm>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <string>
#include <string_view>

namespace platform::net
{
namespace
{
using base::SetLastError;

// Null becomes an empty string, which lets optional arguments such as the agent or the referrer be
// null.
std::string Narrow(LPCWSTR text)
{
    return text ? base::Utf16ToUtf8(text) : std::string();
}

// A null text gives an empty view whatever the length says. Otherwise the length counts UTF-16
// units, and the view borrows the caller's buffer, so it must not outlive the call.
std::u16string_view Counted(LPCWSTR text, DWORD length)
{
    if (!text)
    {
        return {};
    }
    return length == INTERNET_TEXT_TERMINATED ? std::u16string_view(text)
                                              : std::u16string_view(text, length);
}

// Looks a handle up and checks its kind. Object and kind must be passed as a matching pair,
// because the static cast at the end relies on the kind check alone. The returned shared pointer
// keeps the object alive even if another thread closes the handle meanwhile.
template <class Object>
std::shared_ptr<Object> Find(HINTERNET handle, HandleKind kind)
{
    std::shared_ptr<CInternetHandle> object = InternetHandles().Find(handle);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->Kind() != kind)
    {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<Object>(object);
}

// Puts a finished object in the table and links it to its parent. The object has to know its own
// handle, because InternetCloseHandle removes children from the table by asking them for it.
HINTERNET Register(const std::shared_ptr<CInternetHandle>& object)
{
    const HINTERNET handle = InternetHandles().Add(object);
    object->SetHandle(handle);
    if (object->Parent())
    {
        object->Parent()->AddChild(object);
    }
    return handle;
}

// Strips spaces and tabs at both ends; text made of nothing else becomes empty.
std::string Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
    {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Splits "Name: value" lines at CR/LF; false for a line without a colon.
bool ParseHeaderLines(std::u16string_view text,
                      std::vector<std::pair<std::string, std::string>>& headers)
{
    // Parsed headers are appended to the caller's vector, and those ahead of a bad line stay in it
    // when the result is false. Callers therefore pass a scratch vector or a copy.
    const std::string narrow = base::Utf16ToUtf8(text);
    std::size_t start = 0;
    while (start < narrow.size())
    {
        std::size_t end = narrow.find_first_of("\r\n", start);
        if (end == std::string::npos)
        {
            end = narrow.size();
        }
        const std::string_view line(narrow.data() + start, end - start);
        // Stepping over one character is enough for CRLF: in "A: 1\r\nB: 2" the first line ends at
        // 4, the next pass starts at 5 and finds an empty line before the "\n", and the third
        // starts at 6 with "B: 2".
        start = end + 1;
        if (Trim(line).empty())
        {
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)).empty())
        {
            return false;
        }
        headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return true;
}

bool AddHeaders(CHttpRequest& request, std::u16string_view text, DWORD modifiers)
{
    // The whole text is parsed before the request is touched, so a malformed line anywhere leaves
    // m_headers unchanged.
    std::vector<std::pair<std::string, std::string>> parsed;
    if (!ParseHeaderLines(text, parsed))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (auto& header : parsed)
    {
        // References, not a structured binding: clang before 16 cannot
        // capture a binding in the lambda below.
        std::string& name = header.first;
        std::string& value = header.second;
        // The search runs again for each header and so sees the ones just added. With REPLACE and
        // ADD together, "X: 1\r\nx: 2" first adds X with 1, then finds it and sets it to 2.
        auto existing = std::find_if(request.m_headers.begin(), request.m_headers.end(),
                                     [&name](const auto& header)
                                     { return base::EqualsAsciiNoCase(header.first, name); });
        const bool present = existing != request.m_headers.end();
        // REPLACE with an empty value removes a header that is present, and with a value
        // overwrites it. A header that is absent is added only if ADD is set too and the value is
        // not empty; otherwise it is passed over without an error.
        if (modifiers & HTTP_ADDREQ_FLAG_REPLACE)
        {
            if (present && value.empty())
            {
                request.m_headers.erase(existing);
            }
            else if (present)
            {
                existing->second = std::move(value);
            }
            else if ((modifiers & HTTP_ADDREQ_FLAG_ADD) && !value.empty())
            {
                request.m_headers.emplace_back(std::move(name), std::move(value));
            }
            continue;
        }
        if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) && present)
        {
            SetLastError(ERROR_HTTP_HEADER_ALREADY_EXISTS);
            return false;
        }
        // Without REPLACE a header is appended even when the name exists already, so one name can
        // occur several times.
        request.m_headers.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

bool HasHeader(const std::vector<std::pair<std::string, std::string>>& headers,
               std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& header)
                       { return base::EqualsAsciiNoCase(header.first, name); });
}

std::string UrlOf(const CHttpRequest& request)
{
    const CInternetConnection& connection = request.Connection();
    const bool secure = (request.m_dwFlags & INTERNET_FLAG_SECURE) != 0;
    std::string url = secure ? "https://" : "http://";
    const bool ipv6 = connection.m_strHost.find(':') != std::string::npos;
    url += ipv6 ? "[" + connection.m_strHost + "]" : connection.m_strHost;
    url += ":" + std::to_string(connection.m_nPort);
    if (request.m_strObject.empty() || request.m_strObject.front() != '/')
    {
        url += '/';
    }
    url += request.m_strObject;
    return url;
}

// Collects what one send needs from the request, its connection and its session. The headers come
// as a parameter, not from m_headers, because HttpSendRequestW may have added some for this send
// only.
TransferSetup SetupOf(const CHttpRequest& request,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      LPVOID optional, DWORD optionalLength)
{
    const CInternetConnection& connection = request.Connection();
    const CInternetSession& session = connection.Session();
    TransferSetup setup;
    setup.url = UrlOf(request);
    setup.verb = request.m_strVerb;
    // POST and PUT count as having a body even when no bytes are given.
    setup.sendBody =
        optionalLength > 0 || request.m_strVerb == "POST" || request.m_strVerb == "PUT";
    if (optional && optionalLength > 0)
    {
        setup.body.assign(static_cast<const char*>(optional), optionalLength);
    }
    for (const auto& [name, value] : headers)
    {
        setup.headerLines.push_back(name + ": " + value);
    }
    // What WinINet would not add, curl must not add either.
    if (!request.m_acceptTypes.empty() && !HasHeader(headers, "Accept"))
    {
        std::string accept;
        for (const std::string& type : request.m_acceptTypes)
        {
            accept += (accept.empty() ? "" : ", ") + type;
        }
        setup.headerLines.push_back("Accept: " + accept);
    }
    else if (!HasHeader(headers, "Accept"))
    {
        // In libcurl's header list a name with nothing after the colon suppresses the header curl
        // would add by itself.
        setup.headerLines.push_back("Accept:");
    }
    // Left alone, curl may send "Expect: 100-continue" with a larger body and wait for the
    // server's answer before sending it.
    if (!HasHeader(headers, "Expect"))
    {
        setup.headerLines.push_back("Expect:");
    }
    // For a POST curl would otherwise declare the body as application/x-www-form-urlencoded.
    if (setup.sendBody && !HasHeader(headers, "Content-Type"))
    {
        setup.headerLines.push_back("Content-Type:");
    }
    setup.http10 = request.m_strVersion == "HTTP/1.0";
    setup.userAgent = session.m_strAgent;
    setup.referrer = request.m_strReferrer;
    setup.proxyRule = session.m_proxyRule;
    // A named list may give each scheme its own proxy, or none (direct).
    if (setup.proxyRule == ProxyRule::Named)
    {
        // From "http=cache:3128 https=secure:8443" a request with INTERNET_FLAG_SECURE takes
        // secure:8443. When nothing fits the scheme the result is empty, and the rule must change
        // to Direct so that no Named rule goes out without a proxy.
        setup.proxy = ProxyForScheme(
            session.m_strProxy, (request.m_dwFlags & INTERNET_FLAG_SECURE) != 0 ? "https" : "http");
        setup.proxyRule = setup.proxy.empty() ? ProxyRule::Direct : ProxyRule::Named;
    }
    setup.proxyBypass = session.m_strProxyBypass;
    setup.userName = connection.m_strUserName;
    setup.password = connection.m_strPassword;
    setup.followRedirects = (request.m_dwFlags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    // The time-outs are looked up at each send, so a value set between opening and sending still
    // counts.
    setup.connectTimeoutMs = request.Timeout(INTERNET_OPTION_CONNECT_TIMEOUT);
    setup.sendTimeoutMs = request.Timeout(INTERNET_OPTION_SEND_TIMEOUT);
    setup.receiveTimeoutMs = request.Timeout(INTERNET_OPTION_RECEIVE_TIMEOUT);
    return setup;
}

// WinINet's proxy lists separate entries with spaces or ";", curl's with ",".
std::string ProxyList(LPCWSTR text)
{
    // "a;b c" becomes "a,b,c". InternetOpenW uses this for the bypass list only; the proxy list
    // keeps its own form, which ProxyForScheme takes apart later.
    std::string list = Narrow(text);
    for (char& c : list)
    {
        if (c == ';' || c == ' ')
        {
            c = ',';
        }
    }
    return list;
}
} // namespace

// The object enters the handle table only after the arguments have passed, so a refused call
// leaves nothing to close. Proxy and bypass are read only for INTERNET_OPEN_TYPE_PROXY, which
// requires a non-empty proxy.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD)
{
    auto session = std::make_shared<CInternetSession>();
    session->m_strAgent = Narrow(agent);
    switch (accessType)
    {
    case INTERNET_OPEN_TYPE_PRECONFIG:
        session->m_proxyRule = ProxyRule::Preconfigured;
        break;
    case INTERNET_OPEN_TYPE_DIRECT:
        session->m_proxyRule = ProxyRule::Direct;
        break;
    case INTERNET_OPEN_TYPE_PROXY:
        if (!proxy || !*proxy)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        session->m_proxyRule = ProxyRule::Named;
        session->m_strProxy = Narrow(proxy);
        session->m_strProxyBypass = ProxyList(proxyBypass);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Register(session);
}

// Makes no network contact: it only records the server and the credentials, and the connecting
// happens in the send.
HINTERNET InternetConnectW(HINTERNET sessionHandle, LPCWSTR serverName, INTERNET_PORT port,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR)
{
    auto session = Find<CInternetSession>(sessionHandle, HandleKind::Session);
    if (!session)
    {
        return nullptr;
    }
    if (service != INTERNET_SERVICE_HTTP)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!serverName || !*serverName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::make_shared<CInternetConnection>(session);
    connection->m_strHost = Narrow(serverName);
    // Port 0 asks for the default, 443 with INTERNET_FLAG_SECURE and 80 without it; a given port
    // is kept whatever the flags say.
    connection->m_nPort = port != 0                        ? port
                          : (flags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT
                                                           : INTERNET_DEFAULT_HTTP_PORT;
    connection->m_strUserName = Narrow(userName);
    connection->m_strPassword = Narrow(password);
    return Register(connection);
}

HINTERNET HttpOpenRequestW(HINTERNET connectionHandle, LPCWSTR verb, LPCWSTR objectName,
                           LPCWSTR version, LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags,
                           DWORD_PTR)
{
    auto connection = Find<CInternetConnection>(connectionHandle, HandleKind::Connection);
    if (!connection)
    {
        return nullptr;
    }
    auto request = std::make_shared<CHttpRequest>(connection);
    request->m_strVerb = verb && *verb ? Narrow(verb) : "GET";
    request->m_strObject = objectName && *objectName ? Narrow(objectName) : "/";
    request->m_strVersion = version && *version ? Narrow(version) : "HTTP/1.1";
    request->m_strReferrer = Narrow(referrer);
    // The list must end with a null pointer, which is what stops this loop.
    for (LPCWSTR* type = acceptTypes; type && *type; ++type)
    {
        request->m_acceptTypes.push_back(Narrow(*type));
    }
    // UrlOf looks at the request's flags alone to choose https. INTERNET_FLAG_SECURE on
    // InternetConnectW affects just the default port, so a caller who wants https has to pass it
    // here as well.
    request->m_dwFlags = flags;
    return Register(request);
}

BOOL HttpAddRequestHeadersW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength,
                            DWORD modifiers)
{
    auto request = Find<CHttpRequest>(requestHandle, HandleKind::Request);
    if (!request)
    {
        return FALSE;
    }
    if (!headers)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The lock keeps m_headers from changing while a send on another thread copies it. The guard
    // is declared after the shared pointer and so is released first, while the request that owns
    // the lock still exists.
    std::lock_guard guard(request->m_callLock);
    return AddHeaders(*request, Counted(headers, headersLength), modifiers) ? TRUE : FALSE;
}

BOOL HttpSendRequestW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength,
                      LPVOID optional, DWORD optionalLength)
{
    auto request = Find<CHttpRequest>(requestHandle, HandleKind::Request);
    if (!request)
    {
        return FALSE;
    }
    std::lock_guard guard(request->m_callLock);
    // Works on a copy, so headers given to this call are gone at the next send. They are appended
    // without a check for names the request already has.
    std::vector<std::pair<std::string, std::string>> sent = request->m_headers;
    if (headers && !ParseHeaderLines(Counted(headers, headersLength), sent))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Start blocks with the lock held, so another send, read or header change on this request
    // waits until it returns.
    const DWORD error =
        request->m_transfer.Start(SetupOf(*request, sent, optional, optionalLength));
    if (error != 0)
    {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read)
{
    // A null buffer is accepted when no bytes are asked for. The count pointer is checked first
    // because it is written before the handle is looked up, which makes a bad handle report 0
    // bytes.
    if (!read || (!buffer && toRead > 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *read = 0;
    auto request = Find<CHttpRequest>(file, HandleKind::Request);
    if (!request)
    {
        return FALSE;
    }
    std::lock_guard guard(request->m_callLock);
    const DWORD error = request->m_transfer.Read(buffer, toRead, read);
    if (error != 0)
    {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL InternetSetOptionW(HINTERNET internet, DWORD option, LPVOID buffer, DWORD bufferLength)
{
    std::shared_ptr<CInternetHandle> object = InternetHandles().Find(internet);
    if (!object)
    {
        // A null handle gets a different error from one that is unknown or already closed.
        SetLastError(internet ? ERROR_INVALID_HANDLE : ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return FALSE;
    }
    if (!buffer || bufferLength < sizeof(DWORD))
    {
        SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
        return FALSE;
    }
    // Works for all three kinds of handle. Options that SetTimeout does not accept are reported as
    // invalid.
    if (!object->SetTimeout(option, *static_cast<const DWORD*>(buffer)))
    {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    return TRUE;
}

// Must not take m_callLock: a blocked send or read holds it, and closing would then wait for the
// very call it is meant to cancel. Take removes the handle from the table first, so later calls
// with it fail.
BOOL InternetCloseHandle(HINTERNET internet)
{
    std::shared_ptr<CInternetHandle> object = InternetHandles().Take(internet);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handles made from this one close with it, deepest first.
    std::vector<std::shared_ptr<CInternetHandle>> pending{object};
    while (!pending.empty())
    {
        std::shared_ptr<CInternetHandle> next = std::move(pending.back());
        pending.pop_back();
        // The children lose their handles and are queued before their parent is aborted. For a
        // session with one connection and one request, Abort runs on the session, then the
        // connection, then the request.
        for (std::shared_ptr<CInternetHandle>& child : next->Children())
        {
            InternetHandles().Take(child->Handle());
            pending.push_back(std::move(child));
        }
        next->Abort();
    }
    return TRUE;
}

HINTERNET InternetOpenUrlW(HINTERNET sessionHandle, LPCWSTR url, LPCWSTR headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR context)
{
    // Checked ahead of the URL so that a bad session handle is the error reported;
    // InternetConnectW looks the session up again.
    if (!Find<CInternetSession>(sessionHandle, HandleKind::Session))
    {
        return nullptr;
    }
    if (!url)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // With no flags curl refuses a URL that lacks a scheme. Other schemes that the linked curl
    // knows can get past this point and are turned away by the scheme check below.
    if (curl_url_set(parsed.get(), CURLUPART_URL, Narrow(url).c_str(), 0) != CURLUE_OK)
    {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    // Returns one part of the URL, or an empty string if it has none. curl allocates the text, so
    // it is copied and then released with curl_free.
    auto part = [&parsed](CURLUPart which, unsigned int partFlags = 0) -> std::string
    {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), which, &text, partFlags) != CURLUE_OK || !text)
        {
            return {};
        }
        std::string value(text);
        curl_free(text);
        return value;
    };
    const std::string scheme = part(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
    {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return nullptr;
    }
    if (scheme == "https")
    {
        // The flag travels on to both calls below, and on the request it is what makes UrlOf write
        // https.
        flags |= INTERNET_FLAG_SECURE;
    }
    const std::u16string host = base::Utf8ToUtf16(part(CURLUPART_HOST));
    const int port = std::atoi(part(CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    std::string object = part(CURLUPART_PATH);
    // curl returns the query without its question mark, so path "/a" and query "x=1" are joined to
    // "/a?x=1". The fragment is not read, as it is no part of an HTTP request.
    if (const std::string query = part(CURLUPART_QUERY); !query.empty())
    {
        object += "?" + query;
    }
    const std::u16string user = base::Utf8ToUtf16(part(CURLUPART_USER));
    const std::u16string password = base::Utf8ToUtf16(part(CURLUPART_PASSWORD));

    HINTERNET connection =
        InternetConnectW(sessionHandle, host.c_str(), static_cast<INTERNET_PORT>(port),
                         user.c_str(), password.c_str(), INTERNET_SERVICE_HTTP, flags, context);
    if (!connection)
    {
        return nullptr;
    }
    const std::u16string wideObject = base::Utf8ToUtf16(object);
    HINTERNET request = HttpOpenRequestW(connection, u"GET", wideObject.c_str(), nullptr, nullptr,
                                         nullptr, flags, context);
    // The request holds its connection; only the request's handle is given out.
    InternetHandles().Take(connection);
    // Tested only after the connection's handle has left the table, so a failed open does not
    // leave that handle behind.
    if (!request)
    {
        return nullptr;
    }
    if (!HttpSendRequestW(request, headers, headersLength, nullptr, 0))
    {
        // The send's error is saved first because closing the request may change the last error.
        const DWORD error = base::GetLastError();
        InternetCloseHandle(request);
        SetLastError(error);
        return nullptr;
    }
    return request;
}
} // namespace platform::net
