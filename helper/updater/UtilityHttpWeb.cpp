/*
 * Downloads a file over HTTP, trying several ways to the server in turn. DownloadBinaryFile checks
 * the address, lets StartTransfer find the first way whose request opens, judges the status, and
 * then reads the body from that same request into a hidden file beside the target. Each way is an
 * Attempt that owns its handles, so the one returned must live until the body has been read. The
 * target is replaced by a rename only after length, writing and closing have proved good.
 */
#include "helper/updater/UtilityHttpWeb.h"

#include "helper/common/AutoProxy.h"
#include "helper/common/HttpStatusLog.h"
#include "helper/updater/UpdaterLog.h"
#include "helper/updater/UpdaterSettings.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/fs/private_places.h"
#include "platform/msg/queue.h"
#include "platform/net/wininet.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <system_error>

namespace
{
namespace net = platform::net;

constexpr DWORD kConnectTimeoutMs = 30000;
constexpr DWORD kStallTimeoutMs = 60000;

// A session and the request of one way; both closed with the object.
class Attempt
{
public:
    // Opens the session and sends the request at once; callers look at Request() to see whether it
    // worked. Error() alone does not tell, since it is 0 after success and also when no session
    // could be opened.
    Attempt(const std::string& url, DWORD accessType, const std::string& proxy)
    {
        const std::u16string proxyText = platform::base::Utf8ToUtf16(proxy);
        m_session = net::InternetOpenW(u"CorvaHelper", accessType,
                                       proxy.empty() ? nullptr : proxyText.c_str(), nullptr, 0);
        if (!m_session)
        {
            return;
        }
        // Set on the session before the address is opened, so that the request made from it
        // already runs under these limits.
        DWORD connect = kConnectTimeoutMs;
        DWORD stall = kStallTimeoutMs;
        net::InternetSetOptionW(m_session, INTERNET_OPTION_CONNECT_TIMEOUT, &connect,
                                sizeof connect);
        net::InternetSetOptionW(m_session, INTERNET_OPTION_SEND_TIMEOUT, &stall, sizeof stall);
        net::InternetSetOptionW(m_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
        const std::u16string urlText = platform::base::Utf8ToUtf16(url);
        m_request = net::InternetOpenUrlW(m_session, urlText.c_str(), nullptr, 0,
                                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
        // Read straight after the failed call, because a later call may overwrite the thread's
        // last error.
        m_error = m_request ? 0 : platform::base::GetLastError();
    }
    ~Attempt()
    {
        // The request was made from the session, so it is closed first.
        if (m_request)
        {
            net::InternetCloseHandle(m_request);
        }
        if (m_session)
        {
            net::InternetCloseHandle(m_session);
        }
    }
    // A copy would close the same two handles a second time.
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    HINTERNET Request() const { return m_request; }
    DWORD Error() const { return m_error; }

private:
    HINTERNET m_session = nullptr;
    HINTERNET m_request = nullptr;
    DWORD m_error = 0;
};

// The user's manual proxy (the desktop's, else the proxy variables'),
// named without its exceptions, else the one of the settings file, else
// the one a configuration script names; null when there is none of them.
std::unique_ptr<Attempt> ManualOrAutoProxy(const std::string& url, const std::string& settingsProxy)
{
    const char* pszFunction = "UtilityHttpWeb::WinHttpOpenConnectionWrapper";
    platform::net::UserProxyConfig user;
    if (platform::net::GetUserProxyConfig(&user) && !user.proxy.empty())
    {
        // Returned untested: if this proxy fails, neither the settings file nor the script is
        // asked, and the caller finds the request null.
        return std::make_unique<Attempt>(url, INTERNET_OPEN_TYPE_PROXY, user.proxy);
    }
    LogInfo("UtilityHttpWeb::WinHttpOpenConnection")
        << "User proxy server: " << settingsProxy.c_str();
    if (!settingsProxy.empty())
    {
        // StartTransfer has tried this proxy once already, before the direct way; this is its
        // second try. With a proxy in the settings the configuration script is not reached.
        return std::make_unique<Attempt>(url, INTERNET_OPEN_TYPE_PROXY, settingsProxy);
    }
    LogError("UtilityHttpWeb::WinHttpOpenConnection") << "User proxy server name is NULL";
    LogInfo(pszFunction) << "Try using the Auto proxy script";
    const std::optional<platform::net::PacProxy> way = UseAutoProxy(kUpdaterTag, url);
    if (!way)
    {
        return nullptr;
    }
    // The script may also answer that no proxy is needed for this address, which leads to another
    // direct request.
    auto attempt = way->direct
                       ? std::make_unique<Attempt>(url, INTERNET_OPEN_TYPE_DIRECT, std::string())
                       : std::make_unique<Attempt>(url, INTERNET_OPEN_TYPE_PROXY, way->proxy);
    if (!attempt->Request())
    {
        LogError(pszFunction) << "WinHttpSendRequest in UseAutoProxy Error "
                              << static_cast<UINT>(attempt->Error());
    }
    return attempt;
}

// Tries the ways in order until one yields a reply.
std::unique_ptr<Attempt> StartTransfer(const std::string& url)
{
    // The order is the proxy of the settings file, then the direct way, then whatever
    // ManualOrAutoProxy finds. A way counts as soon as its request opens; the status is judged
    // later by the caller, so a refused status does not lead on to the next way.
    const char* pszFunction = "UtilityHttpWeb::DownloadBinaryFile";
    const std::string proxy = GetProxyServer();
    if (proxy.empty())
    {
        LogError(pszFunction) << "User proxy server name not available";
    }
    else
    {
        auto attempt = std::make_unique<Attempt>(url, INTERNET_OPEN_TYPE_PROXY, proxy);
        if (attempt->Request())
        {
            LogInfo(pszFunction) << " Initial Pxy SUCCESS";
            return attempt;
        }
        LogError(pszFunction) << " WinHttpSendRequest Initial Pxy FAILED "
                              << static_cast<UINT>(attempt->Error());
    }
    auto attempt = std::make_unique<Attempt>(url, INTERNET_OPEN_TYPE_DIRECT, std::string());
    if (attempt->Request())
    {
        return attempt;
    }
    LogInfo(pszFunction) << "Going to Try using the manual proxy ...WinHttpSendRequest error: "
                         << static_cast<UINT>(attempt->Error());
    // The new attempt is complete before the assignment closes the failed direct one. Its error
    // had to be logged above, as it is gone after this line.
    attempt = ManualOrAutoProxy(url, proxy);
    if (attempt && attempt->Request())
    {
        return attempt;
    }
    LogError(pszFunction) << " WinHttpSendRequest Re-TRY FAILED "
                          << static_cast<UINT>(attempt ? attempt->Error() : 0);
    return nullptr;
}

// A numeric header; nullopt when the reply has none.
std::optional<DWORD> QueryNumber(HINTERNET request, DWORD level)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!net::HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
    {
        return std::nullopt;
    }
    return value;
}
} // namespace

bool UtilityHttpWeb::CrackUrlUtil(const std::string& url, std::string& host, std::string& path)
{
    std::size_t start = 0;
    if (url.starts_with("http://"))
    {
        start = 7;
    }
    else if (url.starts_with("https://"))
    {
        start = 8;
    }
    else
    {
        LogInfo("UtilityHttpWeb::CrackUrlUtil") << "Error in WinHttpCrackUrl:" << url.c_str();
        return false;
    }
    const std::size_t slash = url.find_first_of("/?", start);
    host = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    if (path.starts_with("?"))
    {
        path.insert(0, "/");
    }
    LogInfo("UtilityHttpWeb::CrackUrlUtil") << " hostName is: " << host.c_str();
    LogInfo("UtilityHttpWeb::CrackUrlUtil") << " urlPath is: " << path.c_str();
    return true;
}

bool UtilityHttpWeb::ProcessHTTPQueryStatus(unsigned long status)
{
    return LogHttpStatus(kUpdaterTag, "UtilityHttpWeb::ProcessHTTPQueryStatus",
                         "WinHttpQueryHeaders", status);
}

// Returns 1 when the whole file is in place and 0 otherwise; on 0 the target is left as it was.
// The call blocks until the transfer ends. With a window given, the percent is posted to it as
// wParam of the message.
int UtilityHttpWeb::DownloadBinaryFile(const std::string& url, const std::filesystem::path& file,
                                       HWND hwnd, UINT message)
{
    const char* pszFunction = "UtilityHttpWeb::DownloadBinaryFile";
    UtilityLog::Scope scope(TRUE, kUpdaterTag, pszFunction);
    std::string host;
    std::string path;
    // The split serves only as a check here, since the transfer uses the full address. A target
    // that ends in a slash has no file name and is refused too.
    if (!CrackUrlUtil(url, host, path) || file.filename().empty())
    {
        LogError(pszFunction) << "cannot download " << url.c_str() << " to "
                              << file.string().c_str();
        return 0;
    }
    const std::unique_ptr<Attempt> attempt = StartTransfer(url);
    if (!attempt)
    {
        return 0;
    }
    // A reply may come without a length. The download still works then, but posts no progress and
    // cannot notice a body that is cut short.
    const std::optional<DWORD> length = QueryNumber(attempt->Request(), HTTP_QUERY_CONTENT_LENGTH);
    const unsigned long status =
        QueryNumber(attempt->Request(), HTTP_QUERY_STATUS_CODE).value_or(0);
    LogInfo(pszFunction) << "WinHttpReceiveResponse SUCCESSFULL ";
    LogInfo(pszFunction) << "dwFileLen=" << static_cast<ULONGLONG>(length.value_or(0));
    LogInfo(pszFunction) << "status=" << static_cast<ULONGLONG>(status);
    if (!ProcessHTTPQueryStatus(status))
    {
        return 0;
    }
    // The body goes beside the target first: the target changes only once
    // the whole body is in.
    const std::filesystem::path partial =
        file.parent_path() / ("." + file.filename().string() + ".part");
    std::FILE* out = platform::fs::OpenStreamForWriting(partial, O_WRONLY | O_CREAT | O_TRUNC);
    if (!out)
    {
        LogError(pszFunction) << "CreateFile [" << file.string().c_str()
                              << "] error=" << static_cast<INT>(errno);
        return 0;
    }
    // Held while it is written: a sweep of broken-off downloads leaves it.
    static_cast<void>(flock(fileno(out), LOCK_EX | LOCK_NB));
    LogInfo(pszFunction) << "SUCCESS CreateFile [" << file.string().c_str() << "]";
    unsigned long long total = 0;
    unsigned int lastPercent = 0;
    bool bComplete = false;
    bool bWriteFailed = false;
    while (true)
    {
        char buffer[16 * 1024];
        DWORD read = 0;
        if (!net::InternetReadFile(attempt->Request(), buffer, sizeof buffer, &read))
        {
            const DWORD error = platform::base::GetLastError();
            LogError(pszFunction) << "the transfer broke off after "
                                  << static_cast<ULONGLONG>(total) << " bytes, error "
                                  << static_cast<UINT>(error);
            break;
        }
        if (read == 0)
        {
            // A successful read of 0 bytes is the end of the body. It counts as complete when no
            // length was announced or when exactly that many bytes came; one byte more or less
            // fails the download.
            bComplete = !length || total == *length;
            if (!bComplete)
            {
                LogError(pszFunction) << "the body ended after " << static_cast<ULONGLONG>(total)
                                      << " of " << static_cast<ULONGLONG>(*length) << " bytes";
            }
            break;
        }
        if (std::fwrite(buffer, 1, read, out) != read)
        {
            bWriteFailed = true;
            LogError(pszFunction) << "writing " << file.string().c_str() << " failed";
            break;
        }
        total += read;
        // A length of 0 would be a division by zero in the percent.
        if (length && *length > 0)
        {
            const auto percent =
                static_cast<unsigned int>(std::min<unsigned long long>(100, total * 100 / *length));
            // Posts only when the whole percent has grown, so at most 100 messages reach the
            // window however many reads there are. With 200000 bytes announced and 16384 read,
            // 1638400 / 200000 gives 8; at 32768 bytes it is 16.
            if (percent > lastPercent)
            {
                lastPercent = percent;
                if (hwnd)
                {
                    platform::msg::PostMessageW(hwnd, message, percent, 0);
                }
            }
        }
    }
    // Closing writes out what is still buffered, so a full disk may show only here; the result
    // therefore counts as much as that of fwrite. It also gives up the lock.
    const bool bClosed = std::fclose(out) == 0;
    std::error_code ec;
    if (!bComplete || bWriteFailed || !bClosed)
    {
        std::filesystem::remove(partial, ec);
        return 0;
    }
    // Replaces an existing target in one step, so a reader finds either the old file or the
    // complete new one.
    std::filesystem::rename(partial, file, ec);
    if (ec)
    {
        LogError(pszFunction) << "cannot put " << file.string().c_str() << " in place";
        std::filesystem::remove(partial, ec);
        return 0;
    }
    return 1;
}
