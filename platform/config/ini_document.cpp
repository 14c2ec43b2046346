/*
 * Keeps an INI text as a vector of lines, each holding its own text beside the kind, name and
 * value read from it. The constructor splits the text and Parse classifies each line; lookups then
 * work on indices into m_lines, with FindSection giving the header and SectionEnd the bound of the
 * search below it. Edits insert, replace or erase whole lines, and new ones pass through Parse
 * too, so the fields match the text. An index is good only until lines move.
 */
#include "platform/config/ini_document.h"

#include "platform/base/case.h"

namespace platform::config
{
namespace
{
constexpr std::size_t npos = std::u16string::npos;

// The result is a view into the argument. For "  a b " the first non-blank is at 2 and the last at
// 4, so 4 - 2 + 1 = 3 characters remain.
std::u16string_view Trim(std::u16string_view text)
{
    const std::u16string_view blanks = u" \t\r";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

template <typename List>
bool Contains(const List& list, std::u16string_view name)
{
    for (const auto& item : list)
    {
        if (base::EqualsNoCase(item, name))
        {
            return true;
        }
    }
    return false;
}
} // namespace

CIniDocument::CIniDocument(std::u16string_view text)
{
    std::size_t start = 0;
    // A final line end adds no empty line: "a\nb\n" leaves start at 4, the size, after two lines.
    // An empty text gives no lines.
    while (start < text.size())
    {
        std::size_t end = text.find(u'\n', start);
        std::size_t stop = end == npos ? text.size() : end;
        std::u16string_view line = text.substr(start, stop - start);
        // Line ends are not stored; a "\r" kept here would be doubled when Text adds "\r\n".
        if (!line.empty() && line.back() == u'\r')
        {
            line.remove_suffix(1);
        }
        m_lines.push_back(Parse(std::u16string(line)));
        start = end == npos ? text.size() : end + 1;
    }
}

CIniDocument::Line CIniDocument::Parse(std::u16string text)
{
    Line line;
    std::u16string_view trimmed = Trim(text);
    if (trimmed.starts_with(u'['))
    {
        // An unclosed '[' stays Other even with a '=' in it, since the entry branch is not tried.
        std::size_t close = trimmed.find(u']');
        if (close != npos)
        {
            line.kind = Line::Kind::Section;
            line.name = Trim(trimmed.substr(1, close - 1));
        }
    }
    else if (!trimmed.starts_with(u';'))
    {
        // The first '=' splits, so "a=b=c" is key "a" with value "b=c"; "=x" has no key and stays
        // Other.
        std::size_t equals = trimmed.find(u'=');
        std::u16string_view key =
            equals == npos ? std::u16string_view() : Trim(trimmed.substr(0, equals));
        if (!key.empty())
        {
            line.kind = Line::Kind::Entry;
            line.name = key;
            line.value = Trim(trimmed.substr(equals + 1));
        }
    }
    // Moved last, because trimmed and key are views into text.
    line.text = std::move(text);
    return line;
}

std::size_t CIniDocument::FindSection(std::u16string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i)
    {
        if (m_lines[i].kind == Line::Kind::Section && base::EqualsNoCase(m_lines[i].name, section))
        {
            return i;
        }
    }
    return npos;
}

std::size_t CIniDocument::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section)
    {
        ++i;
    }
    return i;
}

// header must be a real index: npos + 1 wraps to 0, and the search would run over the lines before
// the first section.
std::size_t CIniDocument::FindKey(std::size_t header, std::u16string_view key) const
{
    for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    {
        if (m_lines[i].kind == Line::Kind::Entry && base::EqualsNoCase(m_lines[i].name, key))
        {
            return i;
        }
    }
    return npos;
}

std::vector<std::u16string> CIniDocument::SectionNames() const
{
    std::vector<std::u16string> names;
    for (const Line& line : m_lines)
    {
        if (line.kind == Line::Kind::Section && !Contains(names, line.name))
        {
            names.push_back(line.name);
        }
    }
    return names;
}

template <typename Visit>
void CIniDocument::ForEachEntry(std::u16string_view section, Visit visit) const
{
    std::size_t header = FindSection(section);
    if (header == npos)
    {
        return;
    }
    for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    {
        if (m_lines[i].kind == Line::Kind::Entry)
        {
            visit(m_lines[i]);
        }
    }
}

std::vector<std::u16string> CIniDocument::Keys(std::u16string_view section) const
{
    std::vector<std::u16string> keys;
    ForEachEntry(section,
                 [&](const Line& line)
                 {
                     if (!Contains(keys, line.name))
                     {
                         keys.push_back(line.name);
                     }
                 });
    return keys;
}

std::vector<std::u16string> CIniDocument::Entries(std::u16string_view section) const
{
    std::vector<std::u16string> entries;
    ForEachEntry(section,
                 [&](const Line& line) { entries.push_back(line.name + u"=" + line.value); });
    return entries;
}

std::optional<std::u16string> CIniDocument::Value(std::u16string_view section,
                                                  std::u16string_view key) const
{
    std::size_t header = FindSection(section);
    std::size_t line = header == npos ? npos : FindKey(header, key);
    if (line == npos)
    {
        return std::nullopt;
    }
    return m_lines[line].value;
}

bool CIniDocument::SetValue(std::u16string_view section, std::u16string_view key,
                            std::u16string_view value)
{
    const auto entry = [&](std::u16string_view name)
    { return std::u16string(name) + u"=" + std::u16string(value); };
    std::size_t header = FindSection(section);
    if (header == npos)
    {
        m_lines.push_back(Parse(u"[" + std::u16string(section) + u"]"));
        m_lines.push_back(Parse(entry(key)));
        return true;
    }
    // Only the first section of the name is searched; a key found just in a later one is added
    // here, where Value will read it.
    std::size_t line = FindKey(header, key);
    if (line != npos)
    {
        // As Windows does, an existing key keeps the case it was written with.
        std::u16string text = entry(m_lines[line].name);
        // Compares the whole line, so "a = 1" set to 1 still becomes "a=1" and counts as a change.
        if (m_lines[line].text == text)
        {
            return false;
        }
        m_lines[line] = Parse(std::move(text));
        return true;
    }
    // After the section's last non-blank line, so blank lines before the
    // next section stay where they are.
    std::size_t at = SectionEnd(header);
    // With the header at 0, "a=1" at 1, a blank at 2 and the next header at 3, at drops from 3 to
    // 2. The bound keeps it below the header when the section has only blank lines.
    while (at > header + 1 && Trim(m_lines[at - 1].text).empty())
    {
        --at;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), Parse(entry(key)));
    return true;
}

bool CIniDocument::DeleteKey(std::u16string_view section, std::u16string_view key)
{
    std::size_t header = FindSection(section);
    bool changed = false;
    // Repeated keys go too, or the next one would become the value read. header stays valid, as
    // each erased line lies below it.
    for (std::size_t line; header != npos && (line = FindKey(header, key)) != npos; changed = true)
    {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(line));
    }
    return changed;
}

bool CIniDocument::DeleteSection(std::u16string_view section)
{
    bool changed = false;
    // Removes every section of the name, since erasing just the first would bring the next into
    // force.
    for (std::size_t header; (header = FindSection(section)) != npos; changed = true)
    {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    }
    return changed;
}

std::u16string CIniDocument::Text(std::u16string_view lineEnd, bool finalLineEnd) const
{
    std::u16string text;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
    {
        text += m_lines[i].text;
        // Without lines the result is empty even if finalLineEnd is set.
        if (i + 1 < m_lines.size() || finalLineEnd)
        {
            text += lineEnd;
        }
    }
    return text;
}
} // namespace platform::config
