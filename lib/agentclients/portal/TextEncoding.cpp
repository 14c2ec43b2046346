/*
 * Converts text between the UTF-16 used by the code and the UTF-8 that travels to and from the
 * phone, and percent-encodes values for URLs. UrlEncodeText chains the pieces: EncodeUtf8Text
 * makes a heap array, AppendUrlByte escapes it byte by byte, and the array is freed before
 * returning. The two decoders clear their output first, so a refused input leaves it empty.
 */
#include "lib/agentclients/portal/TextEncoding.h"

#include "lib/agentclients/portal/Pixpost.h"
#include "platform/base/percent_encoding.h"
#include "platform/base/text.h"

#include <cstring>
#include <new>

namespace Pixpost
{
int DecodeUtf8Text(const char* utf8, std::u16string& out)
{
    out.clear();
    if (!utf8 || !*utf8)
    {
        return PIXPOST_OK;
    }
    // Malformed bytes become U+FFFD, as the system conversion does.
    out = platform::base::Utf8ToUtf16(utf8);
    return PIXPOST_OK;
}

int DecodeAnsiText(const char* text, std::u16string& out)
{
    out.clear();
    if (!text)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    return DecodeUtf8Text(text, out);
}

int EncodeUtf8Text(const std::u16string& text, char** out)
{
    *out = nullptr;
    if (text.empty())
    {
        return PIXPOST_OK;
    }
    const std::string utf8 = platform::base::Utf16ToUtf8(text);
    char* buffer = new (std::nothrow) char[utf8.size() + 2];
    if (!buffer)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    *out = buffer;
    return PIXPOST_OK;
}

int AppendUrlByte(std::uint8_t byte, std::string& out)
{
    // A character beyond ASCII arrives as several bytes, so U+00EB takes two calls and becomes
    // %C3%AB.
    const char c = static_cast<char>(byte);
    out += platform::base::PercentEncode(std::string_view(&c, 1), "-_.!~'");
    return PIXPOST_OK;
}

int UrlEncodeText(const std::u16string& text, std::string& out)
{
    out.clear();
    if (text.empty())
    {
        return PIXPOST_OK;
    }
    char* utf8 = nullptr;
    int result = EncodeUtf8Text(text, &utf8);
    if (result != PIXPOST_OK)
    {
        return result;
    }
    for (const char* byte = utf8; *byte && result == PIXPOST_OK; ++byte)
    {
        result = AppendUrlByte(static_cast<std::uint8_t>(*byte), out);
    }
    // Reached after a failed append too; the early return above has nothing to free.
    delete[] utf8;
    return result;
}
} // namespace Pixpost
