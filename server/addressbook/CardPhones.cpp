#include "server/addressbook/CardPhones.h"

#include "platform/base/text.h"
#include "server/addressbook/CardSlots.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace
{
// The lines a phone tag names: those of one place's kind from its own
// ordinal on (every later one too when no place of the kind follows), or,
// for the kind tag, every line of a kind without a place. A line belongs to
// the kind it is read as, whatever program wrote it, so a write replaces
// the lines it reads and never adds a number beside its old line.
struct Field
{
    const CardSlot* slot; // null: the lines of kinds without a place
    LONG kind = 0;        // the place's

    bool Holds(const CVCardLine& line) const
    {
        if (line.name != "TEL")
        {
            return false;
        }
        const LONG of = PhoneKindOfLine(line);
        return slot ? of == kind : PhoneTag(of, 0) == 0;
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
        return Field{slot, PhoneKindOfLine(NewSlotLine(*slot))};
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

// A number's own label as programs of phones and other systems write it:
// "item1.TEL:..." and "item1.X-ABLABEL:Boat", the line and its label in one
// group.
constexpr char kLabelLine[] = "X-ABLABEL";

bool SameGroup(std::string_view a, std::string_view b)
{
    return !a.empty() && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          return std::toupper(static_cast<unsigned char>(x)) ==
                                 std::toupper(static_cast<unsigned char>(y));
                      });
}

std::vector<std::size_t> LabelLinesOf(const CVCard& card, std::string_view group)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < card.Lines().size(); ++i)
    {
        if (card.Lines()[i].name == kLabelLine && SameGroup(card.Lines()[i].group, group))
        {
            at.push_back(i);
        }
    }
    return at;
}

// A group no line of the card has.
std::string FreeGroup(const CVCard& card)
{
    for (int n = 1;; ++n)
    {
        const std::string group = "item" + std::to_string(n);
        if (std::none_of(card.Lines().begin(), card.Lines().end(),
                         [&](const CVCardLine& line) { return SameGroup(line.group, group); }))
        {
            return group;
        }
    }
}

// Gives the line at `index` its label (none: no label); label lines that go
// are added to `gone`. New label lines come last, so no index moves.
void SetLabel(CVCard& card, std::size_t index, const std::string& label,
              std::set<std::size_t>& gone)
{
    std::string group = card.Lines()[index].group;
    const std::vector<std::size_t> at = LabelLinesOf(card, group);
    if (label.empty())
    {
        gone.insert(at.begin(), at.end());
        return;
    }
    if (group.empty())
    {
        group = FreeGroup(card);
        card.Lines()[index].group = group;
    }
    if (at.empty())
    {
        card.Lines().push_back({group, kLabelLine, {}, EscapeText(label)});
        return;
    }
    card.Lines()[at.front()].value = EscapeText(label);
    gone.insert(at.begin() + 1, at.end());
}

// The labels of a write: its numbers and their labels, in order.
std::vector<std::pair<std::string, std::string>> LabelsOf(std::span<const SPropValue> values)
{
    std::vector<std::pair<std::string, std::string>> labels;
    for (const SPropValue& value : values)
    {
        if (value.ulPropTag == tags::kPhoneLabel && value.Value.MVszW.cValues == 2)
        {
            labels.emplace_back(ValueText(value.Value.MVszW.lppszW[0]),
                                ValueText(value.Value.MVszW.lppszW[1]));
        }
    }
    return labels;
}

// Erases the lines and the labels of the numbers among them (a label line
// whose group no other line keeps).
void EraseLines(CVCard& card, std::set<std::size_t> gone)
{
    std::vector<CVCardLine>& lines = card.Lines();
    for (std::size_t i : std::set<std::size_t>(gone))
    {
        if (lines[i].name != "TEL" || lines[i].group.empty())
        {
            continue;
        }
        const std::string& group = lines[i].group;
        bool kept = false;
        for (std::size_t j = 0; j < lines.size() && !kept; ++j)
        {
            kept =
                !gone.count(j) && lines[j].name != kLabelLine && SameGroup(lines[j].group, group);
        }
        if (!kept)
        {
            const std::vector<std::size_t> labels = LabelLinesOf(card, group);
            gone.insert(labels.begin(), labels.end());
        }
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
    {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}
} // namespace

bool IsPhoneValueTag(ULONG tag)
{
    return tag == tags::kPhoneLabel || FieldOf(tag).has_value();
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
            line->group = lines[index].group; // its label goes with it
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
    // Each number written has the label the write gives it, or none.
    std::vector<std::pair<std::string, std::string>> labels = LabelsOf(values);
    std::sort(written.begin(), written.end());
    for (const auto& [index, tag] : written)
    {
        const std::string number = UnescapeText(lines[index].value);
        const auto found = std::find_if(labels.begin(), labels.end(),
                                        [&](const auto& label) { return label.first == number; });
        SetLabel(card, index, found != labels.end() ? found->second : std::string(), gone);
        if (found != labels.end())
        {
            labels.erase(found);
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

std::string PhoneLabelOfLine(const CVCard& card, const CVCardLine& line)
{
    for (std::size_t i : LabelLinesOf(card, line.group))
    {
        std::string label = UnescapeText(card.Lines()[i].value);
        // "_$!<Mobile>!$_" and its kin name a kind, not a label of the person's.
        if (!label.empty() && !label.starts_with("_$!<"))
        {
            return label;
        }
    }
    return {};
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
    // A mix the table does not know: the first type that says something,
    // a work mobile or pager (the kinds without a place) before the rest.
    if (line.HasType("WORK") && line.HasType("CELL"))
        return 17;
    if (line.HasType("WORK") && line.HasType("PAGER"))
        return 18;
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
