/*
 * Converts note text between plain UTF-16 and RTF, and tells which of the two a text is.
 * PlainToRtf writes a small fixed header and escapes what RTF treats specially. RtfToPlain scans a
 * document once, keeping the text and dropping formatting, with a stack of states that follows the
 * braces. The two agree on the closing paragraph mark: the writer adds one and the reader removes
 * one, so "a\nb" comes back as "a\nb" and an empty text comes back empty.
 */
#include "server/addressbook/NoteRtf.h"

#include "platform/base/text.h"

#include <cstdlib>
#include <iconv.h>
#include <string>
#include <vector>

std::u16string PlainToRtf(std::u16string_view text)
{
    std::u16string out =
        u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Calibri;}}\\f0 ";
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        // The CR of a CRLF pair is dropped and its LF writes the paragraph, so the pair gives one
        // \par. A lone CR gives one too, which means line ends of any kind read back as LF.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
        {
            continue;
        }
        if (c == u'\n' || c == u'\r')
        {
            out += u"\\par\n";
        }
        else if (c == u'\t')
        {
            out += u"\\tab ";
        }
        else if (c == u'\\' || c == u'{' || c == u'}')
        {
            out += u'\\';
            out += c;
        }
        else if (c < 0x80)
        {
            out += c;
        }
        else
        {
            // RTF's \u takes a signed 16-bit number; '?' is the fallback
            // for readers without Unicode.
            out += u"\\u" + platform::base::Utf8ToUtf16(std::to_string(static_cast<int16_t>(c))) +
                   u"?";
        }
    }
    // The last paragraph is closed as every RTF writer closes it; the
    // reader drops that one mark again.
    out += u"\\par}";
    return out;
}

// Leading blanks are allowed, and text that is empty or all blank is not RTF. Only the opening
// "{\rtf" is checked, not whether the rest is well formed.
bool IsRtf(std::u16string_view text)
{
    std::size_t start = text.find_first_not_of(u" \t\r\n");
    return start != std::u16string_view::npos && text.substr(start).starts_with(u"{\\rtf");
}

namespace
{
// One byte of the document's code page as UTF-16.
std::u16string FromCodePage(unsigned char byte, int codePage)
{
    if (byte < 0x80)
    {
        return std::u16string(1, byte);
    }
    // A code page of 0 falls back to 1252. A page iconv does not know, or a byte it cannot
    // convert, yields '?' so that the character still leaves a trace in the text.
    const std::string name = "CP" + std::to_string(codePage ? codePage : 1252);
    // Naming the byte order keeps iconv from putting a byte order mark in front of the character.
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        return u"?";
    }
    char in[1] = {static_cast<char>(byte)};
    char16_t out[4] = {};
    char* inPtr = in;
    size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1))
    {
        return u"?";
    }
    // The length comes from the bytes used: 0x80 in page 1252 becomes U+20AC, which leaves 6 of
    // the 8 bytes, and (8 - 6) / 2 is one unit.
    return std::u16string(out, (sizeof out - outLeft) / 2);
}

struct GroupState
{
    bool skip = false;
    int unicodeSkip = 1;
};

// Tells whether a control word opens a group whose content is not note text, such as the font
// table. The whole word must match, so a longer word that merely begins like one of these does not
// hide its group.
bool IsDestination(std::u16string_view word)
{
    static constexpr std::u16string_view kSkipped[] = {
        u"fonttbl",
        u"colortbl",
        u"stylesheet",
        u"info",
        u"pict",
        u"header",
        u"footer",
        u"headerl",
        u"headerr",
        u"footerl",
        u"footerr",
        u"object",
        u"themedata",
        u"colorschememapping",
        u"latentstyles",
        u"datastore",
        u"xmlnstbl",
        u"listtable",
        u"listoverridetable",
        u"rsidtbl",
        u"generator",
        u"fldinst",
    };
    for (std::u16string_view skipped : kSkipped)
    {
        if (word == skipped)
        {
            return true;
        }
    }
    return false;
}
} // namespace

std::u16string RtfToPlain(std::u16string_view rtf)
{
    std::u16string out;
    // Starts with one entry for text outside any brace. That entry is never popped, so a surplus
    // '}' does no harm and back() has an element to return.
    std::vector<GroupState> stack{{}};
    int codePage = 1252;
    int pendingSkip = 0;                        // fallback characters still to skip after a \u
    std::size_t lastPar = std::u16string::npos; // the length of the text after the last \par
    std::size_t i = 0;
    while (i < rtf.size())
    {
        const char16_t c = rtf[i];
        GroupState& state = stack.back();
        if (c == u'{')
        {
            // The new group inherits a copy of the outer state, so groups nested in a skipped one
            // are skipped too, and popping restores the outer settings. The push may move the
            // entries, so state must not be used after it; each pass fetches it anew.
            stack.push_back(state);
            ++i;
            continue;
        }
        if (c == u'}')
        {
            if (stack.size() > 1)
            {
                stack.pop_back();
            }
            // Fallback characters do not reach past the end of the group, so a short fallback
            // cannot swallow text that follows the brace.
            pendingSkip = 0;
            ++i;
            continue;
        }
        if (c == u'\\')
        {
            ++i;
            if (i >= rtf.size())
            {
                break;
            }
            const char16_t next = rtf[i];
            if (next == u'\\' || next == u'{' || next == u'}')
            {
                // An escaped character counts as one fallback character, as does a \' byte below.
                if (pendingSkip > 0)
                    --pendingSkip;
                else if (!state.skip)
                    out += next;
                ++i;
                continue;
            }
            if (next == u'*')
            {
                // \* marks a destination that a reader may ignore if it does not know it; here the
                // rest of the group is dropped whatever word follows.
                state.skip = true;
                ++i;
                continue;
            }
            if (next == u'\'')
            {
                const std::string hex = platform::base::Utf16ToUtf8(rtf.substr(i + 1, 2));
                // Passes the quote and two digits. At a cut-off end this may step beyond the text,
                // which simply ends the loop; the size check then drops the incomplete byte.
                i += 3;
                if (pendingSkip > 0)
                {
                    --pendingSkip;
                }
                else if (!state.skip && hex.size() == 2)
                {
                    out += FromCodePage(
                        static_cast<unsigned char>(std::strtoul(hex.c_str(), nullptr, 16)),
                        codePage);
                }
                continue;
            }
            if (next == u'\r' || next == u'\n')
            {
                if (!state.skip)
                    out += u'\n';
                ++i;
                continue;
            }
            if (next == u'~')
            {
                if (!state.skip)
                    out += u'\u00A0';
                ++i;
                continue;
            }
            if (!((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z')))
            {
                ++i; // other control symbols carry no text
                continue;
            }
            std::size_t start = i;
            while (i < rtf.size() &&
                   ((rtf[i] >= u'a' && rtf[i] <= u'z') || (rtf[i] >= u'A' && rtf[i] <= u'Z')))
            {
                ++i;
            }
            std::u16string_view word = rtf.substr(start, i - start);
            bool hasNumber = false;
            long number = 0;
            std::size_t numberStart = i;
            if (i < rtf.size() && (rtf[i] == u'-' || (rtf[i] >= u'0' && rtf[i] <= u'9')))
            {
                ++i;
                while (i < rtf.size() && rtf[i] >= u'0' && rtf[i] <= u'9')
                {
                    ++i;
                }
                number = std::strtol(
                    platform::base::Utf16ToUtf8(rtf.substr(numberStart, i - numberStart)).c_str(),
                    nullptr, 10);
                hasNumber = true;
            }
            // Only one space is the delimiter, so in "\tab  x" the second space is kept as text.
            if (i < rtf.size() && rtf[i] == u' ')
            {
                ++i; // the delimiter belongs to the control word
            }
            if (IsDestination(word))
            {
                state.skip = true;
            }
            else if (word == u"ansicpg" && hasNumber)
            {
                codePage = static_cast<int>(number);
            }
            else if (word == u"uc" && hasNumber)
            {
                state.unicodeSkip = static_cast<int>(number);
            }
            else if (word == u"u" && hasNumber)
            {
                if (!state.skip)
                {
                    out += static_cast<char16_t>(number < 0 ? number + 65536 : number);
                }
                pendingSkip = state.unicodeSkip;
            }
            else if (!state.skip && (word == u"par" || word == u"line"))
            {
                out += u'\n';
                // Records the length just after the mark. Text added later makes out longer than
                // this, so the check at the end matches only a \par with no text after it; a final
                // \line is kept.
                lastPar = word == u"par" ? out.size() : std::u16string::npos;
                continue;
            }
            else if (!state.skip && word == u"tab")
            {
                out += u'\t';
            }
            continue;
        }
        if (c == u'\r' || c == u'\n')
        {
            // This is why the line feed PlainToRtf writes after \par ends the control word without
            // adding a second line.
            ++i; // line ends in the source are no text
            continue;
        }
        if (pendingSkip > 0)
        {
            --pendingSkip;
        }
        else if (!state.skip)
        {
            out += c;
        }
        ++i;
    }
    // The mark that closes the last paragraph adds no line of its own.
    if (lastPar == out.size() && !out.empty())
    {
        out.pop_back();
    }
    return out;
}
