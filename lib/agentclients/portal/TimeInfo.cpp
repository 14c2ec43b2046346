/*
 * Sends the PC's clock and time zone to the phone by opening one URL, and repeats that until a try
 * succeeds or the allowance is used up. SendInitInfo checks its arguments, then runs the loop;
 * each try gets a fresh TimeInfoUrl and goes through TryOnce, which opens and closes its own
 * WinINet handles, so no state passes between tries. Failures are told through the debug output,
 * and the caller sees just 1 or 0.
 */
#include "lib/agentclients/portal/TimeInfo.h"

#include "lib/agentclients/portal/PortalTransport.h"
#include "lib/agentclients/portal/TextEncoding.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/base/time_zone.h"
#include "platform/logging/export_guard.h"
#include "platform/net/wininet.h"

#include <thread>

namespace Pixpost
{
namespace
{
using platform::base::Format;
using platform::base::OutputDebugStringA;

// Statuses outside this list count as success, so a 504 ends the loop with a result of 1.
constexpr DWORD kRefusedStatuses[] = {400, 401, 403, 404, 405, 407, 500};

bool TryOnce(const std::u16string& url)
{
    platform::base::OutputDebugStringW((url + u"\n").c_str());
    DWORD flags = 0;
    // A failed check is only logged; the request below decides the outcome of the try.
    if (!platform::net::InternetGetConnectedState(&flags, 0))
    {
        OutputDebugStringA(Format("Connected state has something wrong. LastError = %d\n",
                                  platform::base::GetLastError())
                               .c_str());
    }
    HINTERNET session = platform::net::InternetOpenW(
        u"Test Connection", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session)
    {
        OutputDebugStringA(
            Format("call InternetOpen error:  LastError = %d\n", platform::base::GetLastError())
                .c_str());
        return false;
    }
    // There is no URL cache to clear: every request goes to the phone.
    HINTERNET request =
        platform::net::InternetOpenUrlW(session, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
    bool succeeded = false;
    if (!request)
    {
        OutputDebugStringA(
            Format("\"call InternetOpenUrl error: \" %u\n", platform::base::GetLastError())
                .c_str());
    }
    else
    {
        DWORD status = 0;
        DWORD size = sizeof status;
        succeeded =
            platform::net::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                          &status, &size, nullptr) != FALSE;
        for (DWORD refused : kRefusedStatuses)
        {
            succeeded = succeeded && status != refused;
        }
        OutputDebugStringA(succeeded ? "HttpQueryInfo: OK \n"
                                     : Format("Error HttpQueryInfo: %u\n", status).c_str());
        platform::net::InternetCloseHandle(request);
    }
    platform::net::InternetCloseHandle(session);
    return succeeded;
}
} // namespace

std::u16string TimeInfoUrl(const std::u16string& address)
{
    // Numbers are written without leading zeros: 9 March 2024, 08:05:07 gives utc=2024-3-9T8-5-7.
    // The field holds local time despite its name; tz names the zone it belongs to.
    const SYSTEMTIME now = platform::base::GetLocalTime();
    std::string zone;
    // The zone's name has spaces: it travels percent-encoded.
    UrlEncodeText(platform::base::GetTimeZoneStandardName(), zone);
    return u"http://" + address + Format(u":%d", static_cast<int>(PortalPort())) +
           u"/device/corvaconnect?c=5&" +
           Format(u"utc=%d-%d-%dT%d-%d-%d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond) +
           u"&tz=" + platform::base::Utf8ToUtf16(zone);
}

std::int32_t SendInitInfo(const WCHAR* address, std::int32_t attempts, std::int32_t retries,
                          const PixpostTryPauses& pauses)
{
    if (!address || !*address)
    {
        OutputDebugStringA("IP address is empty");
        return 0;
    }
    if (attempts < 0 || retries < 0)
    {
        OutputDebugStringA(Format("Refused: %d attempts, %d retries\n", attempts, retries).c_str());
        return 0;
    }
    // The retries are one budget for the whole call, not for each attempt. With attempts 2 and
    // retries 1, the first attempt fails and uses the retry, the second gets none: three requests
    // in all. With attempts 0 nothing is sent and the result is 0.
    std::int32_t extraTries = 0;
    for (std::int32_t attempt = 1; attempt <= attempts; ++attempt)
    {
        bool succeeded = TryOnce(TimeInfoUrl(address));
        while (!succeeded && extraTries < retries)
        {
            std::this_thread::sleep_for(pauses.retry);
            ++extraTries;
            succeeded = TryOnce(TimeInfoUrl(address));
        }
        if (succeeded)
        {
            return 1;
        }
        std::this_thread::sleep_for(pauses.attempt);
    }
    return 0;
}
} // namespace Pixpost

std::int32_t Pixpost_SendInitInfoToDevice(const WCHAR* address, std::int32_t attempts,
                                          std::int32_t retries)
{
    // With the default pauses the calling thread sleeps 2 s before each retry and 10 s after each
    // failed attempt.
    return platform::logging::GuardExport(
        "Pixpost_SendInitInfoToDevice", std::int32_t{0},
        [&]
        { return Pixpost::SendInitInfo(address, attempts, retries, Pixpost::PixpostTryPauses{}); });
}
