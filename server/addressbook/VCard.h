#pragma once

// One vCard as the address books keep it: its content lines in file order,
// each with its group, name, parameters and raw (still escaped) value, so
// that lines the server does not understand are written back unchanged.
// Parsing is strict about structure (BEGIN:VCARD first, END:VCARD last, one
// card, every line "name:value", valid UTF-8) and lenient about content:
// a card that fails is reported malformed, never repaired.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CVCardParam
{
    std::string name; // upper case
    std::vector<std::string> values;
};

struct CVCardLine
{
    std::string group;
    std::string name; // upper case
    std::vector<CVCardParam> params;
    std::string value; // raw, as in the file (escapes kept)

    // The values of the parameter (TYPE also from bare 2.1-style parameters), upper case.
    std::vector<std::string> ParamValues(std::string_view param) const;
    bool HasType(std::string_view type) const;
    void SetParam(std::string_view param, std::vector<std::string> values);
    void RemoveParam(std::string_view param);
    bool IsBase64() const;
};

class CVCard
{
public:
    static std::optional<CVCard> Parse(std::string_view text);
    // A new card of VERSION 3.0 with no other line.
    static CVCard New();
    std::string Serialize() const;

    std::vector<CVCardLine>& Lines() { return m_lines; }
    const std::vector<CVCardLine>& Lines() const { return m_lines; }

    // The first line of that name, or null.
    const CVCardLine* Find(std::string_view name) const;
    CVCardLine* Find(std::string_view name);
    // The unescaped text of the first line of that name ("" when none).
    std::string Text(std::string_view name) const;
    // Replaces every line of that name by one holding the text (escaped);
    // an empty text removes them.
    void SetText(std::string_view name, std::string_view text);
    void Remove(std::string_view name);
    void Add(CVCardLine line);

private:
    std::vector<CVCardLine> m_lines; // without BEGIN and END
};

// Text values: "\\", "\n", "\,", "\;" escapes.
std::string EscapeText(std::string_view text);
std::string UnescapeText(std::string_view text);
// A structured value split at unescaped ';' (components) and each unescaped.
std::vector<std::string> SplitComponents(std::string_view value);
std::string JoinComponents(const std::vector<std::string>& components);
// A list value split at unescaped ',' and each unescaped.
std::vector<std::string> SplitList(std::string_view value);
std::string JoinList(const std::vector<std::string>& items);

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);
