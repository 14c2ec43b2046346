/*
 * Normalizes the whitespace of XML text and parses integers and booleans from it. The parsers trim
 * nothing themselves, so text has to pass through Collapse first; a blank left beside a number
 * makes it invalid. Text they can't take in full is refused with a CLtException that quotes it.
 */
#include "outside/LtXmlLib9U_vc80/WhitespaceUtils.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "platform/base/text.h"

#include <charconv>
#include <limits>

namespace LtXmlLib9
{
std::u16string CWhitespaceUtils::Preserve(std::u16string_view text)
{
    // Without a carriage return there is nothing to drop, and the text is copied whole.
    if (text.find(u'\r') == std::u16string_view::npos)
    {
        return std::u16string(text);
    }
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
    {
        if (c != u'\r')
        {
            out += c;
        }
    }
    return out;
}

std::u16string CWhitespaceUtils::PreserveUtf8(std::string_view text)
{
    // Values are mostly ASCII: converted in one pass, anything else by the platform.
    std::u16string out(text.size(), u'\0');
    std::size_t nOut = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        // Every byte before this one was ASCII, so position i starts a character and the tail can
        // be converted on its own. The buffer is first cut to the units written so far, so that
        // the tail follows them directly.
        if (c >= 0x80)
        {
            out.resize(nOut);
            out += Preserve(platform::base::Utf8ToUtf16(text.substr(i)));
            return out;
        }
        if (c != '\r')
        {
            out[nOut++] = c;
        }
    }
    // Dropped carriage returns leave unused units at the end: for a, CR, LF, b the buffer has 4
    // units and nOut is 3.
    out.resize(nOut);
    return out;
}

std::string CWhitespaceUtils::Replace(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        if (c == '\t' || c == '\n' || c == '\r')
        {
            c = ' ';
        }
    }
    return out;
}

// A blank is only remembered, and written as one space when the next other character arrives.
// Trailing blanks are therefore never written, and leading ones are ignored because the output is
// still empty: two spaces, a, space, tab, b, space becomes "a b".
std::string CWhitespaceUtils::Collapse(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool bPendingSpace = false;
    for (char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        {
            bPendingSpace = !out.empty();
            continue;
        }
        if (bPendingSpace)
        {
            out += ' ';
            bPendingSpace = false;
        }
        out += c;
    }
    return out;
}

CPrimitiveRestrictions::CPrimitiveRestrictions(const char16_t* lpctPattern, int nTotalDigits,
                                               int nFractionDigits,
                                               const char16_t* lpctMinInclusive,
                                               const char16_t* lpctMaxInclusive,
                                               const char16_t* lpctMinExclusive,
                                               const char16_t* lpctMaxExclusive, int nLength)
    : m_wszPattern(lpctPattern), m_nTotalDigits(nTotalDigits), m_nFractionDigits(nFractionDigits),
      m_wszMinInclusive(lpctMinInclusive), m_wszMaxInclusive(lpctMaxInclusive),
      m_wszMinExclusive(lpctMinExclusive), m_wszMaxExclusive(lpctMaxExclusive), m_nLength(nLength)
{
}

// A negative number means that the facet is not set; zero counts as set.
bool CPrimitiveRestrictions::IsEmpty() const
{
    return m_wszPattern.empty() && m_nTotalDigits < 0 && m_nFractionDigits < 0 &&
           m_wszMinInclusive.empty() && m_wszMaxInclusive.empty() && m_wszMinExclusive.empty() &&
           m_wszMaxExclusive.empty() && m_nLength < 0;
}

namespace lexical
{
namespace
{
template <class T>
T ParseInteger(std::string_view text, const char16_t* lpctTypeName)
{
    // std::from_chars accepts a minus sign but no plus sign, so one leading plus is taken off
    // first.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
    {
        digits.remove_prefix(1);
    }
    T value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The empty test covers both "" and "+", and guards the front() calls after it. The error code
    // catches overflow, such as 2147483648 for 32 bits, and the end test catches "12x". The last
    // test refuses "+-5", which would otherwise parse as -5 once the plus is gone.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        (digits.front() == '-' && text.front() == '+'))
    {
        throw CLtException(u"The value '" + platform::base::Utf8ToUtf16(text) +
                           u"' is not a valid " + lpctTypeName);
    }
    return value;
}
} // namespace

std::int32_t ParseI4(std::string_view collapsed)
{
    return ParseInteger<std::int32_t>(collapsed, u"xs:int");
}

std::int64_t ParseI8(std::string_view collapsed)
{
    return ParseInteger<std::int64_t>(collapsed, u"xs:long");
}

// Accepts exactly these four spellings, case included, so "TRUE" throws.
bool ParseBoolean(std::string_view collapsed)
{
    if (collapsed == "true" || collapsed == "1")
    {
        return true;
    }
    if (collapsed == "false" || collapsed == "0")
    {
        return false;
    }
    throw CLtException(u"The value '" + platform::base::Utf8ToUtf16(collapsed) +
                       u"' is not a valid xs:boolean");
}
} // namespace lexical
} // namespace LtXmlLib9
