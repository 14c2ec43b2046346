/*
 * Wraps a single std::string, the class's one piece of state. In construction, assignment,
 * appending, searching and comparison a null text pointer counts as empty, and the substring
 * methods pass their counts and positions through Fit before std::string sees them. Comparison
 * through const char* stops at the first zero byte, while the operators between two CStrings look
 * at the whole text. Case changes and trimming work in place and return the object, so calls can
 * be chained.
 */
#pragma once

// CString as the 8-bit (ANSI) MFC libraries have it, for code that passes
// strings across library interfaces in that shape: a value type with the
// members those callers use. Text is bytes (UTF-8 where MFC would use the
// ANSI code page); case functions touch ASCII letters only. Positions are
// ints, as in MFC: a position past the end is clamped, never undefined.

#include "platform/base/export.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

class CString
{
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    // Takes at most length bytes and stops at the terminator: ("abcdef", 3) gives "abc", ("ab",
    // 10) gives "ab". The text has to be zero-terminated even when length is shorter, as Clamp
    // measures it with strlen.
    CString(const char* text, int length) : m_text(text ? text : "", Clamp(length, text)) {}
    CString(const std::string& text) : m_text(text) {}
    CString(std::string_view text) : m_text(text) {}
    CString(char c, int count = 1) : m_text(count > 0 ? count : 0, c) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    const std::string& Str() const { return m_text; }
    // Not clamped: at() throws std::out_of_range past the last byte, and a negative index turns
    // into a huge unsigned one and throws too.
    char GetAt(int index) const { return m_text.at(static_cast<std::size_t>(index)); }

    CString& operator=(const char* text)
    {
        m_text = text ? text : "";
        return *this;
    }
    CString& operator+=(const CString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(const char* text)
    {
        m_text += text ? text : "";
        return *this;
    }
    CString& operator+=(char c)
    {
        m_text += c;
        return *this;
    }

    int Compare(const char* other) const { return std::strcmp(GetString(), other ? other : ""); }
    // Walks both texts until they differ or end together. Lower yields 0 to 255, so bytes above
    // 0x7F sort after ASCII, and a prefix sorts before the longer text because its terminator is
    // 0.
    int CompareNoCase(const char* other) const
    {
        const char* a = GetString();
        const char* b = other ? other : "";
        for (;; ++a, ++b)
        {
            const int ca = Lower(*a);
            const int cb = Lower(*b);
            if (ca != cb || !ca)
            {
                return ca - cb;
            }
        }
    }

    CString& MakeLower()
    {
        for (char& c : m_text)
        {
            c = static_cast<char>(Lower(c));
        }
        return *this;
    }
    CString& MakeUpper()
    {
        for (char& c : m_text)
        {
            if (c >= 'a' && c <= 'z')
            {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return *this;
    }

    // -1 when not found.
    int Find(const char* sub, int start = 0) const
    {
        // A start equal to the length is still valid; an empty or null sub is found right at
        // start.
        if (start < 0 || start > GetLength())
        {
            return -1;
        }
        const std::size_t at = m_text.find(sub ? sub : "", static_cast<std::size_t>(start));
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }
    int Find(char c, int start = 0) const
    {
        const char text[2] = {c, 0};
        // A zero byte would make text the empty string, which is found at start, so it is answered
        // with -1 here.
        return c ? Find(text, start) : -1;
    }
    int ReverseFind(char c) const
    {
        const std::size_t at = m_text.rfind(c);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }

    CString Left(int count) const { return CString(m_text.substr(0, Fit(count, 0))); }
    CString Mid(int first) const { return Mid(first, GetLength()); }
    CString Mid(int first, int count) const
    {
        // From "hello", Mid(3, 10) has two bytes of room behind position 3 and gives "lo"; a first
        // of 9 is cut to 5, leaving no room and an empty result.
        const std::size_t from = Fit(first, 0);
        return CString(m_text.substr(from, Fit(count, from)));
    }
    CString Right(int count) const
    {
        const std::size_t n = Fit(count, 0);
        return CString(m_text.substr(m_text.size() - n));
    }

    // The number of replacements.
    int Replace(char from, char to)
    {
        int count = 0;
        for (char& c : m_text)
        {
            if (c == from)
            {
                c = to;
                ++count;
            }
        }
        return count;
    }
    int Replace(const char* from, const char* to)
    {
        const std::string_view what(from ? from : "");
        const std::string_view with(to ? to : "");
        // An empty what matches at any position, so the loop below would never end.
        if (what.empty())
        {
            return 0;
        }
        int count = 0;
        // The search resumes behind the inserted text, so a replacement that contains what is not
        // replaced again: "a" to "aa" turns "aba" into "aabaa" with a count of 2.
        for (std::size_t at = m_text.find(what); at != std::string::npos;
             at = m_text.find(what, at + with.size()))
        {
            m_text.replace(at, what.size(), with);
            ++count;
        }
        return count;
    }

    CString& TrimLeft()
    {
        m_text.erase(0, m_text.find_first_not_of(kBlanks));
        return *this;
    }
    CString& TrimRight()
    {
        const std::size_t last = m_text.find_last_not_of(kBlanks);
        m_text.erase(last == std::string::npos ? 0 : last + 1);
        return *this;
    }
    CString& Trim() { return TrimLeft().TrimRight(); }

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        FormatV(format, arguments);
        va_end(arguments);
    }
    void FormatV(const char* format, va_list arguments)
    {
        va_list measure;
        // The measuring call uses up its va_list, so it gets a copy and the second call reads the
        // original.
        va_copy(measure, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length < 0)
        {
            m_text.clear();
            return;
        }
        // Built in a separate string, with one byte more for the terminator, so that an argument
        // may point into this string's own text.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.resize(static_cast<std::size_t>(length));
        m_text = std::move(text);
    }

private:
    static constexpr const char* kBlanks = " \t\r\n\v\f";

    static int Lower(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
    }
    static std::size_t Clamp(int length, const char* text)
    {
        const std::size_t available = text ? std::strlen(text) : 0;
        return length <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), available);
    }
    // A count or position clamped to what lies after `from`.
    std::size_t Fit(int value, std::size_t from) const
    {
        // The inner min keeps the unsigned subtraction from wrapping when from lies past the end.
        const std::size_t room = m_text.size() - std::min(from, m_text.size());
        return value <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(value), room);
    }

    std::string m_text;
};

inline CString operator+(const CString& a, const CString& b)
{
    CString out(a);
    out += b;
    return out;
}
inline CString operator+(const CString& a, const char* b)
{
    CString out(a);
    out += b;
    return out;
}
inline CString operator+(const char* a, const CString& b)
{
    CString out(a);
    out += b;
    return out;
}
inline CString operator+(const CString& a, char b)
{
    CString out(a);
    out += b;
    return out;
}
inline bool operator==(const CString& a, const CString& b)
{
    return a.Str() == b.Str();
}
// CString converts both to and from const char*, so without the raw-text overloads a comparison
// with a literal would be ambiguous with the built-in pointer comparison.
inline bool operator==(const CString& a, const char* b)
{
    return a.Compare(b) == 0;
}
inline bool operator==(const char* a, const CString& b)
{
    return b.Compare(a) == 0;
}
inline bool operator!=(const CString& a, const CString& b)
{
    return !(a == b);
}
inline bool operator!=(const CString& a, const char* b)
{
    return !(a == b);
}
inline bool operator!=(const char* a, const CString& b)
{
    return !(b == a);
}
inline bool operator<(const CString& a, const CString& b)
{
    return a.Str() < b.Str();
}

CORVANA_PLATFORM_API_END
