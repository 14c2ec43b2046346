/*
 * Converts between OLE dates and epoch milliseconds and between integers and decimal text, and
 * passes note texts through a callback the sync publishes. The date functions work on a linear day
 * count, because an OLE date before day 0 runs backwards within its day. The published callback is
 * shared and guarded by a mutex; a note conversion made while none is published leaves its target
 * as it was.
 */
#include "app/sync/contacts/ContactConventions.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace
{
constexpr double kHalfSecondInDays = 0.5 / 86400.0;
constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;

// OLE dates before 1899-12-30 keep a negative day with a positive time
// fraction; arithmetic uses the linear value.
double ToLinear(double date)
{
    if (date >= 0)
    {
        return date;
    }
    // -1.25 means 06:00 on day -1: whole is -1 and the result -0.75, so later times give larger
    // numbers. FromLinear turns -0.75 back into -1.25.
    const double whole = std::ceil(date);
    return whole - (date - whole);
}

double FromLinear(double value)
{
    if (value >= 0)
    {
        return value;
    }
    const double whole = std::floor(value);
    return whole + (whole - value);
}

std::mutex g_callbackLock;
std::unique_ptr<SyncOwnerCallback> g_callback;

void CallOwner(int code, const char16_t* input, std::u16string& target)
{
    if (!input)
    {
        return;
    }
    SyncOwnerCallback callback;
    {
        std::lock_guard guard(g_callbackLock);
        if (!g_callback || !g_callback->pfnCallback)
        {
            return;
        }
        // Copied so that the call runs without the lock: std::mutex is not recursive, and a
        // callback that publishes or asks HasSyncOwnerCallback would block on it.
        callback = *g_callback;
    }
    BSTR result = nullptr;
    callback.pfnCallback(callback.pContext, code, input, &result);
    if (result)
    {
        target.assign(result, platform::com::SysStringLen(result));
        platform::com::SysFreeString(result);
    }
}
} // namespace

DATE EpochDate()
{
    static const DATE epoch = []
    {
        SYSTEMTIME time{};
        time.wYear = 1970;
        time.wMonth = 1;
        time.wDay = 1;
        DATE date = 25569.0;
        (void)platform::base::SystemTimeToVariantTime(time, &date);
        return date;
    }();
    return epoch;
}

std::int64_t DateToEpochMilliseconds(DATE date)
{
    if (!std::isfinite(date))
    {
        return 0;
    }
    double span = ToLinear(date) - ToLinear(EpochDate());
    // Rounds to the nearest second on both sides of zero; trunc alone would turn a span of
    // 1.9999999 seconds into 1.
    span += span >= 0 ? kHalfSecondInDays : -kHalfSecondInDays;
    const double seconds = std::trunc(span * 86400.0);
    // Held before the cast, because converting a double beyond the int64 range is undefined.
    if (seconds >= static_cast<double>(kMaxSeconds))
    {
        return kMaxSeconds * 1000;
    }
    if (seconds <= -static_cast<double>(kMaxSeconds))
    {
        return -kMaxSeconds * 1000;
    }
    return static_cast<std::int64_t>(seconds) * 1000;
}

DATE EpochMillisecondsToDate(std::int64_t milliseconds)
{
    // Division truncates towards zero, so before 1970 each part is zero or negative and they still
    // add up: -1500 ms gives -1 second, the half second dropped.
    const std::int64_t days = milliseconds / kMsPerDay;
    std::int64_t rest = milliseconds - days * kMsPerDay;
    const std::int64_t hours = rest / 3'600'000;
    rest -= hours * 3'600'000;
    const std::int64_t minutes = rest / 60'000;
    rest -= minutes * 60'000;
    const std::int64_t seconds = rest / 1000;
    const double span = static_cast<double>(days) + static_cast<double>(hours) / 24.0 +
                        static_cast<double>(minutes) / 1440.0 +
                        static_cast<double>(seconds) / 86400.0;
    return FromLinear(ToLinear(EpochDate()) + span);
}

std::u16string FormatInt64(std::int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::int64_t ParseInt64(const char16_t* text)
{
    if (!text)
    {
        return 0;
    }
    while (*text == u' ' || (*text >= u'\t' && *text <= u'\r'))
    {
        ++text;
    }
    bool negative = false;
    if (*text == u'-' || *text == u'+')
    {
        negative = *text == u'-';
        ++text;
    }
    // Accumulated as a negative number, which holds the whole range.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text)
    {
        const int digit = *text - u'0';
        // Tests for overflow before it happens: with value at -922337203685477580, a digit 8 still
        // fits and gives the minimum, a 9 does not and holds there.
        if (value < (kMin + digit) / 10)
        {
            value = kMin;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative)
    {
        return value;
    }
    // The minimum has no positive counterpart, so negating it would overflow; 9223372036854775808
    // without a minus gives the maximum instead.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

void PublishSyncOwnerCallback(const SyncOwnerCallback* callback)
{
    std::lock_guard guard(g_callbackLock);
    g_callback = callback ? std::make_unique<SyncOwnerCallback>(*callback) : nullptr;
}

bool HasSyncOwnerCallback()
{
    std::lock_guard guard(g_callbackLock);
    return g_callback && g_callback->pfnCallback;
}

void RtfToPlainText(const char16_t* rtf, std::u16string& text)
{
    CallOwner(kSyncCallbackRtfToPlainText, rtf, text);
}

void PlainTextToRtf(const char16_t* text, std::u16string& rtf)
{
    CallOwner(kSyncCallbackPlainTextToRtf, text, rtf);
}
