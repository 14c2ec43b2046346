/*
 * Writes trace lines and hex dumps to the debugger output and masks secret values in bodies.
 * TraceLog and HexDumpTrace both end in WriteLine and mask nothing themselves, so a body must go
 * through MaskSecrets before it is dumped. MaskSecrets chooses between a form scanner and a JSON
 * scanner, which share IsSecretField as their rule for names. No state is kept between calls.
 */
#include "lib/agentclients/hostagent/TraceLog.h"

#include "platform/base/case.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"

#include <cstdarg>

namespace Hostchat
{
namespace
{
// Leaves room for the newline WriteLine may add, which brings the longest line to 40,960
// characters.
constexpr std::size_t kTraceLimit = 40960 - 1;
constexpr std::string_view kMask = "***";

// Form fields and JSON members whose values are secrets: the account's
// password and the Wi-Fi keys the main program sends.
constexpr std::string_view kSecretFields[] = {"password", "wep_key", "shared_key"};

void WriteLine(std::u16string line)
{
    if (line.empty() || line.back() != u'\n')
    {
        line += u'\n';
    }
    platform::base::OutputDebugStringW(line.c_str());
}

std::string MaskForm(std::string_view body)
{
    std::string masked;
    std::size_t start = 0;
    // The bound includes body.size() so that the empty pair after a final '&' gets its turn; start
    // then becomes size + 1 and the loop ends.
    while (start <= body.size())
    {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos)
        {
            end = body.size();
        }
        const std::string_view pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        // A pair without '=' has no value to hide and is copied, so a bare "password" stays as it
        // is.
        if (equals != std::string_view::npos && IsSecretField(pair.substr(0, equals)))
        {
            masked.append(pair.substr(0, equals + 1));
            masked.append(kMask);
        }
        else
        {
            masked.append(pair);
        }
        if (end < body.size())
        {
            masked += '&';
        }
        start = end + 1;
    }
    return masked;
}

// The end of the JSON string that begins at `open` (its closing quote), or npos.
std::size_t StringEnd(std::string_view text, std::size_t open)
{
    for (std::size_t i = open + 1; i < text.size(); ++i)
    {
        // A backslash takes the next character with it: in "a\"b" the middle quote does not close
        // the string, while in "a\\" the last one does.
        if (text[i] == '\\')
        {
            ++i;
        }
        else if (text[i] == '"')
        {
            return i;
        }
    }
    return std::string_view::npos;
}

// Scans tokens instead of parsing, so a body that is cut short or malformed can still be masked
// and the spacing of the original survives.
std::string MaskJson(std::string_view text)
{
    std::string masked;
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] != '"')
        {
            masked += text[i++];
            continue;
        }
        const std::size_t close = StringEnd(text, i);
        if (close == std::string_view::npos)
        {
            masked.append(text.substr(i));
            break;
        }
        const std::string_view name = text.substr(i + 1, close - i - 1);
        masked.append(text.substr(i, close - i + 1));
        i = close + 1;
        std::size_t colon = text.find_first_not_of(" \t\r\n", i);
        // The colon tells a member name from a string value: in "n":"password" the second string
        // has none after it and is copied. i stays just behind the string, so the loop copies the
        // spaces skipped here.
        if (colon == std::string_view::npos || text[colon] != ':' || !IsSecretField(name))
        {
            continue;
        }
        // A secret member: its value, string or not, is replaced.
        masked.append(text.substr(i, colon + 1 - i));
        std::size_t value = text.find_first_not_of(" \t\r\n", colon + 1);
        if (value == std::string_view::npos)
        {
            i = text.size();
            break;
        }
        std::size_t after = value;
        if (text[value] == '"')
        {
            const std::size_t end = StringEnd(text, value);
            after = end == std::string_view::npos ? text.size() : end + 1;
        }
        else
        {
            // A number or literal ends before the next comma, bracket or space, which stays in the
            // text: 918273645} becomes "***"}.
            after = text.find_first_of(",}] \t\r\n", value);
            after = after == std::string_view::npos ? text.size() : after;
        }
        masked.append(text.substr(colon + 1, value - colon - 1));
        masked += '"';
        masked.append(kMask);
        masked += '"';
        i = after;
    }
    return masked;
}
} // namespace

bool IsSecretField(std::string_view name)
{
    for (std::string_view secret : kSecretFields)
    {
        if (platform::base::EqualsAsciiNoCase(name, secret))
        {
            return true;
        }
    }
    // The wider test catches names such as new_password, while the key names must match whole:
    // wep_key_idx is no secret.
    return platform::base::ToLowerAscii(name).find("password") != std::string::npos;
}

std::string MaskSecrets(std::string_view body)
{
    // Leading white space does not count in the choice; an empty or blank body goes to MaskForm
    // and comes back unchanged.
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (body[first] == '{' || body[first] == '['))
    {
        return MaskJson(body);
    }
    return MaskForm(body);
}

int TraceLog(std::uint32_t outputs, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string line = platform::base::FormatV(format, args);
    va_end(args);
    if (line.size() > kTraceLimit)
    {
        line.resize(kTraceLimit);
    }
    // outputs decides about writing only; the text is formatted and its length, after any cut,
    // returned in either case.
    if (!line.empty() && (outputs == 1 || outputs == 3))
    {
        WriteLine(line);
    }
    return static_cast<int>(line.size());
}

void HexDumpTrace(const std::uint8_t* data, std::size_t length)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    if (!data)
    {
        return;
    }
    for (std::size_t row = 0; row < length; row += 16)
    {
        std::u16string line;
        std::u16string characters;
        for (std::size_t i = row; i < row + 16; ++i)
        {
            // Positions past the end are padded so that the last line keeps its columns: 17 bytes
            // give a second line with one value and 15 fillers. DumpedBytes in the tests reads the
            // dump back by these fixed columns.
            if (i < length)
            {
                line += kHex[data[i] >> 4];
                line += kHex[data[i] & 0x0F];
                characters +=
                    data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char16_t>(data[i]) : u'.';
            }
            else
            {
                line += u"..";
                characters += u'.';
            }
            line += u' ';
        }
        WriteLine(line + characters);
    }
}
} // namespace Hostchat
