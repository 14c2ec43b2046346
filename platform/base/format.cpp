#include "platform/base/format.h"

#include "platform/base/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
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

template <typename Ch>
std::basic_string<Ch> Widen(std::string_view ascii)
{
    return std::basic_string<Ch>(ascii.begin(), ascii.end());
}

// Text of the other width, converted to Ch.
std::u16string ToWidth(std::u16string_view text, char16_t)
{
    return std::u16string(text);
}
std::u16string ToWidth(std::string_view text, char16_t)
{
    return Utf8ToUtf16(text);
}
std::string ToWidth(std::u16string_view text, char)
{
    return Utf16ToUtf8(text);
}
std::string ToWidth(std::string_view text, char)
{
    return std::string(text);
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

template <typename Ch>
class CFormatter
{
public:
    CFormatter(const Ch* format, va_list args) : m_format(format) { va_copy(m_args, args); }
    ~CFormatter() { va_end(m_args); }
    CFormatter(const CFormatter&) = delete;
    CFormatter& operator=(const CFormatter&) = delete;

    std::basic_string<Ch> Run()
    {
        if (!m_format)
        {
            return m_out;
        }
        for (const Ch* p = m_format; *p;)
        {
            if (*p != Ch('%'))
            {
                m_out.push_back(*p++);
                continue;
            }
            p = Conversion(p + 1);
        }
        return m_out;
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
            m_out.push_back(Ch('%'));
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
            m_out.push_back(conv);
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
        std::string prefix = value < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
        Integer(prefix, Digits(magnitude, 10, false, spec.precision), spec);
    }

    void Unsigned(Ch conv, const Spec& spec, std::uint64_t value)
    {
        unsigned base = conv == 'o' ? 8 : conv == 'u' ? 10 : 16;
        std::string digits = Digits(value, base, conv == 'X', spec.precision);
        std::string prefix;
        if (spec.alt && value != 0 && base == 16)
        {
            prefix = conv == 'X' ? "0X" : "0x";
        }
        if (spec.alt && base == 8 && (digits.empty() || digits[0] != '0'))
        {
            digits.insert(digits.begin(), '0');
        }
        Integer(prefix, digits, spec);
    }

    static std::string Digits(std::uint64_t value, unsigned base, bool upper, int precision)
    {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string digits;
        for (; value; value /= base)
        {
            digits.insert(digits.begin(), set[value % base]);
        }
        std::size_t least = precision < 0 ? 1 : static_cast<std::size_t>(precision);
        if (digits.size() < least)
        {
            digits.insert(0, least - digits.size(), '0');
        }
        return digits;
    }

    // Pads a number: zeros between sign/prefix and digits for the '0' flag
    // without a precision, spaces otherwise.
    void Integer(const std::string& prefix, std::string digits, const Spec& spec)
    {
        std::size_t length = prefix.size() + digits.size();
        std::size_t width = static_cast<std::size_t>(spec.width);
        if (spec.zero && !spec.left && spec.precision < 0 && length < width)
        {
            digits.insert(0, width - length, '0');
        }
        Padded(Widen<Ch>(prefix + digits), spec, false);
    }

    void Pointer(const Spec& spec)
    {
        auto value = reinterpret_cast<std::uintptr_t>(va_arg(m_args, void*));
        Spec plain = spec;
        plain.precision = sizeof(void*) * 2;
        plain.zero = false;
        Integer("", Digits(value, 16, true, plain.precision), plain);
    }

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
        std::snprintf(q, pattern + sizeof(pattern) - q, "*.*%s%c",
                      spec.size == Size::LongDouble ? "L" : "", conv);
        int precision = spec.precision;
        std::string text;
        const auto print = [&](auto value)
        {
            int n = std::snprintf(nullptr, 0, pattern, spec.width, precision, value);
            if (n > 0)
            {
                text.resize(static_cast<std::size_t>(n) + 1);
                std::snprintf(text.data(), text.size(), pattern, spec.width, precision, value);
                text.resize(static_cast<std::size_t>(n));
            }
        };
        if (spec.size == Size::LongDouble)
        {
            print(va_arg(m_args, long double));
        }
        else
        {
            print(va_arg(m_args, double));
        }
        m_out += Widen<Ch>(text);
    }

    void String(bool wide, const Spec& spec)
    {
        std::basic_string<Ch> text;
        if (wide)
        {
            const auto* s = va_arg(m_args, const char16_t*);
            text = s ? ToWidth(std::u16string_view(s), Ch()) : Widen<Ch>("(null)");
        }
        else
        {
            const auto* s = va_arg(m_args, const char*);
            text = s ? ToWidth(std::string_view(s), Ch()) : Widen<Ch>("(null)");
        }
        if (spec.precision >= 0)
        {
            text.resize(CutPoint(std::basic_string_view<Ch>(text), spec.precision));
        }
        Padded(std::move(text), spec, true);
    }

    void Character(bool wide, const Spec& spec)
    {
        std::basic_string<Ch> text;
        if (wide)
        {
            char16_t c = static_cast<char16_t>(va_arg(m_args, int));
            text = ToWidth(std::u16string_view(&c, 1), Ch());
        }
        else
        {
            char c = static_cast<char>(va_arg(m_args, int));
            text = ToWidth(std::string_view(&c, 1), Ch());
        }
        Padded(std::move(text), spec, true);
    }

    void Padded(std::basic_string<Ch> body, const Spec& spec, bool zeroFlagPads)
    {
        std::size_t width = static_cast<std::size_t>(spec.width);
        std::size_t pad = body.size() < width ? width - body.size() : 0;
        if (spec.left)
        {
            m_out += body;
            m_out.append(pad, Ch(' '));
            return;
        }
        m_out.append(pad, Ch(zeroFlagPads && spec.zero ? '0' : ' '));
        m_out += body;
    }

    const Ch* m_format;
    va_list m_args;
    std::basic_string<Ch> m_out;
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
} // namespace

std::u16string FormatV(const char16_t* format, va_list args)
{
    return CFormatter<char16_t>(format, args).Run();
}

std::string FormatV(const char* format, va_list args)
{
    return CFormatter<char>(format, args).Run();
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
    return CopyToBuffer(buffer, count, FormatV(format, args));
}

int FormatToBufferV(char* buffer, std::size_t count, const char* format, va_list args)
{
    return CopyToBuffer(buffer, count, FormatV(format, args));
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
} // namespace platform::base
