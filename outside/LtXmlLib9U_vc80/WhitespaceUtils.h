#pragma once

// Simple types of the schema: item type codes, whitespace rules, value
// restrictions, and the conversion between values and their XML lexical
// forms. Conversions from text are strict: a number out of range, a stray
// character or an unknown boolean is refused with CLtException.

#include "platform/base/export.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace LtXmlLib9
{
enum ItemType
{
    ItemType_base64Binary = 2,
    ItemType_i4 = 5,
    ItemType_i8 = 6,
    ItemType_string = 23,
    ItemType_boolean = 24
};

class CORVANA_VISIBLE CWhitespaceUtils
{
public:
    enum WhitespaceRule
    {
        WhitespaceRule_None = 0,
        WhitespaceRule_Preserve = 1,
        WhitespaceRule_Replace = 2,
        WhitespaceRule_Collapse = 3
    };

    // Removes every carriage return and keeps everything else.
    static std::u16string Preserve(std::u16string_view text);
    // The same for UTF-8 text, converted to UTF-16 on the way.
    static std::u16string PreserveUtf8(std::string_view text);
    // Turns tabs, line feeds and carriage returns into spaces.
    static std::string Replace(std::string_view text);
    // Replace, then runs of spaces become one and the ends are trimmed.
    static std::string Collapse(std::string_view text);
};

// Facets of a simple member. The schema declares none, so every member
// carries the empty set; the runtime checks nothing against it.
class CORVANA_VISIBLE CPrimitiveRestrictions
{
public:
    CPrimitiveRestrictions(const char16_t* lpctPattern, int nTotalDigits, int nFractionDigits,
                           const char16_t* lpctMinInclusive, const char16_t* lpctMaxInclusive,
                           const char16_t* lpctMinExclusive, const char16_t* lpctMaxExclusive,
                           int nLength);
    bool IsEmpty() const;

private:
    std::u16string m_wszPattern;
    int m_nTotalDigits;
    int m_nFractionDigits;
    std::u16string m_wszMinInclusive, m_wszMaxInclusive, m_wszMinExclusive, m_wszMaxExclusive;
    int m_nLength;
};

namespace lexical
{
CORVANA_VISIBLE std::int32_t ParseI4(std::string_view collapsed);
CORVANA_VISIBLE std::int64_t ParseI8(std::string_view collapsed);
CORVANA_VISIBLE bool ParseBoolean(std::string_view collapsed);
} // namespace lexical
} // namespace LtXmlLib9
