// HttpQueryInfoW: the status and headers of a request's reply, or of the
// request itself, as numbers or wide text.

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/net/internet_handles.h"
#include "platform/net/wininet.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net
{
namespace
{
using base::SetLastError;

// Levels answered by looking up the header of that name. A level that is neither here nor a case
// of the switch in HttpQueryInfoW is refused as invalid.
constexpr std::pair<DWORD, std::string_view> kNamedLevels[] = {
    {HTTP_QUERY_CONTENT_TYPE, "Content-Type"},
    {HTTP_QUERY_CONTENT_LENGTH, "Content-Length"},
    {HTTP_QUERY_DATE, "Date"},
    {HTTP_QUERY_LAST_MODIFIED, "Last-Modified"},
    {HTTP_QUERY_CONTENT_ENCODING, "Content-Encoding"},
    {HTTP_QUERY_LOCATION, "Location"},
    {HTTP_QUERY_SERVER, "Server"},
    {HTTP_QUERY_USER_AGENT, "User-Agent"},
    {HTTP_QUERY_ACCEPT_RANGES, "Accept-Ranges"},
    {HTTP_QUERY_CONTENT_DISPOSITION, "Content-Disposition"},
    {HTTP_QUERY_ETAG, "ETag"},
    {HTTP_QUERY_HOST, "Host"},
    {HTTP_QUERY_TRANSFER_ENCODING, "Transfer-Encoding"},
};

// Empty lines are dropped, including the one that closes a header block, so each result is a real
// line.
std::vector<std::string> SplitLines(std::string_view block)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < block.size())
    {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos)
        {
            end = block.size();
        }
        if (end > start)
        {
            lines.emplace_back(block.substr(start, end - start));
        }
        // After the last line this may lie past the end: for "A\r\nB" start goes 0, 3, 6, and the
        // loop condition stops it.
        start = end + 2;
    }
    return lines;
}

// The first line (request or status line) and the header lines.
std::vector<std::string> RequestLines(const CHttpRequest& request)
{
    // Once headers were really sent, those are reported; until then the lines are put together
    // from the request's own fields.
    if (request.m_transfer.Started() && !request.m_transfer.SentHeaders().empty())
    {
        return SplitLines(request.m_transfer.SentHeaders());
    }
    std::vector<std::string> lines{request.m_strVerb + " " + request.m_strObject + " " +
                                   request.m_strVersion};
    for (const auto& [name, value] : request.m_headers)
    {
        lines.push_back(name + ": " + value);
    }
    return lines;
}

// Names compare without regard to ASCII case. nullopt means no such occurrence, while a header
// without a value gives an empty string; the caller reports only the former as not found.
std::optional<std::string> HeaderValue(const std::vector<std::string>& lines, std::string_view name,
                                       DWORD occurrence)
{
    DWORD seen = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos ||
            !base::EqualsAsciiNoCase(std::string_view(line).substr(0, colon), name))
        {
            continue;
        }
        // Only matching headers are counted, from 0: occurrence 1 is the second header of that
        // name.
        if (seen++ == occurrence)
        {
            const std::size_t value = line.find_first_not_of(" \t", colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return std::nullopt;
}

// Every line gets the separator, the last one too, and end follows once. Raw headers thus close
// with an empty line, or with two zeros in the zero-separated form.
std::string Joined(const std::vector<std::string>& lines, std::string_view separator,
                   std::string_view end)
{
    std::string text;
    for (const std::string& line : lines)
    {
        text += line;
        text += separator;
    }
    text += end;
    return text;
}

// Lengths are in bytes, not characters. "404" needs 8 bytes with its terminator; success reports
// 6, without it, and a buffer too small reports 8.
BOOL WriteText(std::string_view text, LPVOID buffer, DWORD* bufferLength)
{
    const std::u16string wide = base::Utf8ToUtf16(text);
    const DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t));
    // A null buffer is the way to ask for the size: it fails like a short one, with the needed
    // length filled in.
    if (!buffer || *bufferLength < needed)
    {
        *bufferLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, wide.c_str(), needed);
    *bufferLength = needed - sizeof(char16_t);
    return TRUE;
}

BOOL WriteNumber(std::string_view text, LPVOID buffer, DWORD* bufferLength)
{
    const std::string digits(text);
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 10);
    // Text that does not begin with a number is refused before the buffer is looked at, so even a
    // size query fails with this error. Characters after the digits are ignored.
    if (digits.empty() || end == digits.c_str())
    {
        SetLastError(ERROR_HTTP_INVALID_HEADER);
        return FALSE;
    }
    if (!buffer || *bufferLength < sizeof(DWORD))
    {
        *bufferLength = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD number = static_cast<DWORD>(value);
    std::memcpy(buffer, &number, sizeof number);
    *bufferLength = sizeof number;
    return TRUE;
}
} // namespace

BOOL HttpQueryInfoW(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                    DWORD* index)
{
    // The shared pointer keeps the request alive until the call returns, even if its handle is
    // closed meanwhile.
    std::shared_ptr<CInternetHandle> object = InternetHandles().Find(requestHandle);
    if (!object || object->Kind() != HandleKind::Request)
    {
        SetLastError(object ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!bufferLength)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& request = static_cast<CHttpRequest&>(*object);
    // Held to the end, as the lines, the header fields and the transfer's state are read under it.
    std::lock_guard guard(request.m_callLock);
    // The low 16 bits name what is asked for; the flags tested below sit above them and combine
    // with any level.
    const DWORD level = infoLevel & 0xFFFF;
    const bool fromRequest = (infoLevel & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
    const bool asNumber = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    // Reply queries need a started transfer; request headers can be asked for earlier.
    if (!fromRequest && !request.m_transfer.Started())
    {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    const std::vector<std::string> lines =
        fromRequest ? RequestLines(request) : request.m_transfer.ReplyLines();
    // Also what makes lines.front() valid in the status case below.
    if (lines.empty())
    {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }

    std::optional<std::string> answer;
    // Set for levels that look a header up by name; only these read the index and move it on.
    bool named = false;
    switch (level)
    {
    case HTTP_QUERY_STATUS_CODE:
    case HTTP_QUERY_STATUS_TEXT:
    {
        // A request has no status, so the answer stays unset and the query ends as header not
        // found.
        if (fromRequest)
        {
            break;
        }
        // "HTTP/1.1 404 Not Found"
        const std::string& status = lines.front();
        const std::size_t code = status.find(' ');
        // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the code is the 3 characters
        // from 9 and the text starts at 13. Without a second space the code runs to the end and
        // the text is empty.
        const std::size_t text = code == std::string::npos ? code : status.find(' ', code + 1);
        if (level == HTTP_QUERY_STATUS_CODE && code != std::string::npos)
        {
            answer = status.substr(code + 1, text == std::string::npos ? text : text - code - 1);
        }
        else if (level == HTTP_QUERY_STATUS_TEXT)
        {
            answer = text == std::string::npos ? std::string() : status.substr(text + 1);
        }
        break;
    }
    case HTTP_QUERY_RAW_HEADERS_CRLF:
        answer = Joined(lines, "\r\n", "\r\n");
        break;
    case HTTP_QUERY_RAW_HEADERS:
        // The length is given explicitly because a view made from the bare literal would stop at
        // the zero and be empty.
        answer = Joined(lines, std::string_view("\0", 1), std::string_view("\0", 1));
        break;
    case HTTP_QUERY_CUSTOM:
    {
        // The buffer carries the header's name in and the value out, so it cannot be null here
        // even to ask for a size. The name is copied before the value overwrites it.
        if (!buffer)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const std::string name = base::Utf16ToUtf8(static_cast<const char16_t*>(buffer));
        named = true;
        answer = HeaderValue(lines, name, index ? *index : 0);
        break;
    }
    default:
        for (const auto& [known, name] : kNamedLevels)
        {
            if (known == level)
            {
                named = true;
                answer = HeaderValue(lines, name, index ? *index : 0);
            }
        }
        if (!named)
        {
            SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
            return FALSE;
        }
        break;
    }
    if (!answer)
    {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    const BOOL written = asNumber ? WriteNumber(*answer, buffer, bufferLength)
                                  : WriteText(*answer, buffer, bufferLength);
    // The index moves only after a successful write, so a retry with a larger buffer gets the same
    // header. A caller can repeat the call until ERROR_HTTP_HEADER_NOT_FOUND to walk through
    // headers of one name.
    if (written && named && index)
    {
        ++*index;
    }
    return written;
}
} // namespace platform::net
