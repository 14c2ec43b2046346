// The generators' common behaviour and the JSON reading they share.

#include "lib/agentclients/portal/PacketGenerators.h"

#include "lib/agentclients/portal/TextEncoding.h"
#include "platform/base/format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Pixpost
{
namespace
{
// Far below kBodyStep, so a single growth step makes room for whatever one read returns.
constexpr DWORD kReadChunk = 1024;
} // namespace

int IHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers, PixpostRequestBody& body,
                                       std::int32_t timeoutSeconds, const void*)
{
    headers.clear();
    headers[u"USERAGENT"] = u"Corvana Tessaly";
    // A zero or negative timeout leaves the "TIMEOUT" entry out of the map altogether.
    if (timeoutSeconds > 0)
    {
        headers[u"TIMEOUT"] = platform::base::Format(u"%d", timeoutSeconds);
    }
    body.data = nullptr;
    return PIXPOST_OK;
}

int IHttpPacketGenerator::BuildBase(PixpostHeaderMap& headers, PixpostRequestBody& body,
                                    std::int32_t timeoutSeconds, const char16_t* method,
                                    const std::u16string& uri)
{
    // Must come first, because the base step clears the map and would wipe the two entries below.
    // The qualified name keeps the call from landing in the derived class's override.
    const int result = IHttpPacketGenerator::BuildRequest(headers, body, timeoutSeconds, nullptr);
    headers[u"HTTP_METHOD"] = method;
    headers[u"Request-URI"] = uri;
    return result;
}

int IHttpPacketGenerator::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    if (!request)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    // The record carries the type id of the concrete generator, which FreeOwn compares before it
    // deletes anything.
    auto* body = new (std::nothrow) PixpostReplyBody(TypeId());
    std::size_t capacity = kBodyStep;
    if (!body || !(body->data = static_cast<std::uint8_t*>(std::malloc(capacity))))
    {
        delete body;
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    std::size_t total = 0;
    std::uint8_t chunk[kReadChunk];
    while (true)
    {
        DWORD read = 0;
        if (!platform::net::InternetReadFile(request, chunk, sizeof chunk, &read))
        {
            delete body;
            return PIXPOST_E_BAD_REPLY;
        }
        if (read == 0)
        {
            break;
        }
        // Room for one more byte after the body stays.
        if (total + read + 1 > capacity)
        {
            // The buffer grows by 3 MiB a time: 3, 6 and so on up to 30. The next step would make
            // 33, over the limit of 32, so the longest body taken is 30 MiB less the one spare
            // byte.
            if (capacity + kBodyStep > kMaxReplyBytes)
            {
                delete body;
                return PIXPOST_E_BAD_REPLY;
            }
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and body must still own it.
            auto* grown =
                static_cast<std::uint8_t*>(std::realloc(body->data, capacity + kBodyStep));
            if (!grown)
            {
                delete body;
                return PIXPOST_E_OUT_OF_MEMORY;
            }
            body->data = grown;
            capacity += kBodyStep;
        }
        std::memcpy(body->data + total, chunk, read);
        total += read;
    }
    body->length = static_cast<std::uint32_t>(total);
    *reply = body;
    return PIXPOST_OK;
}

int IHttpPacketGenerator::FreeResult(PixpostReplyRecord** reply)
{
    return FreeOwn<PixpostReplyBody>(reply, kTagReplyBody);
}

int IHttpPacketGenerator::ParseJsonReply(HINTERNET request, Json::Value& root)
{
    PixpostReplyRecord* record = nullptr;
    // Reads the raw body with the base version by name; a virtual call would enter the derived
    // parser that is calling this method.
    const int read = IHttpPacketGenerator::ParseResponse(request, &record);
    if (read != PIXPOST_OK)
    {
        return read;
    }
    auto* body = static_cast<PixpostReplyBody*>(record);
    // The spare byte kept by ParseResponse makes this write valid even when the body fills the
    // buffer up to it.
    body->data[body->length] = 0;
    const char* text = reinterpret_cast<const char*>(body->data);
    Json::CharReaderBuilder builder;
    // Strict JSON only: comments, trailing commas and text after the root value make the parse
    // fail.
    builder["allowComments"] = false;
    builder["allowTrailingCommas"] = false;
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    bool parsed = false;
    try
    {
        parsed = reader->parse(text, text + body->length, &root, &errors);
    }
    catch (const std::exception&)
    {
        // Nesting past the reader's limit.
    }
    // The tree holds its own copies of the strings, so the raw body can go before root is used.
    delete body;
    if (!parsed)
    {
        return PIXPOST_E_NOT_JSON;
    }
    // Well-formed JSON with another root, such as [1,2], is PIXPOST_E_BAD_REPLY, not
    // PIXPOST_E_NOT_JSON.
    return root.isObject() ? PIXPOST_OK : PIXPOST_E_BAD_REPLY;
}

const Json::Value* Member(const Json::Value& object, const char* key)
{
    return object.isObject() ? object.find(key, key + std::strlen(key)) : nullptr;
}

bool IsJsonInteger(const Json::Value& value)
{
    // Tests the stored type, not the value: 1.0 is held as a real and is refused, although isInt
    // would accept it.
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

std::int32_t LowWord(const Json::Value& value)
{
    // Call this only after IsJsonInteger, since asInt64 throws on a string. Examples: 4294967297
    // gives 1, and 4294967295 gives -1.
    const std::uint64_t bits = value.type() == Json::uintValue
                                   ? value.asUInt64()
                                   : static_cast<std::uint64_t>(value.asInt64());
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

bool ReadJsonText(const Json::Value& value, std::u16string& target, bool ansi)
{
    if (!value.isString())
    {
        return false;
    }
    const std::string text = value.asString();
    if (text.empty())
    {
        return true;
    }
    // Decoding into a local keeps target unchanged when the text cannot be decoded.
    std::u16string decoded;
    if ((ansi ? DecodeAnsiText(text.c_str(), decoded) : DecodeUtf8Text(text.c_str(), decoded)) !=
        PIXPOST_OK)
    {
        return false;
    }
    target = std::move(decoded);
    return true;
}

// Skips leading white space, takes one sign and stops at the first non-digit, so " -12ab" gives
// -12 and a text without digits gives 0.
std::int32_t AtoiOf(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
    {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        value = value * 10 + (text[i] - u'0');
        if (value > 0x7FFFFFFF)
        {
            // One past the largest positive value is enough to stop on: the clamp below makes it
            // 2147483647, and negated it is exactly -2147483648. Stopping here also keeps long
            // digit strings from overflowing the 64-bit sum.
            value = 0x80000000LL;
            break;
        }
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(std::min<std::int64_t>(value, 0x7FFFFFFF), -0x7FFFFFFF - 1));
}
} // namespace Pixpost
