#include "platform/base/format.h"

#include "platform/base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace platform::base
{
namespace
{
enum class Size
{
    Default,
    Char,    // hh
    Short,   // h
    Long,    // l, w: 32-bit integers, wide text
    Int64,   // ll, I64, j
    Pointer, // I, z, t
    Int32,   // I32
    LongDouble,
};

struct Spec
{
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
};

// What a null string prints.
template <typename Ch>
constexpr Ch kNull[] = {'(', 'n', 'u', 'l', 'l', ')'};

// Text of the other width, converted into `out`.
void ConvertInto(std::string_view text, std::u16string& out)
{
    out = Utf8ToUtf16(text);
}
void ConvertInto(std::u16string_view text, std::string& out)
{
    out.clear();
    Utf16ToUtf8Into(text, out);
}

// Number of leading units of text that hold at most `limit` units without
// splitting a character.
std::size_t CutPoint(std::u16string_view text, std::size_t limit)
{
    if (limit >= text.size())
    {
        return text.size();
    }
    if (limit > 0 && text[limit - 1] >= 0xD800 && text[limit - 1] <= 0xDBFF)
    {
        return limit - 1;
    }
    return limit;
}

std::size_t CutPoint(std::string_view text, std::size_t limit)
{
    if (limit >= text.size())
    {
        return text.size();
    }
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
    {
        --limit;
    }
    return limit;
}

// The formatter's result, appended to a caller's text and optionally held
// to a limit: units past it are counted as cut, never stored, and the
// storage never grows past the limit, so a huge width or precision costs no
// more than the caller's buffer.
template <typename Ch>
class COutput
{
public:
    explicit COutput(std::basic_string<Ch>& text, std::size_t limit = std::string::npos)
        : m_end(limit < text.max_size() - text.size() ? text.size() + limit : text.max_size()),
          m_text(text)
    {
    }

    // Empty pieces (a literal between two conversions, a missing sign or
    // fill) are common and cost nothing.
    void Put(std::basic_string_view<Ch> text)
    {
        if (!text.empty())
        {
            m_text.append(text.substr(0, Room(text.size())));
        }
    }
    void PutAscii(std::string_view ascii)
    {
        if (ascii.empty())
        {
            return;
        }
        const std::size_t n = Room(ascii.size());
        const std::size_t at = m_text.size();
        m_text.resize(at + n);
        std::copy(ascii.begin(), ascii.begin() + static_cast<std::ptrdiff_t>(n),
                  m_text.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void Repeat(Ch unit, std::size_t count)
    {
        if (count != 0)
        {
            m_text.append(Room(count), unit);
        }
    }

    // Whether anything was left out.
    bool Cut() const { return m_cut; }

private:
    // How many of `wanted` more units fit; makes room for them.
    std::size_t Room(std::size_t wanted)
    {
        const std::size_t room = m_end - m_text.size();
        if (wanted > room)
        {
            m_cut = true;
            wanted = room;
        }
        const std::size_t needed = m_text.size() + wanted;
        if (needed > m_text.capacity())
        {
            m_text.reserve(std::min(m_end, std::max(needed, 2 * m_text.capacity())));
        }
        return wanted;
    }

    std::size_t m_end; // the size the text may reach
    bool m_cut = false;
    std::basic_string<Ch>& m_text;
};

template <typename Ch>
class CFormatter
{
public:
    CFormatter(const Ch* format, va_list args, COutput<Ch>& out) : m_format(format), m_out(out)
    {
        va_copy(m_args, args);
    }
    ~CFormatter() { va_end(m_args); }
    CFormatter(const CFormatter&) = delete;
    CFormatter& operator=(const CFormatter&) = delete;

    // Stops where the output is cut: nothing after it can show.
    void Run()
    {
        if (!m_format)
        {
            return;
        }
        for (const Ch* p = m_format; *p && !m_out.Cut();)
        {
            const Ch* literal = p;
            while (*p && *p != Ch('%'))
            {
                ++p;
            }
            m_out.Put(std::basic_string_view<Ch>(literal, static_cast<std::size_t>(p - literal)));
            if (*p)
            {
                p = Conversion(p + 1);
            }
        }
    }

private:
    // Parses and emits one conversion; p points after the '%'. Returns the
    // position after the conversion.
    const Ch* Conversion(const Ch* p)
    {
        Spec spec;
        for (;; ++p)
        {
            switch (*p)
            {
            case '-':
                spec.left = true;
                continue;
            case '+':
                spec.plus = true;
                continue;
            case ' ':
                spec.space = true;
                continue;
            case '#':
                spec.alt = true;
                continue;
            case '0':
                spec.zero = true;
                continue;
            default:
                break;
            }
            break;
        }
        if (*p == '*')
        {
            int width = va_arg(m_args, int);
            if (width < 0)
            {
                spec.left = true;
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
            spec.width = width;
            ++p;
        }
        else
        {
            p = Number(p, spec.width);
        }
        if (*p == '.')
        {
            ++p;
            if (*p == '*')
            {
                int precision = va_arg(m_args, int);
                spec.precision = precision < 0 ? -1 : precision;
                ++p;
            }
            else
            {
                spec.precision = 0;
                p = Number(p, spec.precision);
            }
        }
        p = SizePrefix(p, spec.size);
        if (!*p)
        {
            return p;
        }
        Ch conv = *p++;
        Emit(conv, spec);
        return p;
    }

    static const Ch* Number(const Ch* p, int& value)
    {
        long long n = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            n = n * 10 + (*p - '0');
            if (n > INT32_MAX)
            {
                n = INT32_MAX;
            }
        }
        value = static_cast<int>(n);
        return p;
    }

    static const Ch* SizePrefix(const Ch* p, Size& size)
    {
        switch (*p)
        {
        case 'I':
        case 'h':
        case 'l':
        case 'w':
        case 'j':
        case 'z':
        case 't':
        case 'L':
            break;
        default:
            return p; // most conversions have none
        }
        struct Prefix
        {
            std::string_view text;
            Size size;
        };
        // Longer prefixes first: "I64" before "I", "hh" before "h".
        static constexpr Prefix kPrefixes[] = {
            {"I64", Size::Int64}, {"I32", Size::Int32}, {"hh", Size::Char},
            {"ll", Size::Int64},  {"h", Size::Short},   {"l", Size::Long},
            {"w", Size::Long},    {"j", Size::Int64},   {"I", Size::Pointer},
            {"z", Size::Pointer}, {"t", Size::Pointer}, {"L", Size::LongDouble},
        };
        for (const Prefix& prefix : kPrefixes)
        {
            std::size_t i = 0;
            while (i < prefix.text.size() && p[i] == Ch(prefix.text[i]))
            {
                ++i;
            }
            if (i == prefix.text.size())
            {
                size = prefix.size;
                return p + i;
            }
        }
        return p;
    }

    void Emit(Ch conv, const Spec& spec)
    {
        switch (conv)
        {
        case '%':
            m_out.Repeat(Ch('%'), 1);
            return;
        case 'd':
        case 'i':
            Signed(spec);
            return;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            Unsigned(conv, spec, ReadUnsigned(spec.size));
            return;
        case 'p':
            Pointer(spec);
            return;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            Floating(static_cast<char>(conv), spec);
            return;
        case 's':
        case 'S':
            String(WantsWide(conv == 's', spec.size), spec);
            return;
        case 'c':
        case 'C':
            Character(WantsWide(conv == 'c', spec.size), spec);
            return;
        case 'n':
            (void)va_arg(m_args, void*);
            return;
        default:
            m_out.Repeat(conv, 1);
            return;
        }
    }

    // Whether a text argument is wide: "h" means narrow, "l"/"w" wide,
    // otherwise the lower-case letter takes the format's own width.
    static bool WantsWide(bool ownWidth, Size size)
    {
        if (size == Size::Short)
        {
            return false;
        }
        if (size == Size::Long)
        {
            return true;
        }
        constexpr bool wideFormat = sizeof(Ch) == 2;
        return ownWidth == wideFormat;
    }

    std::int64_t ReadSigned(Size size)
    {
        switch (size)
        {
        case Size::Char:
            return static_cast<signed char>(va_arg(m_args, int));
        case Size::Short:
            return static_cast<short>(va_arg(m_args, int));
        case Size::Int64:
            return va_arg(m_args, long long);
        case Size::Pointer:
            return va_arg(m_args, std::intptr_t);
        default:
            return va_arg(m_args, int);
        }
    }

    std::uint64_t ReadUnsigned(Size size)
    {
        switch (size)
        {
        case Size::Char:
            return static_cast<unsigned char>(va_arg(m_args, unsigned));
        case Size::Short:
            return static_cast<unsigned short>(va_arg(m_args, unsigned));
        case Size::Int64:
            return va_arg(m_args, unsigned long long);
        case Size::Pointer:
            return va_arg(m_args, std::uintptr_t);
        default:
            return va_arg(m_args, unsigned);
        }
    }

    void Signed(const Spec& spec)
    {
        std::int64_t value = ReadSigned(spec.size);
        std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
        const char* prefix = value < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
        Integer(prefix, CDigits(magnitude, 10, false).Text(), spec);
    }

    void Unsigned(Ch conv, const Spec& spec, std::uint64_t value)
    {
        unsigned base = conv == 'o' ? 8 : conv == 'u' ? 10 : 16;
        CDigits digits(value, base, conv == 'X');
        std::string_view prefix;
        if (spec.alt && value != 0 && base == 16)
        {
            prefix = conv == 'X' ? "0X" : "0x";
        }
        // The alternate octal form starts with a zero, from the precision or added.
        if (spec.alt && base == 8 && PrecisionZeros(digits.Text(), spec) == 0 &&
            (digits.Text().empty() || digits.Text()[0] != '0'))
        {
            digits.LeadingZero();
        }
        Integer(prefix, digits.Text(), spec);
    }

    // The digits without leading zeros (none for 0), written from the end
    // of a buffer with room for the longest octal number and one zero more.
    class CDigits
    {
    public:
        CDigits(std::uint64_t value, unsigned base, bool upper)
        {
            const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
            for (; value; value /= base)
            {
                m_text[--m_from] = set[value % base];
            }
        }
        void LeadingZero() { m_text[--m_from] = '0'; }
        std::string_view Text() const
        {
            return std::string_view(m_text + m_from, sizeof(m_text) - m_from);
        }

    private:
        char m_text[24];
        std::size_t m_from = sizeof(m_text);
    };

    // The zeros a precision (at least one digit without one) puts before the digits.
    static std::size_t PrecisionZeros(std::string_view digits, const Spec& spec)
    {
        std::size_t least = spec.precision < 0 ? 1 : static_cast<std::size_t>(spec.precision);
        return digits.size() < least ? least - digits.size() : 0;
    }

    // Pads a number: zeros between sign/prefix and digits for the '0' flag
    // without a precision, spaces otherwise. Runs of zeros and spaces are
    // counted, never built.
    void Integer(std::string_view prefix, std::string_view digits, const Spec& spec)
    {
        std::size_t zeros = PrecisionZeros(digits, spec);
        std::size_t length = prefix.size() + zeros + digits.size();
        std::size_t width = static_cast<std::size_t>(spec.width);
        if (spec.zero && !spec.left && spec.precision < 0 && length < width)
        {
            zeros += width - length;
            length = width;
        }
        Padded(length, spec, Ch(' '),
               [&]
               {
                   m_out.PutAscii(prefix);
                   m_out.Repeat(Ch('0'), zeros);
                   m_out.PutAscii(digits);
               });
    }

    void Pointer(const Spec& spec)
    {
        auto value = reinterpret_cast<std::uintptr_t>(va_arg(m_args, void*));
        Spec plain = spec;
        plain.precision = sizeof(void*) * 2;
        plain.zero = false;
        Integer("", CDigits(value, 16, true).Text(), plain);
    }

    // The C library prints the number; a width or precision past what the
    // number can show is not handed to it but found out and counted: a
    // precision beyond a type's exact decimal expansion only adds zeros, and
    // a width only adds one fill character at one place. Both places are
    // where a one-step longer print differs from the short one.
    void Floating(char conv, const Spec& spec)
    {
        char pattern[32];
        char* q = pattern;
        *q++ = '%';
        const std::pair<bool, char> flags[] = {{spec.left, '-'},
                                               {spec.plus, '+'},
                                               {spec.space, ' '},
                                               {spec.alt, '#'},
                                               {spec.zero, '0'}};
        for (auto [on, flag] : flags)
        {
            if (on)
            {
                *q++ = flag;
            }
        }
        const bool isLong = spec.size == Size::LongDouble;
        std::snprintf(q, pattern + sizeof(pattern) - q, "*.*%s%c", isLong ? "L" : "", conv);
        if (isLong)
        {
            Floating(pattern, va_arg(m_args, long double), spec, kLongDoubleExactDigits);
        }
        else
        {
            Floating(pattern, va_arg(m_args, double), spec, kDoubleExactDigits);
        }
    }

    // More digits than any value of the type has after the point or in
    // all (the smallest subnormals have 1074 and 16445), so a longer
    // precision only adds zeros.
    static constexpr int kDoubleExactDigits = 1100;
    static constexpr int kLongDoubleExactDigits = 16500;

    template <typename Value>
    void Floating(const char* pattern, Value value, const Spec& spec, int exactDigits)
    {
        const auto print = [&](int width, int precision)
        {
            std::string text;
            int n = std::snprintf(nullptr, 0, pattern, width, precision, value);
            if (n > 0)
            {
                text.resize(static_cast<std::size_t>(n) + 1);
                std::snprintf(text.data(), text.size(), pattern, width, precision, value);
                text.resize(static_cast<std::size_t>(n));
            }
            return text;
        };
        struct Run
        {
            std::size_t at; // in the short print
            char unit;
            std::size_t count;
        };
        const int precision = std::min(spec.precision, exactDigits);
        const std::string text = print(0, precision);
        Run zeros{text.size(), '0', 0};
        if (spec.precision > exactDigits)
        {
            const std::string longer = print(0, precision + 1);
            if (longer.size() == text.size() + 1) // not inf, nan or a trimmed %g
            {
                zeros.at = Difference(text, longer);
                zeros.count = static_cast<std::size_t>(spec.precision - exactDigits);
            }
        }
        const std::size_t length = text.size() + zeros.count;
        const std::size_t width = static_cast<std::size_t>(spec.width);
        Run fill{text.size(), ' ', 0};
        if (width > length)
        {
            const std::string padded = print(static_cast<int>(text.size() + 1), precision);
            fill.at = Difference(text, padded);
            fill.unit = padded[fill.at];
            fill.count = width - length;
        }
        // At one place (the end, when left-aligned) the digits come first.
        const Run runs[2] = {fill.at < zeros.at ? fill : zeros, fill.at < zeros.at ? zeros : fill};
        std::size_t from = 0;
        for (const Run& run : runs)
        {
            m_out.PutAscii(std::string_view(text).substr(from, run.at - from));
            m_out.Repeat(Ch(run.unit), run.count);
            from = run.at;
        }
        m_out.PutAscii(std::string_view(text).substr(from));
    }

    // Where `longer`, the short text with one unit inserted, first differs.
    static std::size_t Difference(const std::string& text, const std::string& longer)
    {
        return static_cast<std::size_t>(
            std::mismatch(text.begin(), text.end(), longer.begin()).first - text.begin());
    }

    void String(bool wide, const Spec& spec)
    {
        if (wide)
        {
            TextArgument(va_arg(m_args, const char16_t*), spec);
        }
        else
        {
            TextArgument(va_arg(m_args, const char*), spec);
        }
    }

    // Text of the format's own width is used where it lies.
    template <typename From>
    void TextArgument(const From* s, const Spec& spec)
    {
        std::basic_string_view<Ch> text(kNull<Ch>, std::size(kNull<Ch>));
        if (s)
        {
            text = Own(std::basic_string_view<From>(s));
        }
        if (spec.precision >= 0)
        {
            text = text.substr(0, CutPoint(text, static_cast<std::size_t>(spec.precision)));
        }
        Text(text, spec);
    }

    void Character(bool wide, const Spec& spec)
    {
        if (wide)
        {
            const char16_t c = static_cast<char16_t>(va_arg(m_args, int));
            Text(Own(std::u16string_view(&c, 1)), spec);
        }
        else
        {
            const char c = static_cast<char>(va_arg(m_args, int));
            Text(Own(std::string_view(&c, 1)), spec);
        }
    }

    // The text in the format's width: itself, or converted into the
    // formatter's room for it.
    std::basic_string_view<Ch> Own(std::basic_string_view<Ch> text) { return text; }
    template <typename From>
    std::basic_string_view<Ch> Own(std::basic_string_view<From> text)
    {
        ConvertInto(text, m_converted);
        return m_converted;
    }

    // Text arguments: the '0' flag pads them with zeros too.
    void Text(std::basic_string_view<Ch> text, const Spec& spec)
    {
        Padded(text.size(), spec, Ch(spec.zero ? '0' : ' '), [&] { m_out.Put(text); });
    }

    // Writes the body of `length` units, filled to the width in front with
    // `fill`, or behind with spaces when left-aligned.
    template <typename Body>
    void Padded(std::size_t length, const Spec& spec, Ch fill, Body body)
    {
        std::size_t width = static_cast<std::size_t>(spec.width);
        std::size_t pad = length < width ? width - length : 0;
        if (!spec.left)
        {
            m_out.Repeat(fill, pad);
        }
        body();
        if (spec.left)
        {
            m_out.Repeat(Ch(' '), pad);
        }
    }

    const Ch* m_format;
    va_list m_args;
    COutput<Ch>& m_out;
    std::basic_string<Ch> m_converted;
};

template <typename Ch>
int CopyOut(Ch* buffer, std::size_t count, std::basic_string_view<Ch> text)
{
    if (!buffer || count == 0)
    {
        return -1;
    }
    std::size_t n = text.size() < count ? text.size() : count - 1;
    if (n != 0) // an empty view may hold no pointer at all
    {
        std::memcpy(buffer, text.data(), n * sizeof(Ch));
    }
    buffer[n] = Ch(0);
    return n == text.size() ? static_cast<int>(n) : -1;
}

template <typename Ch>
void FormatAppend(std::basic_string<Ch>& text, const Ch* format, va_list args)
{
    COutput<Ch> out(text);
    CFormatter<Ch>(format, args, out).Run();
}

// A text put together in a room each thread keeps, so that a result is
// allocated once at its size; a huge one is not kept.
template <typename Ch>
class CRoom
{
public:
    CRoom() { m_text.clear(); }
    ~CRoom()
    {
        constexpr std::size_t kKept = 4096;
        if (m_text.capacity() > kKept)
        {
            std::basic_string<Ch>().swap(m_text);
        }
    }
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    std::basic_string<Ch>& Text() { return m_text; }

private:
    static thread_local std::basic_string<Ch> m_text;
};

template <typename Ch>
thread_local std::basic_string<Ch> CRoom<Ch>::m_text;

template <typename Ch>
std::basic_string<Ch> FormatAll(const Ch* format, va_list args)
{
    CRoom<Ch> room;
    FormatAppend(room.Text(), format, args);
    return room.Text();
}

// Formats no further than the buffer holds; the text is put together
// beside the buffer first, as an argument may point into it.
template <typename Ch>
int FormatInto(Ch* buffer, std::size_t count, const Ch* format, va_list args)
{
    if (!buffer || count == 0)
    {
        return -1;
    }
    CRoom<Ch> room;
    COutput<Ch> out(room.Text(), count - 1);
    CFormatter<Ch>(format, args, out).Run();
    const int n = CopyOut(buffer, count, std::basic_string_view<Ch>(room.Text()));
    return out.Cut() ? -1 : n;
}
} // namespace

void FormatAppendV(std::u16string& text, const char16_t* format, va_list args)
{
    FormatAppend(text, format, args);
}

void FormatAppendV(std::string& text, const char* format, va_list args)
{
    FormatAppend(text, format, args);
}

std::u16string FormatV(const char16_t* format, va_list args)
{
    return FormatAll(format, args);
}

std::string FormatV(const char* format, va_list args)
{
    return FormatAll(format, args);
}

std::u16string Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string out = FormatV(format, args);
    va_end(args);
    return out;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

int FormatToBufferV(char16_t* buffer, std::size_t count, const char16_t* format, va_list args)
{
    return FormatInto(buffer, count, format, args);
}

int FormatToBufferV(char* buffer, std::size_t count, const char* format, va_list args)
{
    return FormatInto(buffer, count, format, args);
}

int FormatToBuffer(char16_t* buffer, std::size_t count, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatToBufferV(buffer, count, format, args);
    va_end(args);
    return n;
}

int FormatToBuffer(char* buffer, std::size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatToBufferV(buffer, count, format, args);
    va_end(args);
    return n;
}

int CopyToBuffer(char16_t* buffer, std::size_t count, std::u16string_view text)
{
    return CopyOut(buffer, count, text);
}

int CopyToBuffer(char* buffer, std::size_t count, std::string_view text)
{
    return CopyOut(buffer, count, text);
}

template <typename Ch>
bool CopyWholeOut(Ch* buffer, std::size_t count, std::basic_string_view<Ch> text)
{
    if (buffer == nullptr || count == 0)
    {
        return false;
    }
    if (text.size() >= count)
    {
        buffer[0] = Ch(0);
        return false;
    }
    return CopyOut(buffer, count, text) >= 0;
}

bool CopyWhole(char16_t* buffer, std::size_t count, std::u16string_view text)
{
    return CopyWholeOut(buffer, count, text);
}

bool CopyWhole(char* buffer, std::size_t count, std::string_view text)
{
    return CopyWholeOut(buffer, count, text);
}
} // namespace platform::base
