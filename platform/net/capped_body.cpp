/*
 * Gathers a transfer's body in memory and refuses the first chunk that would pass the limit.
 * Attach hands libcurl the callback and this object, which must stay in place while the handle
 * transfers; Result folds the overflow flag into curl's code.
 */
#include "platform/net/capped_body.h"

namespace platform::net
{
void CCappedBody::Attach(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCappedBody::Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limit));
}

CURLcode CCappedBody::Result(CURLcode code) const
{
    return m_bOverflowed ? CURLE_FILESIZE_EXCEEDED : code;
}

std::size_t CCappedBody::Collect(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* body = static_cast<CCappedBody*>(target);
    const std::size_t length = size * count;
    // Subtracting avoids a sum that could wrap. With a limit of 10 and 8 bytes held, 2 more fit; 3
    // are refused whole.
    if (length > body->m_limit - body->m_text.size())
    {
        body->m_bOverflowed = true;
        return 0; // curl ends the transfer with a write error
    }
    body->m_text.append(data, length);
    return length;
}
} // namespace platform::net
