// A proxy configuration script: fetched, evaluated for a URL by pacparser,
// and its answer read.

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/net/auto_proxy.h"
#include "platform/net/http_transfer.h"

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <pacparser.h>

namespace platform::net
{
namespace
{
constexpr std::size_t kLongestScript = 1024 * 1024;
constexpr DWORD kScriptTimeoutMs = 30000;

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The script's text, fetched directly; nullopt unless the server answered
// 200 with a body within the limit.
std::optional<std::string> FetchScript(const std::string& scriptUrl)
{
    TransferSetup setup;
    setup.url = scriptUrl;
    setup.verb = "GET";
    setup.proxyRule = ProxyRule::Direct;
    setup.connectTimeoutMs = kScriptTimeoutMs;
    setup.sendTimeoutMs = kScriptTimeoutMs;
    setup.receiveTimeoutMs = kScriptTimeoutMs;
    CHttpTransfer transfer;
    if (transfer.Start(setup) != 0 || transfer.ReplyLines().empty())
    {
        return std::nullopt;
    }
    const std::string& statusLine = transfer.ReplyLines().front();
    const std::size_t space = statusLine.find(' ');
    if (space == std::string::npos || std::atoi(statusLine.c_str() + space + 1) != 200)
    {
        return std::nullopt;
    }
    std::string script;
    char buffer[16 * 1024];
    while (true)
    {
        DWORD read = 0;
        if (transfer.Read(buffer, sizeof buffer, &read) != 0)
        {
            return std::nullopt;
        }
        if (read == 0)
        {
            return script;
        }
        script.append(buffer, read);
        if (script.size() > kLongestScript)
        {
            return std::nullopt;
        }
    }
}

// The URL as the script's call takes it: what would end its quoted
// argument (a quote, a backslash, a control character) percent-encoded.
std::string ScriptArgument(const std::string& url)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : url)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '\'' || c == '"' || c == '\\')
        {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// The host of an http or https URL, its port left out; empty when the URL
// is neither or its host has characters no host name has.
std::string HostOf(const std::string& url)
{
    const std::string lower = base::ToLowerAscii(url.substr(0, 8));
    std::size_t start = 0;
    if (lower.starts_with("http://"))
    {
        start = 7;
    }
    else if (lower.starts_with("https://"))
    {
        start = 8;
    }
    else
    {
        return {};
    }
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    authority = authority.substr(authority.rfind('@') + 1);
    std::string host;
    if (!authority.empty() && authority.front() == '[')
    {
        const std::size_t close = authority.find(']');
        host = close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    else
    {
        host = authority.substr(0, authority.find(':'));
    }
    for (const char c : host)
    {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
        if (!allowed)
        {
            return {};
        }
    }
    return host;
}

// pacparser's messages would go to the standard error; they are dropped.
int DropMessage(const char*, va_list)
{
    return 0;
}

// FindProxyForURL(url, host) of the script; the last error says why not.
std::optional<std::string> Evaluate(const std::string& script, const std::string& url,
                                    const std::string& host)
{
    // pacparser keeps one JavaScript context per process.
    static std::mutex s_engine;
    std::lock_guard guard(s_engine);
    pacparser_set_error_printer(&DropMessage);
    if (!pacparser_init())
    {
        base::SetLastError(ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT);
        return std::nullopt;
    }
    std::optional<std::string> answer;
    if (!pacparser_parse_pac_string(script.c_str()))
    {
        base::SetLastError(ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT);
    }
    else if (const char* text = pacparser_find_proxy(ScriptArgument(url).c_str(), host.c_str()))
    {
        answer = text;
    }
    else
    {
        base::SetLastError(ERROR_WINHTTP_SCRIPT_EXECUTION_ERROR);
    }
    pacparser_cleanup();
    return answer;
}
} // namespace

bool GetProxyForUrl(const std::string& url, const AutoProxyOptions& options, std::string* answer)
{
    answer->clear();
    const std::string host = HostOf(url);
    if (host.empty())
    {
        base::SetLastError(ERROR_WINHTTP_INVALID_URL);
        return false;
    }
    std::string scriptUrl;
    if (options.dwFlags & WINHTTP_AUTOPROXY_CONFIG_URL)
    {
        scriptUrl = options.autoConfigUrl;
    }
    else if (!(options.dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT) ||
             !DetectAutoProxyConfigUrl(options.dwAutoDetectFlags, &scriptUrl))
    {
        base::SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return false;
    }
    const std::optional<std::string> script =
        HostOf(scriptUrl).empty() ? std::nullopt : FetchScript(scriptUrl);
    if (!script)
    {
        base::SetLastError(ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT);
        return false;
    }
    const std::optional<std::string> found = Evaluate(*script, url, host);
    if (!found)
    {
        return false;
    }
    *answer = *found;
    return true;
}

PacProxy ParsePacAnswer(const std::string& answer)
{
    std::size_t at = 0;
    while (at <= answer.size())
    {
        const std::size_t end = answer.find(';', at);
        const std::string entry =
            Trim(answer.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? answer.size() + 1 : end + 1;
        const std::size_t space = entry.find_first_of(" \t");
        const std::string keyword = base::ToUpperAscii(entry.substr(0, space));
        const std::string host =
            space == std::string::npos ? std::string() : Trim(entry.substr(space));
        PacProxy choice;
        choice.valid = true;
        if (keyword == "DIRECT")
        {
            choice.direct = true;
            return choice;
        }
        if (host.empty())
        {
            continue;
        }
        static const std::pair<const char*, const char*> kSchemes[] = {
            {"PROXY", "http://"},   {"HTTP", "http://"},     {"HTTPS", "https://"},
            {"SOCKS", "socks4://"}, {"SOCKS4", "socks4://"}, {"SOCKS5", "socks5://"},
        };
        for (const auto& [name, scheme] : kSchemes)
        {
            if (keyword == name)
            {
                choice.proxy = scheme + host;
                return choice;
            }
        }
    }
    return PacProxy{};
}
} // namespace platform::net
