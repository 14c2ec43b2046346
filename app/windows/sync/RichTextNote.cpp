/*
 * Turns contact notes from RTF into plain UTF-16 and back. Reading is one pass over the text:
 * braces save and restore the group's state, control words and symbols change that state or give
 * text, and escaped bytes gather until the next shown text or the end decodes them together.
 * Writing puts a fixed header before the text and escapes what RTF can't hold as it is. Both
 * directions rely on one rule: the writer ends with a paragraph break and the reader drops one.
 */
#include "app/windows/sync/RichTextNote.h"

#include <array>
#include <cstdint>
#include <iconv.h>
#include <string_view>
#include <vector>

namespace
{
// Destinations whose text is not part of the note.
constexpr std::array<std::u16string_view, 24> kSkippedDestinations = {
    u"fonttbl", u"colortbl",  u"stylesheet", u"info",         u"pict",      u"header",
    u"footer",  u"headerl",   u"headerr",    u"headerf",      u"footerl",   u"footerr",
    u"footerf", u"footnote",  u"object",     u"fldinst",      u"listtable", u"listoverridetable",
    u"rsidtbl", u"generator", u"themedata",  u"latentstyles", u"datastore", u"xmlnstbl",
};

struct SymbolWord
{
    std::u16string_view word;
    std::u16string_view text;
};
// Words are compared whole, after the reader has taken every letter, so \pard is not mistaken for
// \par nor \linex for \line.
constexpr std::array<SymbolWord, 17> kSymbols = {{
    {u"par", u"\r\n"},
    {u"line", u"\r\n"},
    {u"sect", u"\r\n"},
    {u"page", u"\r\n"},
    {u"row", u"\r\n"},
    {u"tab", u"\t"},
    {u"cell", u"\t"},
    {u"emdash", u"\u2014"},
    {u"endash", u"\u2013"},
    {u"bullet", u"\u2022"},
    {u"lquote", u"\u2018"},
    {u"rquote", u"\u2019"},
    {u"ldblquote", u"\u201C"},
    {u"rdblquote", u"\u201D"},
    {u"emspace", u"\u2003"},
    {u"enspace", u"\u2002"},
    {u"qmspace", u"\u2005"},
}};

// Bytes of the document's code page to UTF-16 (iconv knows the Windows
// code pages as "CP<n>"); a byte it cannot read stays as its Latin-1 value.
std::u16string Decode(const std::string& bytes, int codePage)
{
    // Code page 10000 is Mac Roman, which iconv knows by name and not by number; 1252 becomes
    // "CP1252".
    const std::string name = codePage == 10000 ? "MACINTOSH" : "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    // A code page iconv doesn't know is read as Windows-1252; if that can't be opened either, each
    // byte becomes the character of the same value.
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        cd = iconv_open("UTF-16LE", "CP1252");
    }
    std::u16string out;
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        for (unsigned char c : bytes)
        {
            out.push_back(c);
        }
        return out;
    }
    // Four output bytes for each input byte leave room for a surrogate pair from every one of
    // them.
    std::vector<char> buffer(bytes.size() * 4 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0)
    {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // The low byte comes first whatever the machine's own order: E9 00 becomes 0x00E9.
        for (const char* p = buffer.data(); p + 1 < outPtr; p += 2)
        {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                                (static_cast<unsigned char>(p[1]) << 8)));
        }
        // iconv stops with the input pointer on the byte it can't read, and what came before is
        // already in the output. Passing that one byte through keeps the order and makes sure the
        // loop moves on, also for a character cut off at the end.
        if (rc == static_cast<std::size_t>(-1) && inLeft > 0)
        {
            out.push_back(static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// Serves one Run: neither the position nor the output is reset. It keeps a view of the text and no
// copy, so the text must outlive it.
class Reader
{
public:
    explicit Reader(std::u16string_view rtf) : m_rtf(rtf) {}

    std::u16string Run()
    {
        while (m_pos < m_rtf.size())
        {
            const char16_t c = m_rtf[m_pos++];
            if (c == u'{')
            {
                // What a control word sets inside a group ends with the group, so the state is
                // copied here and put back at the closing brace.
                m_stack.push_back(m_state);
            }
            else if (c == u'}')
            {
                // A closing brace with no opening one is ignored and the state stays as it is.
                if (!m_stack.empty())
                {
                    m_state = m_stack.back();
                    m_stack.pop_back();
                }
            }
            else if (c == u'\\')
            {
                Control();
            }
            else if (c != u'\r' && c != u'\n')
            {
                // Bare line ends in RTF source are only layout; the note's own breaks come as
                // control words.
                Char(std::u16string(1, c));
            }
        }
        // Escaped bytes at the very end have no later text to push them out.
        Flush();
        // Only one break goes: "a\r\n\r\n" gives "a\r\n".
        if (m_out.ends_with(u"\r\n"))
        {
            m_out.resize(m_out.size() - 2);
        }
        return m_out;
    }

private:
    struct State
    {
        bool skip = false;
        int uc = 1;
    };

    // One unit of output, or of the fallback that follows a \uN.
    bool Skipping()
    {
        // Asking also spends one unit of a pending fallback, so it must be called exactly once for
        // each unit.
        if (m_pendingSkip > 0)
        {
            --m_pendingSkip;
            return true;
        }
        return m_state.skip;
    }
    void Char(const std::u16string& text)
    {
        if (Skipping())
        {
            return;
        }
        // Bytes that came earlier must be decoded first, or they would land behind this text.
        Flush();
        m_out += text;
    }
    // Bytes are decoded as a run because a double-byte code page needs both halves at once:
    // \'82\'a0 in code page 932 is one character.
    void Flush()
    {
        if (!m_bytes.empty())
        {
            m_out += Decode(m_bytes, m_codePage);
            m_bytes.clear();
        }
    }

    void Control()
    {
        if (m_pos >= m_rtf.size())
        {
            return;
        }
        const char16_t c = m_rtf[m_pos];
        if (!IsLetter(c))
        {
            ++m_pos;
            ControlSymbol(c);
            return;
        }
        std::u16string word;
        while (m_pos < m_rtf.size() && IsLetter(m_rtf[m_pos]))
        {
            word.push_back(m_rtf[m_pos++]);
        }
        bool hasNumber = false;
        long number = 0;
        bool negative = false;
        if (m_pos < m_rtf.size() && m_rtf[m_pos] == u'-')
        {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_rtf.size() && m_rtf[m_pos] >= u'0' && m_rtf[m_pos] <= u'9')
        {
            hasNumber = true;
            number = std::min(number * 10 + (m_rtf[m_pos++] - u'0'), 0x7FFFFFFFL / 10);
        }
        if (negative)
        {
            number = -number;
        }
        // One space after a control word only ends it; a second one is text.
        if (m_pos < m_rtf.size() && m_rtf[m_pos] == u' ')
        {
            ++m_pos;
        }
        Word(word, hasNumber, number);
    }

    void ControlSymbol(char16_t c)
    {
        switch (c)
        {
        case u'\\':
        case u'{':
        case u'}':
            Char(std::u16string(1, c));
            break;
        case u'~':
            Char(u"\u00A0");
            break;
        case u'_':
            Char(u"\u2011");
            break;
        case u'\r':
        case u'\n':
            Char(u"\r\n");
            break;
        case u'*':
            // An ignorable destination: what this reader does not know goes.
            m_state.skip = true;
            break;
        case u'\'':
        {
            // The digits are read even when the byte is to be skipped, so they don't show up as
            // text. A byte that is read counts as one fallback unit.
            const int value = Hex(2);
            if (value >= 0 && !Skipping())
            {
                m_bytes.push_back(static_cast<char>(value));
            }
            break;
        }
        default:
            // \- (an optional hyphen) and the rest show nothing.
            static_cast<void>(Skipping());
            break;
        }
    }

    void Word(const std::u16string& word, bool hasNumber, long number)
    {
        if (word == u"u" && hasNumber)
        {
            const bool skip = Skipping();
            // RTF writes the unit as signed 16-bit: -3913 wraps to 0xF0B7. The halves of a
            // surrogate pair arrive as two words and join in the output.
            const char16_t unit = static_cast<char16_t>(static_cast<std::uint16_t>(number));
            if (!skip)
            {
                Flush();
                m_out.push_back(unit);
            }
            m_pendingSkip = m_state.uc;
            return;
        }
        if (word == u"uc")
        {
            m_state.uc = hasNumber ? static_cast<int>(std::max(0L, number)) : 1;
            return;
        }
        if (word == u"bin" && hasNumber)
        {
            // Raw binary data may hold braces and backslashes, so it is jumped over unread, at
            // most to the end of the text.
            m_pos = std::min(m_rtf.size(), m_pos + static_cast<std::size_t>(std::max(0L, number)));
            return;
        }
        if (word == u"ansicpg" && hasNumber)
        {
            m_codePage = static_cast<int>(number);
            return;
        }
        if (word == u"mac")
        {
            m_codePage = 10000;
            return;
        }
        if (word == u"pc")
        {
            m_codePage = 437;
            return;
        }
        if (word == u"pca")
        {
            m_codePage = 850;
            return;
        }
        for (std::u16string_view skipped : kSkippedDestinations)
        {
            if (word == skipped)
            {
                m_state.skip = true;
                return;
            }
        }
        // Through Char a symbol word stays silent in a skipped group and counts as one unit of a
        // fallback.
        for (const SymbolWord& symbol : kSymbols)
        {
            if (word == symbol.word)
            {
                Char(std::u16string(symbol.text));
                return;
            }
        }
        // Any other word is formatting; inside a \uN fallback it counts as one unit.
        if (m_pendingSkip > 0)
        {
            --m_pendingSkip;
        }
    }

    // Gives -1 at the first character that is no hex digit and leaves that one unread; "e9" gives
    // 14 * 16 + 9 = 233.
    int Hex(int digits)
    {
        int value = 0;
        for (int i = 0; i < digits; ++i)
        {
            if (m_pos >= m_rtf.size())
            {
                return -1;
            }
            const char16_t c = m_rtf[m_pos];
            int digit = -1;
            if (c >= u'0' && c <= u'9')
            {
                digit = c - u'0';
            }
            else if (c >= u'a' && c <= u'f')
            {
                digit = c - u'a' + 10;
            }
            else if (c >= u'A' && c <= u'F')
            {
                digit = c - u'A' + 10;
            }
            if (digit < 0)
            {
                return -1;
            }
            value = value * 16 + digit;
            ++m_pos;
        }
        return value;
    }

    static bool IsLetter(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }

    std::u16string_view m_rtf;
    std::size_t m_pos = 0;
    State m_state;
    std::vector<State> m_stack;
    int m_pendingSkip = 0;
    int m_codePage = 1252;
    std::string m_bytes;
    std::u16string m_out;
};
} // namespace

std::u16string RtfToPlainText(std::u16string_view rtf)
{
    return Reader(rtf).Run();
}

std::u16string PlainTextToRtf(std::u16string_view text)
{
    std::u16string rtf = u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 "
                         u"Segoe UI;}}\r\n\\viewkind4\\pard\\f0\\fs17 ";
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        // CR LF, a lone CR and a lone LF each make one paragraph, so "a\nb" comes back as
        // "a\r\nb".
        if (c == u'\r' || c == u'\n')
        {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            {
                ++i;
            }
            rtf += u"\\par\r\n";
        }
        else if (c == u'\t')
        {
            // Without the space a following letter would become part of the word.
            rtf += u"\\tab ";
        }
        else if (c == u'\\' || c == u'{' || c == u'}')
        {
            rtf.push_back(u'\\');
            rtf.push_back(c);
        }
        else if (c >= 0x20 && c < 0x80)
        {
            rtf.push_back(c);
        }
        else
        {
            // Signed 16-bit, as RTF writes \u; a surrogate pair is two of them.
            const auto value = static_cast<std::int16_t>(c);
            for (char ch : std::to_string(value))
            {
                rtf.push_back(static_cast<char16_t>(ch));
            }
            rtf.insert(rtf.size() - std::to_string(value).size(), u"\\u");
            rtf.push_back(u'?');
        }
    }
    rtf += u"\\par\r\n}\r\n";
    return rtf;
}
