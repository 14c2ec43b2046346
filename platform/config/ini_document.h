#pragma once

// An INI file's text as lines, read and changed the way the Windows
// profile functions do:
// - "[name]" starts a section; "key=value" is an entry of the section
//   above it; blanks around names, keys and values do not count;
// - section names and keys compare case-insensitively; the first section
//   of a name and the first entry of a key in it are the ones read;
// - a line starting with ';' is a comment; any other line (no '=', an
//   unclosed '[', text before the first section) is kept as it is and
//   otherwise ignored, so a rewrite never loses it.
// Changes touch only the lines they concern.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::config
{
class CIniDocument
{
public:
    explicit CIniDocument(std::u16string_view text);

    std::vector<std::u16string> SectionNames() const;
    // The keys of the first section of the name, each once.
    std::vector<std::u16string> Keys(std::u16string_view section) const;
    // "key=value" for every entry of the first section of the name.
    std::vector<std::u16string> Entries(std::u16string_view section) const;
    // The value as written (blanks trimmed, quotes kept); nullopt when missing.
    std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key) const;

    // Each returns whether the text changed.
    bool SetValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    bool DeleteKey(std::u16string_view section, std::u16string_view key);
    bool DeleteSection(std::u16string_view section);

    // The lines joined with the line end, with a final one when asked.
    std::u16string Text(std::u16string_view lineEnd, bool finalLineEnd) const;

private:
    struct Line
    {
        enum class Kind
        {
            Section,
            Entry,
            Other,
        };
        std::u16string text;
        Kind kind = Kind::Other;
        std::u16string name;  // section name or key
        std::u16string value; // entry value
    };

    static Line Parse(std::u16string text);
    // Index of the first section header of the name, or npos.
    std::size_t FindSection(std::u16string_view section) const;
    // One past the last line of the section that starts at header.
    std::size_t SectionEnd(std::size_t header) const;
    std::size_t FindKey(std::size_t header, std::u16string_view key) const;
    // Calls visit for every entry line of the first section of the name.
    template <typename Visit>
    void ForEachEntry(std::u16string_view section, Visit visit) const;

    std::vector<Line> m_lines;
};
} // namespace platform::config
