#pragma once

// One HTTP exchange driven through libcurl's multi interface on the calling
// thread: Start sends the request and returns once the final reply's status
// and headers are in (informational replies and followed redirects are
// passed over); Read then streams the body. Abort may be called from any
// thread and makes a blocked Start or Read return
// ERROR_INTERNET_OPERATION_CANCELLED at once.
//
// Guarantees: the bytes of the header block that went out are kept as curl
// reported them (its debug callback), so callers can show exactly what was
// sent. A time-out is a period without progress: while connecting curl's
// connect time-out, while the request goes out the send time-out, while the
// reply is awaited or read the receive time-out (0 means none).
// Not thread-safe apart from Abort: one caller at a time.
// Cost: at most kMaxBuffered bytes of unread body are held; past that the
// transfer pauses until the reader takes them.

#include "platform/base/wintypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <curl/curl.h>
#include <functional>
#include <string>
#include <vector>

namespace platform::net
{
enum class ProxyRule
{
    Preconfigured, // the user's settings (the proxy environment variables)
    Direct,
    Named,
};

struct TransferSetup
{
    std::string url;
    std::string verb;
    // "Name: value" lines, and "Name:" lines that keep curl from adding one.
    std::vector<std::string> headerLines;
    bool sendBody = false;
    std::string body;
    bool http10 = false;
    std::string userAgent;
    std::string referrer;
    ProxyRule proxyRule = ProxyRule::Preconfigured;
    std::string proxy;
    std::string proxyBypass;
    std::string userName;
    std::string password;
    bool followRedirects = true;
    DWORD connectTimeoutMs = 0;
    DWORD sendTimeoutMs = 0;
    DWORD receiveTimeoutMs = 0;
};

class CHttpTransfer
{
public:
    static constexpr std::size_t kMaxBuffered = 256 * 1024;

    CHttpTransfer();
    ~CHttpTransfer();
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // 0 once the reply's headers are in, else the WinINet error. A second
    // Start sends the request again from the beginning.
    DWORD Start(const TransferSetup& setup);
    // 0 with *read bytes (0 at the end of the body), else the WinINet error.
    DWORD Read(void* buffer, DWORD size, DWORD* read);
    void Abort();

    bool Started() const { return m_easy != nullptr; }
    // The last header block sent, CRLFs and the closing empty line included.
    const std::string& SentHeaders() const { return m_sentHeaders; }
    // The final reply's status line and header lines, without line ends.
    const std::vector<std::string>& ReplyLines() const { return m_replyLines; }

private:
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
    static int OnDebug(CURL* easy, curl_infotype type, char* data, std::size_t size, void* self);
    static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloadNow,
                          curl_off_t uploadTotal, curl_off_t uploadNow);

    DWORD Configure(const TransferSetup& setup);
    void Reset();
    // Drives the transfer until `enough` holds, the transfer ended, it was
    // aborted or it stalled; 0 or the error.
    DWORD Pump(const std::function<bool()>& enough);
    bool Stalled();
    std::size_t Pending() const { return m_body.size() - m_bodyOffset; }

    using Clock = std::chrono::steady_clock;

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    std::string m_requestBody;
    std::atomic<bool> m_aborted{false};

    std::string m_sentHeaders;
    bool m_sentHeadersClosed = false;
    std::vector<std::string> m_replyLines;
    bool m_followRedirects = true;
    bool m_headersIn = false;

    std::string m_body;
    std::size_t m_bodyOffset = 0;
    bool m_paused = false;
    bool m_done = false;
    DWORD m_error = 0;

    bool m_connected = false;
    bool m_requestSent = false;
    curl_off_t m_uploaded = -1;
    DWORD m_sendTimeoutMs = 0;
    DWORD m_receiveTimeoutMs = 0;
    Clock::time_point m_lastProgress;
};
} // namespace platform::net
