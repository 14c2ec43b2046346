#include "server/addressbook/CardPhones.h"

#include "platform/base/text.h"
#include "server/addressbook/CardSlots.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

namespace
{
// The lines a phone tag names: those of one place's kind from its own
// ordinal on (every later one too when no place of the kind follows), or,
// for the kind tag, every line that carries its code.
struct Field
{
    const CardSlot* slot; // null: the lines of kinds without a place

    bool Holds(const CVCardLine& line) const
    {
        return slot ? MatchesSlot(line, *slot)
                    : line.name == "TEL" && !line.ParamValues(kPhoneKindParam).empty();
    }
    std::size_t First() const { return slot ? static_cast<std::size_t>(slot->ordinal) : 0; }
    bool Open() const { return !slot || IsLastPlace(*slot); }
};

std::optional<Field> FieldOf(ULONG tag)
{
    if (tag == tags::kPhoneOfKind)
    {
        return Field{nullptr};
    }
    const CardSlot* slot = SlotOf(tag);
    if (slot && slot->name == std::string_view("TEL"))
    {
        return Field{slot};
    }
    return std::nullopt;
}

std::vector<std::size_t> LinesOf(const CVCard& card, const Field& field)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < card.Lines().size(); ++i)
    {
        if (field.Holds(card.Lines()[i]))
        {
            at.push_back(i);
        }
    }
    return at;
}

std::optional<LONG> NumberOf(std::string_view text)
{
    LONG value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
    {
        return std::nullopt;
    }
    return value;
}

std::string ValueText(const char16_t* text)
{
    return text ? platform::base::Utf16ToUtf8(text) : std::string();
}

// The types other programs read a kind without a place by.
std::vector<std::string> TypesOfKind(LONG code)
{
    switch (code)
    {
    case 17: // work mobile
        return {"WORK", "CELL"};
    case 18: // work pager
        return {"WORK", "PAGER"};
    default:
        return {"VOICE"};
    }
}

// The line a value makes; none for a kind value that is not a code and a number.
std::optional<CVCardLine> LineOf(const Field& field, const SPropValue& value)
{
    if (field.slot)
    {
        CVCardLine line = NewSlotLine(*field.slot);
        line.value = EscapeText(ValueText(value.Value.lpszW));
        return line;
    }
    if (value.Value.MVszW.cValues != 2)
    {
        return std::nullopt;
    }
    const std::optional<LONG> code = NumberOf(ValueText(value.Value.MVszW.lppszW[0]));
    if (!code)
    {
        return std::nullopt;
    }
    CVCardLine line{"", "TEL", {}, EscapeText(ValueText(value.Value.MVszW.lppszW[1]))};
    line.SetParam("TYPE", TypesOfKind(*code));
    line.SetParam(kPhoneKindParam, {std::to_string(*code)});
    return line;
}

void EraseLines(CVCard& card, const std::set<std::size_t>& gone)
{
    std::vector<CVCardLine>& lines = card.Lines();
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
    {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}
} // namespace

bool IsPhoneValueTag(ULONG tag)
{
    return FieldOf(tag).has_value();
}

void SetCardPhones(CVCard& card, std::span<const SPropValue> values)
{
    std::vector<CVCardLine>& lines = card.Lines();
    std::map<ULONG, std::size_t> given; // values so far, by tag
    // The lines this write set, with the tag that set each: a place whose
    // line another tag of this write holds gets a line of its own before it.
    std::vector<std::pair<std::size_t, ULONG>> written;
    for (const SPropValue& value : values)
    {
        const std::optional<Field> field = FieldOf(value.ulPropTag);
        if (!field)
        {
            continue;
        }
        std::optional<CVCardLine> line = LineOf(*field, value);
        if (!line)
        {
            continue;
        }
        const std::size_t nth = given[value.ulPropTag]++;
        const std::size_t place = field->First() + (field->Open() ? nth : 0);
        const std::vector<std::size_t> at = LinesOf(card, *field);
        if (place >= at.size())
        {
            lines.push_back(std::move(*line));
            written.emplace_back(lines.size() - 1, value.ulPropTag);
            continue;
        }
        const std::size_t index = at[place];
        const bool taken = std::any_of(written.begin(), written.end(),
                                       [&](const auto& w)
                                       { return w.first == index && w.second != value.ulPropTag; });
        if (taken)
        {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), std::move(*line));
            for (auto& w : written)
            {
                w.first += w.first >= index ? 1 : 0;
            }
        }
        else if (field->slot)
        {
            // The line keeps what else it carries (another program's own parameters).
            lines[index].value = line->value;
            lines[index].RemoveParam("VALUE");
        }
        else
        {
            lines[index] = std::move(*line);
        }
        written.emplace_back(index, value.ulPropTag);
    }
    std::set<std::size_t> gone;
    for (const auto& [tag, count] : given)
    {
        const Field field = *FieldOf(tag);
        if (!field.Open())
        {
            continue;
        }
        const std::vector<std::size_t> at = LinesOf(card, field);
        for (std::size_t i = field.First() + count; i < at.size(); ++i)
        {
            gone.insert(at[i]);
        }
    }
    EraseLines(card, gone);
}

void DeleteCardPhones(CVCard& card, std::span<const ULONG> tagList)
{
    // Found first and deleted after, so that deleting one place never moves
    // another (home 2 becoming home).
    std::set<std::size_t> gone;
    for (ULONG tag : tagList)
    {
        const std::optional<Field> field = FieldOf(tag);
        if (!field)
        {
            continue;
        }
        const std::vector<std::size_t> at = LinesOf(card, *field);
        const std::size_t end = field->Open() ? at.size() : std::min(at.size(), field->First() + 1);
        for (std::size_t i = field->First(); i < end; ++i)
        {
            gone.insert(at[i]);
        }
    }
    EraseLines(card, gone);
}

LONG PhoneKindOfLine(const CVCardLine& line)
{
    const std::vector<std::string> carried = line.ParamValues(kPhoneKindParam);
    if (!carried.empty())
    {
        if (const std::optional<LONG> code = NumberOf(carried[0]))
        {
            return *code;
        }
    }
    // The kinds of the tag table by their places' types.
    const std::string key = ClassOfLine(line);
    for (LONG code = 1; code <= 19; ++code)
    {
        const CardSlot* slot = SlotOf(PhoneTag(code, 0));
        if (slot && ClassOfSlot(*slot) == key)
        {
            return code;
        }
    }
    // A mix the table does not know: the first type that says something.
    if (line.HasType("CELL"))
        return 2;
    if (line.HasType("FAX"))
        return line.HasType("WORK") ? 4 : line.HasType("HOME") ? 5 : 13;
    if (line.HasType("WORK"))
        return 3;
    if (line.HasType("HOME"))
        return 1;
    return 7;
}
