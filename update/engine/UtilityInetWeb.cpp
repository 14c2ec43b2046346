/*
 * Runs the engine's HTTP requests through one shared call object and turns their outcome into a
 * download code or a bool. Requests start in Opened, which first asks the user's configuration
 * script, if one is named, for a proxy. The download then does its work in the request's two
 * callbacks: the headers decide whether the local file is opened at all, and the sink writes,
 * counts and reports progress. The final code is settled after Perform returns, when a code set by
 * a callback wins over what the reply says. An abort from Clear or CloseHandles acts on that same
 * call object.
 */
#include "update/engine/UtilityInetWeb.h"

#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/fs/private_places.h"
#include "platform/net/auto_proxy.h"
#include "update/engine/EngineLog.h"
#include "update/engine/EngineSettings.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Firmlift
{
// Stops a running transfer just as CloseHandles does; the progress sink stays set for the next
// download.
void UtilityInetWeb::Clear()
{
    m_call.Abort();
}

// Three bytes become four characters of six bits each: "Man" is 0x4D616E, which splits into 19,
// 22, 5 and 46 and gives "TWFu". Empty text passes the loop and both tails and gives an empty
// string.
std::string UtilityInetWeb::Base64Encode(const std::string& text)
{
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The addition stands on the left because size() is unsigned: size() - 2 would wrap for texts
    // shorter than two bytes.
    for (; i + 2 < text.size(); i += 3)
    {
        // Without the casts a byte above 127 could be sign-extended and overwrite the bits of its
        // neighbours.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // The loop leaves at most two bytes. One byte fills two characters and takes two pads: "M"
    // gives "TQ==". Two bytes fill three and take one: "Ma" gives "TWE=".
    if (i + 1 == text.size())
    {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    }
    else if (i + 2 == text.size())
    {
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// False only for the statuses listed here. Others, such as 302 or 502, count as accepted, so a
// caller that needs a success must check the range itself, as DownloadBinaryFile does.
bool UtilityInetWeb::ProcessHTTPQueryStatus(long status)
{
    const char* name = "UtilityInetWeb::ProcessHTTPQueryStatus";
    const char* refused = nullptr;
    switch (status)
    {
    case 400:
        refused = "Error HttpQueryInfo: 400 - Bad Request ";
        break;
    case 401:
        refused = "Error HttpQueryInfo: 401 - Server Authentication Required ";
        break;
    case 403:
        refused = "Error HttpQueryInfo: 403 - Forbidden";
        break;
    case 404:
        refused = "Error HttpQueryInfo: 404 - Not Found ";
        break;
    case 405:
        refused = "Error HttpQueryInfo: 405 - HTTP Method Not Allowed. ";
        break;
    case 407:
        refused = "Error HttpQueryInfo: 407 - Proxy Authentication Required ";
        break;
    case 500:
        refused = "Error HttpQueryInfo: 500 - Server Internal Error ";
        break;
    case 503:
        refused = "Error HttpQueryInfo: 503 - Server Internal Error ";
        break;
    default:
        break;
    }
    if (refused)
    {
        FWL_ERROR(name) << refused;
    }
    FWL_LOG(name) << "HttpQueryInfo=> status: " << status << " .. bRet= " << (refused ? 0 : 1);
    return refused == nullptr;
}

// On false *proxy is empty: it is cleared first, and GetProxyForUrl writes it only when it
// succeeds. A named script is tried before the auto-detect flag is looked at.
bool UtilityInetWeb::IsProxyAutoConfigUsed(const std::string& url, std::string* proxy)
{
    const char* name = "UtilityInetWeb::IsProxyAutoConfigUsed";
    proxy->clear();
    platform::net::UserProxyConfig config;
    if (!platform::net::GetUserProxyConfig(&config))
    {
        FWL_LOG(name) << "InternetQueryOption failed! " << platform::base::GetLastError();
        return false;
    }
    if (!config.autoConfigUrl.empty())
    {
        FWL_LOG(name) << config.autoConfigUrl;
        FWL_LOG(name) << "PROXY_TYPE_AUTO_PROXY_URL";
        return GetProxyForUrl(url, proxy, config.autoConfigUrl);
    }
    // Auto-detection is only logged; the result stays false, so the request keeps the system's
    // settings.
    if (config.fAutoDetect)
    {
        FWL_LOG(name) << "PROXY_TYPE_AUTO_DETECT";
    }
    return false;
}

bool UtilityInetWeb::GetProxyForUrl(const std::string& url, std::string* proxy,
                                    const std::string& scriptUrl)
{
    const char* name = "UtilityInetWeb::GetProxyForUrl";
    platform::net::AutoProxyOptions options;
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.autoConfigUrl = scriptUrl;
    std::string answer;
    if (!platform::net::GetProxyForUrl(url, options, &answer))
    {
        const DWORD error = platform::base::GetLastError();
        // The error number picks the step named in the log. Whatever is neither an invalid URL nor
        // a failed script run falls to the last text, such as 12166 and 12167 in the proxy tests.
        const char* step = error == ERROR_WINHTTP_INVALID_URL ? "InternetCrackUrl error: "
                           : error == ERROR_WINHTTP_SCRIPT_EXECUTION_ERROR
                               ? "InternetGetProxyInfo error: "
                               : "InternetInitializeAutoProxyDll error: ";
        FWL_ERROR(name) << step << error;
        return false;
    }
    // Shorter than "DIRECT": no way a transfer could take.
    if (answer.size() < 6)
    {
        // A script that returns just "PROXY", five characters, ends here, while "DIRECT" has six
        // and passes.
        FWL_ERROR(name) << "szProxy: " << answer;
        return false;
    }
    *proxy = answer;
    return true;
}

// Changes the request only when the script answered and the answer could be parsed; otherwise its
// proxy fields keep their defaults.
void UtilityInetWeb::UseAutoConfigProxy(HttpRequest& request, const char* caller)
{
    std::string answer;
    if (!IsProxyAutoConfigUsed(request.url, &answer))
    {
        return;
    }
    FWL_LOG(caller) << "Proxy server: " << answer;
    const platform::net::PacProxy way = platform::net::ParsePacAnswer(answer);
    if (way.valid)
    {
        request.proxy = way.direct ? ProxyChoice::Direct : ProxyChoice::Named;
        request.proxyAddress = way.proxy;
    }
}

HttpRequest UtilityInetWeb::Opened(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    request.userAgent = "FWL";
    // The URL has to be set by now, since the script is asked about request.url.
    UseAutoConfigProxy(request, "UtilityInetWeb::Opened");
    return request;
}

// Codes: 4 no answer, 5 no usable length, 6 refused status, 7 a local file error, 10 interrupted.
// `counter` must not be null. After a failure a partly written file stays at localPath; the next
// accepted download truncates it.
int UtilityInetWeb::DownloadBinaryFile(const std::string& url, const std::string& localPath,
                                       std::atomic<std::int64_t>* counter, int)
{
    const char* name = "UtilityInetWeb::DownloadBinaryFile";
    HttpRequest request = Opened(url);
    request.headers.push_back("Authorization: Basic " +
                              Base64Encode(GetDownloadUser() + ":" + GetDownloadPassword()));
    request.idleTimeoutMs = 60000;
    int result = 0;
    int file = -1;
    std::int64_t length = 0;
    std::int64_t received = 0;
    int highest = 0;
    std::string total;
    request.onHeaders = [&](long status, std::int64_t contentLength)
    {
        // The length is tested before the status, so a 404 without a body gives 5, not 6. It must
        // be positive because the sink divides by it and the end compares against it.
        if (contentLength <= 0)
        {
            FWL_ERROR(name) << "HttpQueryInfo dwFileLen=" << static_cast<long>(contentLength);
            result = 5;
            return false;
        }
        // Only a success is the package: a redirect left over or a refusal
        // with a body is not saved.
        if (!ProcessHTTPQueryStatus(status) || status < 200 || status > 299)
        {
            result = 6;
            return false;
        }
        // Opened only once the answer is accepted, so a refusal leaves an existing file at
        // localPath untouched.
        file = platform::fs::OpenFileForWriting(localPath, O_WRONLY | O_CREAT | O_TRUNC);
        if (file < 0)
        {
            FWL_ERROR(name) << "CreateFile [" << localPath << "] error=" << errno;
            result = 7;
            return false;
        }
        length = contentLength;
        counter->store(0);
        total = platform::base::Format("%.1f", static_cast<double>(length) / 1048576.0);
        if (m_progress)
        {
            m_progress(0, total, "0", 0);
        }
        return true;
    };
    request.sink = [&](const char* data, std::size_t size)
    {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        for (std::size_t done = 0; done < size;)
        {
            const ssize_t n = ::write(file, data + done, size - done);
            if (n <= 0)
            {
                FWL_ERROR(name) << "WriteFile [" << localPath << "] error=" << errno;
                result = 7;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        // Counted after the whole block is written, so the counter never runs ahead of the file.
        received += static_cast<std::int64_t>(size);
        counter->store(received);
        const int percent =
            static_cast<int>(static_cast<double>(received) * 100.0 / static_cast<double>(length));
        // At most one report for each whole percent: with a length of 1000, 15 bytes report 1, 19
        // bytes nothing new, 20 bytes report 2.
        if (percent > highest)
        {
            highest = percent;
            if (m_progress)
            {
                // The last argument gives the unit of the amount done: 524288 bytes go out as
                // "512" with 0 (KB), 1572864 as "1.5" with 1 (MB). The total is in MB in both
                // cases.
                if (received < 1048576)
                {
                    m_progress(
                        percent, total,
                        platform::base::Format("%.0f", static_cast<double>(received) / 1024.0), 0);
                }
                else
                {
                    m_progress(
                        percent, total,
                        platform::base::Format("%.1f", static_cast<double>(received) / 1048576.0),
                        1);
                }
            }
        }
        return true;
    };
    const HttpReply reply = m_call.Perform(request);
    // close stands before the test of result so that the descriptor is released after a failure
    // too. Its own error counts, as a late write error can surface here, but it does not replace
    // an earlier code.
    if (file >= 0 && ::close(file) != 0 && result == 0)
    {
        FWL_ERROR(name) << "CloseHandle [" << localPath << "] error=" << errno;
        result = 7;
    }
    if (result != 0)
    {
        return result;
    }
    if (reply.status == 0 && !reply.aborted)
    {
        FWL_ERROR(name) << "InternetOpenUrl [" << url << "] error=" << reply.error;
        return 4;
    }
    // No file and no code means the headers were never judged: 10 when the call was aborted, else
    // 4.
    if (file < 0)
    {
        return reply.aborted ? 10 : 4;
    }
    // A transfer that ended without an error still fails when fewer bytes came than the headers
    // announced.
    if (!reply.ok || received < length)
    {
        if (!reply.ok)
        {
            FWL_ERROR(name) << "InternetReadFile error=" << reply.error;
        }
        FWL_ERROR(name) << "Download interrupted...";
        return 10;
    }
    return 0;
}

bool UtilityInetWeb::SendPostMessage(const std::string& url)
{
    const char* name = "UtilityInetWeb::SendPostMessage";
    FWL_LOG(name) << url;
    if (url.empty())
    {
        return false;
    }
    HttpRequest request = Opened(url);
    // Only the status matters, so the transfer is stopped at the headers. That makes the stop
    // expected, and the code below looks at the status alone.
    request.onHeaders = [](long, std::int64_t) { return false; };
    const HttpReply reply = m_call.Perform(request);
    if (reply.status == 0)
    {
        FWL_ERROR(name) << "call InternetOpenUrl error: " << reply.error;
        return false;
    }
    return ProcessHTTPQueryStatus(reply.status);
}

// An empty check URL in the settings counts as no Internet, because SendPostMessage refuses it.
bool UtilityInetWeb::IsInternetAvailable()
{
    return SendPostMessage(GetInternetCheckURL());
}

// A download aborted before its headers arrive returns 10 rather than 4, which lets the caller
// tell a cancel from a server that did not answer.
void UtilityInetWeb::CloseHandles()
{
    m_call.Abort();
}
} // namespace Firmlift
