/*
 * Looks for a proxy configuration script, asks it about one URL and returns the parsed answer.
 * Network detection comes first, and the user's own setting is read after that fails. Both sources
 * fill the same options, which drive a single lookup; a failed lookup or an unusable answer is
 * logged and ends in nullopt.
 */
#include "helper/common/AutoProxy.h"

#include "lib/helperbase/UtilityLog.h"
#include "platform/base/last_error.h"

namespace net = platform::net;

std::optional<net::PacProxy> UseAutoProxy(const char* pszTag, const std::string& url)
{
    const char* pszFunction = "UtilityHttpWeb::UseAutoProxy";
    auto info = [&] { return UtilityLog::Line(UtilityLog::kLevelInfo, pszTag, pszFunction); };
    auto error = [&](const char* pszText, DWORD dwCode)
    {
        UtilityLog::Line(UtilityLog::kLevelError, pszTag, pszFunction)
            << "ERROR:" << pszText << static_cast<UINT>(dwCode);
    };
    net::AutoProxyOptions options;
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    std::string scriptUrl;
    if (net::DetectAutoProxyConfigUrl(options.dwAutoDetectFlags, &scriptUrl))
    {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.autoConfigUrl = scriptUrl;
        info() << "Found PAC URI: " << scriptUrl.c_str();
    }
    else
    {
        // The error code is read before GetUserProxyConfig runs, so the logged number belongs to
        // the detection.
        error("WinHttpDetectAutoProxyConfigUrl Error ", platform::base::GetLastError());
        // When neither source gives a script, the options keep the auto-detect flag and the lookup
        // below still runs.
        net::UserProxyConfig user;
        if (net::GetUserProxyConfig(&user) && !user.autoConfigUrl.empty())
        {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.autoConfigUrl = user.autoConfigUrl;
        }
    }
    info() << "szURL " << url.c_str();
    std::string answer;
    if (!net::GetProxyForUrl(url, options, &answer))
    {
        error("WinHttpGetProxyForUrl Error ", platform::base::GetLastError());
        return std::nullopt;
    }
    const net::PacProxy way = net::ParsePacAnswer(answer);
    if (!way.valid)
    {
        // The lookup itself succeeded here, so a fixed code is logged instead of the last error.
        error("WinHttpSetOption Error ", ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return way;
}
