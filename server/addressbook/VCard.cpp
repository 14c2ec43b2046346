/*
 * Reads one vCard into an ordered list of lines and writes it back, carrying along properties that
 * nothing here interprets. Parse checks the encoding, joins folded lines and splits each into
 * group, name, parameters and value; Serialize goes the other way, quoting and folding again. A
 * line's value stays in its escaped form: Text, SplitComponents and SplitList unescape on reading,
 * SetText, JoinComponents and JoinList escape on writing. Parsed property and parameter names are
 * upper-cased and then compared exactly, so callers have to look them up in upper case.
 */
#include "server/addressbook/VCard.h"

#include "platform/base/text.h"

#include <algorithm>
#include <cctype>

namespace
{
// Whether the bytes are UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end)
    {
        if (*p < 0x80)
        {
            ++p;
            continue;
        }
        // The lead byte tells how many continuation bytes follow. 0x80 to 0xBF cannot lead, and
        // 0xC0 and 0xC1 could start nothing but overlong forms, so these give -1.
        int more = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC2 ? 1 : -1;
        // A sequence needs more + 1 bytes, so one cut off by the end of the text is refused before
        // p[i] is read.
        if (more < 0 || *p > 0xF4 || end - p <= more)
        {
            return false;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three further bytes. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
        unsigned code = *p & (0x3F >> more);
        for (int i = 1; i <= more; ++i)
        {
            if ((p[i] & 0xC0) != 0x80)
            {
                return false;
            }
            code = code << 6 | (p[i] & 0x3F);
        }
        // Two-byte sequences need no range check, since a lead of 0xC2 or more already means at
        // least 0x80.
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (more == 3 && (code < 0x10000 || code > 0x10FFFF)))
        {
            return false;
        }
        p += more + 1;
    }
    return true;
}

std::string Upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
    {
        // toupper is undefined for negative values other than EOF, hence the unsigned char for
        // bytes of 0x80 and above.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

bool EqualsUpper(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Upper(a) == Upper(b);
}

// Unfolds the text into logical lines; CRLF or LF line ends.
std::vector<std::string> Unfold(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        // A line starting with a blank or tab continues the one before, and just that one
        // character is dropped: "NOTE:ab", CRLF, " cd" becomes "NOTE:abcd". With no line before
        // it, it is kept as it stands.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
        {
            lines.back().append(line.substr(1));
        }
        else
        {
            lines.emplace_back(line);
        }
    }
    // Blank lines at the end go, so that Parse can expect END:VCARD as the last line.
    while (!lines.empty() && lines.back().empty())
    {
        lines.pop_back();
    }
    return lines;
}

// Splits at commas outside quotes and drops the quotes themselves: "a,b",c gives the two values
// a,b and c. An empty text gives one empty value, not none.
std::vector<std::string> SplitParamValues(std::string_view text)
{
    std::vector<std::string> values;
    std::string current;
    bool quoted = false;
    for (char c : text)
    {
        if (c == '"')
        {
            quoted = !quoted;
        }
        else if (c == ',' && !quoted)
        {
            values.push_back(current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    values.push_back(current);
    return values;
}

// Splits one unfolded line, leaving the value untouched. item1.TEL;TYPE=home:123 gives group
// "item1", name "TEL", TYPE with the value "home", and value "123"; the group and the parameter
// values keep their case. A line without a colon or without a valid name gives nullopt, which
// makes Parse refuse the whole card.
std::optional<CVCardLine> ParseLine(std::string_view line)
{
    // The name and parameters end at the first ':' outside quotes.
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == '"')
        {
            quoted = !quoted;
        }
        else if (line[i] == ':' && !quoted)
        {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos || colon == 0)
    {
        return std::nullopt;
    }
    CVCardLine result;
    result.value = std::string(line.substr(colon + 1));
    std::string_view head = line.substr(0, colon);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    quoted = false;
    for (std::size_t i = 0; i < head.size(); ++i)
    {
        // Semicolons inside quotes belong to a parameter value and do not start a new parameter.
        if (head[i] == '"')
        {
            quoted = !quoted;
        }
        else if (head[i] == ';' && !quoted)
        {
            parts.push_back(head.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(head.substr(start));
    std::string name(parts[0]);
    if (std::size_t dot = name.find('.'); dot != std::string::npos)
    {
        result.group = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    if (name.empty())
    {
        return std::nullopt;
    }
    // Names are letters, digits and "-" by the standard; other writers use
    // "_" too. Blanks and control characters are no name.
    for (char c : name)
    {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
        {
            return std::nullopt;
        }
    }
    result.name = Upper(name);
    for (std::size_t i = 1; i < parts.size(); ++i)
    {
        std::string_view part = parts[i];
        // The first "=" ends the parameter name; later ones stay in the value.
        std::size_t equals = part.find('=');
        CVCardParam param;
        if (equals == std::string_view::npos)
        {
            // vCard 2.1 writes bare types ("TEL;HOME;VOICE").
            param.name = "TYPE";
            param.values = {std::string(part)};
        }
        else
        {
            param.name = Upper(part.substr(0, equals));
            param.values = SplitParamValues(part.substr(equals + 1));
        }
        result.params.push_back(std::move(param));
    }
    return result;
}

bool NeedsQuotes(std::string_view value)
{
    // Unquoted, each of these characters would end the value, the parameter or the whole head when
    // the line is parsed again.
    return value.find_first_of(":;,") != std::string_view::npos;
}

void AppendFolded(std::string& out, std::string_view line)
{
    // Lines longer than 75 octets are folded, never inside a UTF-8 sequence.
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the break waits for the next
        // byte that starts one. The blank opening the new line counts towards its width, which
        // therefore restarts at 1.
        if (width >= 74 && (c & 0xC0) != 0x80)
        {
            out += "\r\n ";
            width = 1;
        }
        out += static_cast<char>(c);
        ++width;
    }
    out += "\r\n";
}
} // namespace

std::vector<std::string> CVCardLine::ParamValues(std::string_view param) const
{
    std::vector<std::string> values;
    for (const CVCardParam& p : params)
    {
        if (p.name == param)
        {
            for (const std::string& v : p.values)
            {
                // TYPE=HOME,VOICE and TYPE="HOME,VOICE" alike.
                for (const std::string& piece : SplitParamValues(v))
                {
                    values.push_back(Upper(piece));
                }
            }
        }
    }
    return values;
}

bool CVCardLine::HasType(std::string_view type) const
{
    std::vector<std::string> types = ParamValues("TYPE");
    return std::find(types.begin(), types.end(), Upper(type)) != types.end();
}

// Replaces every parameter of that name with a single one at the end of the list. The name is
// stored as given, so pass it in upper case or later lookups will miss it.
void CVCardLine::SetParam(std::string_view param, std::vector<std::string> values)
{
    RemoveParam(param);
    params.push_back({std::string(param), std::move(values)});
}

void CVCardLine::RemoveParam(std::string_view param)
{
    std::erase_if(params, [&](const CVCardParam& p) { return p.name == param; });
}

// ParamValues upper-cases its results, so ENCODING=b and ENCODING=base64 both match. The bare form
// PHOTO;BASE64: is stored by ParseLine as a TYPE, which the last test finds.
bool CVCardLine::IsBase64() const
{
    for (const std::string& e : ParamValues("ENCODING"))
    {
        if (e == "B" || e == "BASE64")
        {
            return true;
        }
    }
    return HasType("BASE64");
}

// Accepts exactly one card, with BEGIN:VCARD first and END:VCARD last in any letter case. One line
// that cannot be parsed rejects the card as a whole, so a caller does not get a card with lines
// silently dropped.
std::optional<CVCard> CVCard::Parse(std::string_view text)
{
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    {
        text.remove_prefix(3);
    }
    if (!IsUtf8(text))
    {
        return std::nullopt;
    }
    std::vector<std::string> lines = Unfold(text);
    while (!lines.empty() && lines.front().empty())
    {
        lines.erase(lines.begin());
    }
    // With fewer than two lines, front() and back() would be the same line or would not exist.
    if (lines.size() < 2 || !EqualsUpper(lines.front(), "BEGIN:VCARD") ||
        !EqualsUpper(lines.back(), "END:VCARD"))
    {
        return std::nullopt;
    }
    CVCard card;
    // BEGIN and END stay out of m_lines; Serialize writes them itself.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    {
        if (lines[i].empty())
        {
            continue;
        }
        std::optional<CVCardLine> line = ParseLine(lines[i]);
        if (!line || line->name == "BEGIN" || line->name == "END")
        {
            return std::nullopt; // a second or nested card is not ours to split
        }
        card.m_lines.push_back(std::move(*line));
    }
    return card;
}

CVCard CVCard::New()
{
    CVCard card;
    card.m_lines.push_back({"", "VERSION", {}, "3.0"});
    return card;
}

std::string CVCard::Serialize() const
{
    std::string out = "BEGIN:VCARD\r\n";
    for (const CVCardLine& line : m_lines)
    {
        std::string text;
        if (!line.group.empty())
        {
            text += line.group + ".";
        }
        text += line.name;
        for (const CVCardParam& param : line.params)
        {
            text += ";" + param.name + "=";
            for (std::size_t i = 0; i < param.values.size(); ++i)
            {
                if (i)
                {
                    text += ",";
                }
                // Parsing took the quotes off, so they are put back where the value needs them. A
                // bare type comes out in the named form: TEL;HOME:1 is written as TEL;TYPE=HOME:1.
                text +=
                    NeedsQuotes(param.values[i]) ? "\"" + param.values[i] + "\"" : param.values[i];
            }
        }
        text += ":" + line.value;
        AppendFolded(out, text);
    }
    out += "END:VCARD\r\n";
    return out;
}

// Returns the first line of that name, or null. The pointer reaches into m_lines, so it must not
// be used once that line has been removed.
const CVCardLine* CVCard::Find(std::string_view name) const
{
    for (const CVCardLine& line : m_lines)
    {
        if (line.name == name)
        {
            return &line;
        }
    }
    return nullptr;
}

CVCardLine* CVCard::Find(std::string_view name)
{
    // The cast is sound because this overload runs on a card that is not const itself.
    return const_cast<CVCardLine*>(static_cast<const CVCard*>(this)->Find(name));
}

std::string CVCard::Text(std::string_view name) const
{
    const CVCardLine* line = Find(name);
    return line ? UnescapeText(line->value) : std::string();
}

// Removes all lines of that name, with their groups and parameters, and appends one plain line at
// the end. An empty text therefore deletes the property.
void CVCard::SetText(std::string_view name, std::string_view text)
{
    Remove(name);
    if (!text.empty())
    {
        Add({"", std::string(name), {}, EscapeText(text)});
    }
}

void CVCard::Remove(std::string_view name)
{
    std::erase_if(m_lines, [&](const CVCardLine& line) { return line.name == name; });
}

void CVCard::Add(CVCardLine line)
{
    m_lines.push_back(std::move(line));
}

std::string EscapeText(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case ',':
            out += "\\,";
            break;
        case ';':
            out += "\\;";
            break;
        case '\r':
            // The CR of a CRLF is skipped and the LF that follows writes the one "\n"; a CR on its
            // own is written as a line break too.
            if (i + 1 < text.size() && text[i + 1] == '\n')
            {
                break; // CRLF is one line break
            }
            out += "\\n";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string UnescapeText(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A backslash takes the next character with it: "\n" and "\N" become a line break, any
        // other character stands for itself. A backslash at the very end has no partner and is
        // kept.
        if (text[i] == '\\' && i + 1 < text.size())
        {
            const char next = text[++i];
            out += next == 'n' || next == 'N' ? '\n' : next;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

namespace
{
std::vector<std::string> SplitEscaped(std::string_view value, char separator)
{
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        // Escape pairs are copied whole so that an escaped separator does not split, and each
        // piece is unescaped afterwards. With ";" as separator, a\;b;c gives "a;b" and "c";
        // unescaping first would give three pieces.
        if (value[i] == '\\' && i + 1 < value.size())
        {
            current += value[i];
            current += value[++i];
        }
        else if (value[i] == separator)
        {
            pieces.push_back(UnescapeText(current));
            current.clear();
        }
        else
        {
            current += value[i];
        }
    }
    pieces.push_back(UnescapeText(current));
    return pieces;
}
} // namespace

// Empty components are kept because their position carries the meaning: ";Ann" gives an empty
// first component and "Ann". An empty value gives one empty component.
std::vector<std::string> SplitComponents(std::string_view value)
{
    return SplitEscaped(value, ';');
}

std::string JoinComponents(const std::vector<std::string>& components)
{
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        if (i)
        {
            out += ';';
        }
        out += EscapeText(components[i]);
    }
    return out;
}

std::vector<std::string> SplitList(std::string_view value)
{
    std::vector<std::string> items = SplitEscaped(value, ',');
    // Position means nothing in a list, so empty items are dropped; an empty value gives an empty
    // list.
    std::erase_if(items, [](const std::string& item) { return item.empty(); });
    return items;
}

std::string JoinList(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i)
        {
            out += ',';
        }
        out += EscapeText(items[i]);
    }
    return out;
}

std::string Base64Encode(std::string_view bytes)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
    {
        // Three bytes make 24 bits, read out as four digits of 6 bits each: "Man" gives "TWFu".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes left over are padded with zero bits to whole digits and with "=" to four
    // characters: "M" gives "TQ==", "Ma" gives "TWE=".
    if (i < bytes.size())
    {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
        {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Blanks, line breaks and "=" are skipped wherever they stand; any other character outside the
// alphabet gives nullopt. An empty text gives an empty result.
std::optional<std::string> Base64Decode(std::string_view text)
{
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text)
    {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return std::nullopt;
        // Older bits may run off the top of value, which does no harm: at most the lowest 12 are
        // still needed. For "TQ==", 19 and 16 give 1232 with 12 bits; shifted right by 4 that is
        // 77, "M", and the 4 bits left over are dropped.
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}
