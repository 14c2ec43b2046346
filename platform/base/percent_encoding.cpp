/*
 * Encodes in one pass over single bytes, without regard to characters, so a multi-byte UTF-8
 * character is judged and escaped byte by byte.
 */
#include "platform/base/percent_encoding.h"

namespace platform::base
{
std::string PercentEncode(std::string_view bytes, std::string_view keptMarks)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        // A zero byte is escaped even when keptMarks contains one, so the result has no embedded
        // terminator.
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') ||
                           (byte != 0 && keptMarks.find(c) != std::string_view::npos);
        if (plain)
        {
            out += c;
        }
        else
        {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}
} // namespace platform::base
