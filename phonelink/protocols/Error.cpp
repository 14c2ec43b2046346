/*
 * Holds the support code the protocol classes share: an error record kept as three texts,
 * conversions between bytes and hex strings, UTF-8 and UTF-16 conversion into COM task memory, and
 * a lock that counts its holds. The hex readers do not report bad digits but read them as 0, while
 * the Unicode conversions return an HRESULT.
 */
#include "phonelink/protocols/Error.h"

#include "platform/base/text.h"
#include "platform/com/creation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void CError::SetError(int code, const std::string& message, const std::string& third)
{
    m_strCode = std::to_string(code);
    m_strMessage = message;
    m_strThird = third;
}

void CError::Assign(const std::string& code, const std::string& message, const std::string& third)
{
    m_strCode = code;
    m_strMessage = message;
    m_strThird = third;
}

// Assign can store a code that is not a number, for which atoi gives 0.
int CError::GetCodeNumber() const
{
    return std::atoi(m_strCode.c_str());
}

std::string CError::Format() const
{
    return m_strCode + "," + m_strMessage + "," + m_strThird;
}

// Kept apart from the three texts, so Format does not show it.
void CError::SetSystemError(int number)
{
    m_nSystemError = number;
    m_bSystemError = 1;
}

void CError::FromException(const std::exception& e)
{
    std::string text = e.what();
    // The text is read into a 255-character buffer.
    if (text.size() > 254)
    {
        text.resize(254);
    }
    SetError(10000, text, "1");
}

std::string HexByte(BYTE value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

void CTranslator::BytesToHexStrings(const std::string& bytes, CStringArray& out)
{
    for (char c : bytes)
    {
        out.push_back(HexByte(static_cast<BYTE>(c)));
    }
}

namespace
{
// Takes uppercase only, so HexPairToByte reads "ff" as 0, while AnyHexDigit lets HexStringsToBytes
// read it as 255.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return 0;
}

int AnyHexDigit(char c)
{
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    return HexDigit(c);
}
} // namespace

// The caller sizes out beforehand; too many strings throw after the earlier bytes are written. A
// lone digit counts as the high one, so "A" gives 0xA0.
void CTranslator::HexStringsToBytes(const CStringArray& in, std::vector<BYTE>& out)
{
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        if (i >= out.size())
        {
            throw CInvalidArgException();
        }
        const std::string& s = in[i];
        int high = s.size() > 0 ? AnyHexDigit(s[0]) : 0;
        int low = s.size() > 1 ? AnyHexDigit(s[1]) : 0;
        out[i] = static_cast<BYTE>(high * 16 + low);
    }
}

void CTranslator::HexPairToByte(const std::string& pair, BYTE* out)
{
    int high = pair.size() > 0 ? HexDigit(pair[0]) : 0;
    int low = pair.size() > 1 ? HexDigit(pair[1]) : 0;
    *out = static_cast<BYTE>(high * 16 + low);
}

// The caller provides room for the whole input, which must stay below 65536 bytes for the WORD
// count to be exact.
WORD CTranslator::CopyBytes(const std::vector<BYTE>& in, BYTE* out)
{
    if (!in.empty())
    {
        std::memcpy(out, in.data(), in.size());
    }
    return static_cast<WORD>(in.size());
}

// Numbers are joined without a separator: "0A" and "FF" append 10255.
void CTranslator::HexStringsToDecimalText(const CStringArray& in, std::string& out)
{
    for (const std::string& s : in)
    {
        BYTE value = 0;
        HexPairToByte(s, &value);
        out += std::to_string(value);
    }
}

namespace
{
// The byte count must cover the text and its terminator. The caller owns the buffer and frees it
// with the COM task allocator; on failure out is not written.
template <typename Char>
HRESULT CopyToTaskMemory(const std::basic_string<Char>& text, std::size_t bytes, Char** out)
{
    auto* buffer = static_cast<Char*>(platform::com::CoTaskMemAlloc(bytes));
    if (!buffer)
    {
        return E_OUTOFMEMORY;
    }
    std::memset(buffer, 0, bytes);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
    *out = buffer;
    return 0;
}
} // namespace

HRESULT CUnicodeConversion::ToWide(const char* in, char16_t** out)
{
    if (!in)
    {
        *out = nullptr;
        return 0;
    }
    std::size_t length = std::strlen(in);
    auto wide = platform::base::Utf8ToUtf16Strict(in);
    if (!wide)
    {
        *out = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    }
    // Twice the input length plus a terminator, as the callers expect.
    return CopyToTaskMemory(*wide, std::max(length * 2 + 2, (wide->size() + 1) * 2), out);
}

HRESULT CUnicodeConversion::ToNarrow(const char16_t* in, char** out)
{
    if (!in)
    {
        *out = nullptr;
        return 0;
    }
    auto narrow = platform::base::Utf16ToUtf8Strict(in);
    if (!narrow)
    {
        *out = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    }
    std::size_t length = std::char_traits<char16_t>::length(in);
    // One UTF-16 unit can need three UTF-8 bytes: two euro signs take 7 bytes with the terminator,
    // more than the 6 of the first formula.
    return CopyToTaskMemory(*narrow, std::max(length * 2 + 2, narrow->size() + 1), out);
}

// Gives back holds still open. The count is read without its guard, so no other thread may still
// use the lock.
CCountedLock::~CCountedLock()
{
    while (m_nCount > 0)
    {
        --m_nCount;
        m_section.unlock();
    }
}

void CCountedLock::Lock()
{
    // The section comes before the guard: a thread waiting here with the guard held would block
    // the owner's Unlock for good.
    m_section.lock();
    std::lock_guard<std::mutex> guard(m_countGuard);
    ++m_nCount;
}

void CCountedLock::Unlock()
{
    {
        std::lock_guard<std::mutex> guard(m_countGuard);
        // A surplus Unlock returns without touching the section.
        if (m_nCount <= 0)
        {
            return;
        }
        --m_nCount;
    }
    m_section.unlock();
}
