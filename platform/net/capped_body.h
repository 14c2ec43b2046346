#pragma once

// An HTTP answer's body collected through libcurl up to a limit, for
// clients whose answers are small records: a longer answer stops the
// transfer at the limit instead of growing without bound.
//
//   platform::net::CCappedBody body(64 * 1024);
//   body.Attach(curl);   // write callback and, where announced, the size
//   curl_easy_perform(curl);
//   if (body.Overflowed()) ...  // not the service's answer

#include "platform/base/export.h"

#include <cstddef>
#include <curl/curl.h>
#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::net
{
class CCappedBody
{
public:
    explicit CCappedBody(std::size_t limit) : m_limit(limit) {}

    // Collects the body of this handle's transfers; a size announced above
    // the limit fails the transfer before any of it is read.
    void Attach(CURL* curl);

    const std::string& Text() const { return m_text; }
    std::string& Text() { return m_text; }
    // The answer was, or was announced as, longer than the limit.
    bool Overflowed() const { return m_bOverflowed; }
    // The result of a transfer, overflow folded in: it reads as curl's
    // CURLE_FILESIZE_EXCEEDED whichever way the limit was met.
    CURLcode Result(CURLcode code) const;

private:
    static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target);

    std::size_t m_limit;
    std::string m_text;
    bool m_bOverflowed = false;
};
} // namespace platform::net
CORVANA_PLATFORM_API_END
