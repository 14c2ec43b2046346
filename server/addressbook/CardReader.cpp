/*
 * Reads a parsed vCard into the record structures of the address book and picks single facts such
 * as the UID, revision, categories, picture and group members out of it. Each reader walks the
 * card's lines or finds one by name, unescapes or splits the value and fills a record; the card is
 * never changed. ClassOfLine decides the kind of an address or web page, so reading agrees with
 * the places used for writing. The records hold raw strings that their destructors do not free, so
 * a caller passes them to ClearRecord or ClearRecords when done.
 */
#include "server/addressbook/CardReader.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "server/addressbook/CardPhones.h"
#include "server/addressbook/CardSlots.h"
#include "server/addressbook/ContactProps.h"
#include "server/addressbook/RolodeckCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using platform::base::Utf8ToUtf16;

namespace
{
BSTR Field(const std::string& text)
{
    return BstrOrNull(Utf8ToUtf16(text));
}

// Cards may leave out trailing components: "Doe" alone as N has no given name, and index 1 then
// reads as "".
std::string Component(const std::vector<std::string>& components, std::size_t index)
{
    return index < components.size() ? components[index] : std::string();
}

// 1 for home, 2 for work, 3 for anything else. It serves ADR and LABEL lines alike, which is how
// ReadPostals pairs them. A line typed both home and work counts as home.
LONG PostalType(const CVCardLine& line)
{
    const std::string key = ClassOfLine(line);
    return key.find("HOME") != std::string::npos   ? 1
           : key.find("WORK") != std::string::npos ? 2
                                                   : 3;
}

// Reads exactly count digits, or returns -1 when the text is too short or holds anything else;
// there is no partial result. DigitsAt("19800517", 4, 2) is 5. Callers either reject the -1 or
// raise it to 0 with std::max.
int DigitsAt(std::string_view text, std::size_t pos, std::size_t count)
{
    if (pos + count > text.size())
    {
        return -1;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
        {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}
} // namespace

void ClearRecord(_tagStructuredName& record)
{
    IRecordInfo* info = RolodeckRecordInfo(_tagStructuredName::guid);
    // RecordClear frees the strings the record holds; the record itself belongs to the caller.
    info->RecordClear(&record);
    info->Release();
}

void ClearRecord(_tagOrganization& record)
{
    IRecordInfo* info = RolodeckRecordInfo(_tagOrganization::guid);
    info->RecordClear(&record);
    info->Release();
}

// One record description serves the whole vector. The strings must be freed before the vector is
// emptied, since clearing it drops the pointers to them.
template <class Record>
void ClearRecords(std::vector<Record>& records)
{
    IRecordInfo* info = RolodeckRecordInfo(Record::guid);
    for (Record& record : records)
    {
        info->RecordClear(&record);
    }
    info->Release();
    records.clear();
}
// The template's body is only in this source file, so each record type needs its instantiation
// here; using another type elsewhere would fail to link.
template void ClearRecords(std::vector<_tagPhone>&);
template void ClearRecords(std::vector<_tagWebsite>&);
template void ClearRecords(std::vector<_tagStructuredPostal>&);
template void ClearRecords(std::vector<_tagEmail>&);
template void ClearRecords(std::vector<_tagEvent>&);
template void ClearRecords(std::vector<_tagIM>&);
template void ClearRecords(std::vector<_tagRelation>&);

std::u16string ReadText(const CVCard& card, std::string_view name)
{
    return Utf8ToUtf16(card.Text(name));
}

_tagStructuredName ReadStructuredName(const CVCard& card)
{
    // Value initialisation makes the fields null, which is what the name parts stay when the card
    // has no N line.
    _tagStructuredName name{};
    name.sDisplayName = Field(card.Text("FN"));
    if (const CVCardLine* n = card.Find("N"))
    {
        std::vector<std::string> parts = SplitComponents(n->value);
        name.sFamilyName = Field(Component(parts, 0));
        name.sGivenName = Field(Component(parts, 1));
        name.sMiddleName = Field(Component(parts, 2));
        name.sPrefix = Field(Component(parts, 3));
        name.sSuffix = Field(Component(parts, 4));
    }
    name.sPhoneticGivenName = Field(card.Text("X-PHONETIC-FIRST-NAME"));
    name.sPhoneticFamilyName = Field(card.Text("X-PHONETIC-LAST-NAME"));
    return name;
}

_tagOrganization ReadOrganization(const CVCard& card)
{
    _tagOrganization org{};
    if (const CVCardLine* line = card.Find("ORG"))
    {
        // Only the company and the first unit have a field in the record; deeper units on the ORG
        // line are not read.
        std::vector<std::string> parts = SplitComponents(line->value);
        org.sCompany = Field(Component(parts, 0));
        org.sDepartment = Field(Component(parts, 1));
    }
    org.sTitle = Field(card.Text("TITLE"));
    org.sOfficeLocation = Field(card.Text("X-EVOLUTION-OFFICE"));
    return org;
}

// One record per number, in the order of the lines. A TEL line whose value is empty, as an empty
// write leaves it, gives no record.
std::vector<_tagPhone> ReadPhones(const CVCard& card)
{
    std::vector<_tagPhone> phones;
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name == "TEL" && !UnescapeText(line.value).empty())
        {
            phones.push_back({0, PhoneKindOfLine(line), Field(UnescapeText(line.value)),
                              Field(PhoneLabelOfLine(card, line))});
        }
    }
    return phones;
}

std::vector<_tagWebsite> ReadWebsites(const CVCard& card)
{
    std::vector<_tagWebsite> sites;
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name != "URL" || UnescapeText(line.value).empty())
        {
            continue;
        }
        const std::string key = ClassOfLine(line);
        // 5 is work, 6 is FTP and 4 the personal page. ClassOfLine already counts an untyped page
        // as HOME, so it ends up as 4, as does any type unknown here.
        const LONG type = key.find("WORK") != std::string::npos  ? 5
                          : key.find("FTP") != std::string::npos ? 6
                                                                 : 4;
        sites.push_back({0, type, Field(UnescapeText(line.value)), nullptr});
    }
    return sites;
}

std::vector<_tagStructuredPostal> ReadPostals(const CVCard& card)
{
    std::vector<_tagStructuredPostal> postals;
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name != "ADR")
        {
            continue;
        }
        std::vector<std::string> parts = SplitComponents(line.value);
        bool any = false;
        for (const std::string& part : parts)
        {
            any = any || !part.empty();
        }
        // An ADR line of empty components is no address and gets no record.
        if (!any)
        {
            continue;
        }
        _tagStructuredPostal postal{};
        postal.lType = PostalType(line);
        postal.sPoBox = Field(Component(parts, 0));
        // The indexes follow the component order of ADR; index 1, the extended address, has no
        // field in the record.
        postal.sStreet = Field(Component(parts, 2));
        postal.sCity = Field(Component(parts, 3));
        postal.sRegion = Field(Component(parts, 4));
        postal.sPostCode = Field(Component(parts, 5));
        postal.sCountry = Field(Component(parts, 6));
        for (const CVCardLine& label : card.Lines())
        {
            // The formatted text is on a LABEL line of its own, tied to the address only by type,
            // so the first label of the same type is taken.
            if (label.name == "LABEL" && PostalType(label) == postal.lType)
            {
                postal.sFormattedAddress = Field(UnescapeText(label.value));
                break;
            }
        }
        postals.push_back(postal);
    }
    return postals;
}

// For Outlook at most three records come back, one per place; for other kinds every non-empty line
// gives one. Both number their entries from "email-1".
std::vector<_tagEmail> ReadEmails(const CVCard& card, CardKind kind)
{
    std::vector<const CVCardLine*> lines;
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name == "EMAIL" && !UnescapeText(line.value).empty())
        {
            lines.push_back(&line);
        }
    }
    std::vector<_tagEmail> emails;
    // The reverse of EmailTypesFor. Types that only tell preference or place are passed over: WORK
    // with EX gives "EX", HOME alone gives "SMTP", and so does a line without types.
    auto typeOf = [](const CVCardLine& line) -> std::string
    {
        for (const std::string& type : line.ParamValues("TYPE"))
        {
            if (type == "INTERNET")
                return "SMTP";
            if (type != "PREF" && type != "HOME" && type != "WORK" && type != "OTHER")
                return type;
        }
        return "SMTP";
    };
    if (kind == CardKind::Outlook)
    {
        // Outlook's three places: the UI slots where the card has them, else the order.
        std::vector<const CVCardLine*> slots(3, nullptr);
        std::vector<const CVCardLine*> rest;
        for (const CVCardLine* line : lines)
        {
            std::vector<std::string> slot = line->ParamValues("X-EVOLUTION-UI-SLOT");
            // A slot that is no number reads as 0. Such a line, one outside 1 to 3 and a second
            // line claiming a taken slot all join the rest.
            const int n = slot.empty() ? 0 : std::atoi(slot[0].c_str());
            if (n >= 1 && n <= 3 && !slots[n - 1])
                slots[n - 1] = line;
            else
                rest.push_back(line);
        }
        for (const CVCardLine*& slot : slots)
        {
            // Free places are filled in card order. With A in slot 2 and B and C without one, the
            // result is B, A, C; lines left after the third place are not returned.
            if (!slot && !rest.empty())
            {
                slot = rest.front();
                rest.erase(rest.begin());
            }
        }
        for (int k = 0; k < 3; ++k)
        {
            if (slots[k])
            {
                // The name follows the place and not the position in the result: a card whose only
                // address is in slot 2 gives a single "email-2".
                emails.push_back({0, 0, Field(UnescapeText(slots[k]->value)),
                                  Field(typeOf(*slots[k])),
                                  Field("email-" + std::to_string(k + 1))});
            }
        }
        return emails;
    }
    // The first field is 1 for the line typed PREF, the mark SetSystemBookEmails puts on the
    // default address.
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        emails.push_back({lines[i]->HasType("PREF") ? 1 : 0, 0,
                          Field(UnescapeText(lines[i]->value)), Field(typeOf(*lines[i])),
                          Field("email-" + std::to_string(i + 1))});
    }
    return emails;
}

// The day of a card's date with its time cleared, or nothing when the value is no full date.
// "--0517", a birthday without a year, leaves only four digits and is rejected.
std::optional<DATE> ParseCardDate(std::string_view value)
{
    std::string text(value);
    // 1980-05-17, 19800517, optionally with a time (and Z for UTC).
    std::string digits;
    std::size_t t = text.find('T');
    // Without a T the position is npos and the whole text is the date part.
    std::string datePart = text.substr(0, t);
    for (char c : datePart)
    {
        if (c != '-')
            digits += c;
    }
    const int year = DigitsAt(digits, 0, 4);
    const int month = DigitsAt(digits, 4, 2);
    const int day = DigitsAt(digits, 6, 2);
    if (year < 0 || month < 1 || day < 1 || digits.size() != 8)
    {
        return std::nullopt;
    }
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    // Only a time marked as UTC can move the day: 1980-05-16T22:00:00Z is the 17th in a zone two
    // hours ahead. With any other time the written day stands.
    if (t != std::string::npos && !text.empty() && (text.back() == 'Z' || text.back() == 'z'))
    {
        std::string time;
        for (char c : text.substr(t + 1))
        {
            if (c >= '0' && c <= '9')
                time += c;
        }
        // Missing parts of the time count as 0, and digits after the seconds, such as fractions,
        // are not looked at.
        st.wHour = static_cast<WORD>(std::max(0, DigitsAt(time, 0, 2)));
        st.wMinute = static_cast<WORD>(std::max(0, DigitsAt(time, 2, 2)));
        st.wSecond = static_cast<WORD>(std::max(0, DigitsAt(time, 4, 2)));
        SYSTEMTIME local{};
        if (!platform::base::SystemTimeToTzSpecificLocalTime(st, &local))
        {
            return std::nullopt;
        }
        st = local;
    }
    // The time is cleared after the zone shift, since it decides which local day the instant falls
    // on.
    st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
    DATE date = 0;
    if (!platform::base::SystemTimeToVariantTime(st, &date))
    {
        return std::nullopt;
    }
    return date;
}

std::vector<_tagEvent> ReadEvents(const CVCard& card)
{
    std::vector<_tagEvent> events;
    struct Source
    {
        const char* name;
        LONG type;
    };
    // The order matters: type 3 is the birthday, and of the two anniversary names the second is
    // only a fallback. It is also tried when the first is present but holds no readable date.
    for (const Source& source :
         {Source{"BDAY", 3}, Source{"X-EVOLUTION-ANNIVERSARY", 1}, Source{"ANNIVERSARY", 1}})
    {
        if (source.type == 1 && !events.empty() && events.back().lType == 1)
        {
            break;
        }
        const CVCardLine* line = card.Find(source.name);
        if (line)
        {
            if (std::optional<DATE> date = ParseCardDate(line->value))
            {
                events.push_back({0, source.type, *date, nullptr});
            }
        }
    }
    return events;
}

// Gives at most one record, from the first name in the list that has text. IMPP leads because
// SetCardProps writes that line. The value is kept whole, so an address like "xmpp:user" keeps its
// scheme.
std::vector<_tagIM> ReadIms(const CVCard& card)
{
    static constexpr const char* kImNames[] = {"IMPP",       "X-JABBER", "X-AIM",   "X-ICQ",
                                               "X-MSN",      "X-YAHOO",  "X-SKYPE", "X-GOOGLE-TALK",
                                               "X-GADUGADU", "X-MATRIX"};
    for (const char* name : kImNames)
    {
        std::string value = card.Text(name);
        if (!value.empty())
        {
            return {{0, 3, nullptr, Field(value), nullptr}};
        }
    }
    return {};
}

std::vector<_tagRelation> ReadRelations(const CVCard& card)
{
    std::vector<_tagRelation> relations;
    std::string spouse = card.Text("X-EVOLUTION-SPOUSE");
    if (!spouse.empty())
    {
        // 14 is the spouse and 3 a child. The child lines are those SetCardProps writes for the
        // children's names.
        relations.push_back({0, 14, Field(spouse), nullptr});
    }
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name == "RELATED" && line.HasType("CHILD") && !UnescapeText(line.value).empty())
        {
            relations.push_back({0, 3, Field(UnescapeText(line.value)), nullptr});
        }
    }
    return relations;
}

std::string ReadUid(const CVCard& card)
{
    return card.Text("UID");
}

// Finds the UID in the raw text without parsing the card. The line must begin directly with "UID:"
// or "uid:", so one with parameters is passed over, as is an empty UID. The value comes back as
// written, without unescaping.
std::string FindUidLine(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
    {
        // The last line may lack a newline; the end is then the end of the text, and at moves past
        // it and stops the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        if (line.size() > 4 && (line.substr(0, 4) == "UID:" || line.substr(0, 4) == "uid:"))
        {
            return std::string(line.substr(4));
        }
        at = end + 1;
    }
    return {};
}

// The time of the REV line as it is written, without a zone shift, or 0 when there is none or it
// holds no full date. Taking only the digits makes "2024-01-31T12:30:05Z" and "20240131T123005Z"
// both "20240131123005". A REV without a time counts as midnight.
DATE ReadRevision(const CVCard& card)
{
    std::string rev = card.Text("REV");
    std::string digits;
    for (char c : rev)
    {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    SYSTEMTIME st{};
    const int year = DigitsAt(digits, 0, 4);
    const int month = DigitsAt(digits, 4, 2);
    const int day = DigitsAt(digits, 6, 2);
    if (year < 0 || month < 1 || day < 1)
    {
        return 0;
    }
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(std::max(0, DigitsAt(digits, 8, 2)));
    st.wMinute = static_cast<WORD>(std::max(0, DigitsAt(digits, 10, 2)));
    st.wSecond = static_cast<WORD>(std::max(0, DigitsAt(digits, 12, 2)));
    DATE date = 0;
    return platform::base::SystemTimeToVariantTime(st, &date) ? date : 0;
}

// Joins the items of all CATEGORIES lines in their order; a category named twice is returned
// twice.
std::vector<std::string> ReadCategories(const CVCard& card)
{
    std::vector<std::string> categories;
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name == "CATEGORIES")
        {
            for (std::string& item : SplitList(line.value))
            {
                categories.push_back(std::move(item));
            }
        }
    }
    return categories;
}

// Handles inline Base64, data URIs and local files; nothing comes back for other links. The type
// is set whenever there is a PHOTO line, even if the picture itself cannot be had, and is left
// alone without one.
std::optional<std::string> ReadPicture(const CVCard& card, std::string* type)
{
    const CVCardLine* line = card.Find("PHOTO");
    if (!line)
    {
        return std::nullopt;
    }
    std::vector<std::string> types = line->ParamValues("TYPE");
    // BASE64 among the types names the encoding and must not pass for the picture's format.
    std::erase(types, std::string("BASE64"));
    *type = types.empty() ? "JPEG" : types[0];
    if (line->IsBase64())
    {
        return Base64Decode(line->value);
    }
    std::string value = line->value;
    if (value.starts_with("data:"))
    {
        // vCard 4.0 style: data:image/jpeg;base64,...
        std::size_t comma = value.find(',');
        if (comma == std::string::npos)
            return std::nullopt;
        if (value.find("image/png") != std::string::npos)
            *type = "PNG";
        return Base64Decode(std::string_view(value).substr(comma + 1));
    }
    if (value.starts_with("file://"))
    {
        std::string path = value.substr(7);
        // Percent escapes of the URI.
        std::string decoded;
        for (std::size_t i = 0; i < path.size(); ++i)
        {
            // An escape needs two characters after the percent sign; a percent sign too near the
            // end is kept as it stands.
            if (path[i] == '%' && i + 2 < path.size())
            {
                decoded +=
                    static_cast<char>(std::strtoul(path.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            }
            else
            {
                decoded += path[i];
            }
        }
        return platform::fs::ReadFileContent(decoded);
    }
    return std::nullopt;
}

bool IsGroupCard(const CVCard& card)
{
    // Either name may carry the kind, and the one that is absent adds nothing to the joined text.
    const std::string kind = card.Text("KIND") + card.Text("X-ADDRESSBOOKSERVER-KIND");
    return platform::base::EqualsNoCase(Utf8ToUtf16(kind), u"group");
}

std::vector<std::string> GroupMembers(const CVCard& card)
{
    std::vector<std::string> members;
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name != "MEMBER" && line.name != "X-ADDRESSBOOKSERVER-MEMBER")
        {
            continue;
        }
        std::string value = UnescapeText(line.value);
        // The prefix is cut so that the member can be compared with a plain UID: "urn:uuid:1234"
        // becomes "1234". Other forms of reference are returned whole.
        for (const char* prefix : {"urn:uuid:", "uid:"})
        {
            if (value.starts_with(prefix))
            {
                value = value.substr(std::strlen(prefix));
            }
        }
        if (!value.empty())
        {
            members.push_back(value);
        }
    }
    return members;
}
