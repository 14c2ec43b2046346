/*
 * Maps MAPI properties onto the lines of a vCard and back to nothing when they are deleted: a
 * table gives a tag its line name, types, component and ordinal. Lines and table places are
 * compared by a normalised class of their types, so differently typed lines of other programs can
 * land in the same place. Phones go to the phone functions first; e-mails, children, categories
 * and pictures have branches ahead of the table lookup. A write finds or adds a line and changes
 * it in place, while a deletion collects its targets first and erases last.
 */
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "server/addressbook/CardPhones.h"
#include "server/addressbook/CardSlots.h"
#include "server/addressbook/ContactProps.h"

#include <algorithm>
#include <array>
#include <cstdio>

using platform::base::Utf16ToUtf8;

namespace
{
// Where each tag lives on a card: the n-th line of a name whose types
// match, and the component of its structured value (-1: the whole value).
constexpr CardSlot kSlots[] = {
    {tags::kNickname, "NICKNAME", {}, -1, 0},
    {tags::kComment, "NOTE", {}, -1, 0},
    {tags::kRtfCompressed, "NOTE", {}, -1, 0},
    {tags::kDisplayName, "FN", {}, -1, 0},
    {tags::kSurname, "N", {}, 0, 0},
    {tags::kGivenName, "N", {}, 1, 0},
    {tags::kMiddleName, "N", {}, 2, 0},
    {tags::kPrefix, "N", {}, 3, 0},
    {tags::kGeneration, "N", {}, 4, 0},
    {tags::kPhoneticGiven, "X-PHONETIC-FIRST-NAME", {}, -1, 0},
    {tags::kPhoneticFamily, "X-PHONETIC-LAST-NAME", {}, -1, 0},
    {tags::kFileUnder, "X-EVOLUTION-FILE-AS", {}, -1, 0},
    {tags::kCompany, "ORG", {}, 0, 0},
    {tags::kDepartment, "ORG", {}, 1, 0},
    {tags::kTitle, "TITLE", {}, -1, 0},
    {tags::kOfficeLocation, "X-EVOLUTION-OFFICE", {}, -1, 0},
    {tags::kBirthday, "BDAY", {}, -1, 0},
    {tags::kBirthdayLocal, "BDAY", {}, -1, 0},
    {tags::kWeddingAnniversary, "X-EVOLUTION-ANNIVERSARY", {}, -1, 0},
    {tags::kAnniversaryLocal, "X-EVOLUTION-ANNIVERSARY", {}, -1, 0},
    {tags::kPersonalHomePage, "URL", {"HOME"}, -1, 0},
    {tags::kBusinessHomePage, "URL", {"WORK"}, -1, 0},
    {tags::kFtpSite, "URL", {"FTP"}, -1, 0},
    {tags::kImAddress, "IMPP", {}, -1, 0},
    {tags::kSpouseName, "X-EVOLUTION-SPOUSE", {}, -1, 0},
    {tags::kPicturePath, "PHOTO", {}, -1, 0},
    // Phones, in Evolution's types.
    {0x3A09001F, "TEL", {"HOME", "VOICE"}, -1, 0},
    {0x3A2F001F, "TEL", {"HOME", "VOICE"}, -1, 1},
    {0x3A1C001F, "TEL", {"CELL"}, -1, 0},
    {0x3A08001F, "TEL", {"WORK", "VOICE"}, -1, 0},
    {0x3A1B001F, "TEL", {"WORK", "VOICE"}, -1, 1},
    {0x3A24001F, "TEL", {"WORK", "FAX"}, -1, 0},
    {0x3A25001F, "TEL", {"HOME", "FAX"}, -1, 0},
    {0x3A21001F, "TEL", {"PAGER"}, -1, 0},
    {0x3A1F001F, "TEL", {"VOICE"}, -1, 0},
    {0x3A02001F, "TEL", {"X-EVOLUTION-CALLBACK"}, -1, 0},
    {0x3A1E001F, "TEL", {"CAR"}, -1, 0},
    {0x3A57001F, "TEL", {"X-EVOLUTION-COMPANY"}, -1, 0},
    {0x3A2D001F, "TEL", {"ISDN"}, -1, 0},
    {0x3A1A001F, "TEL", {"PREF"}, -1, 0},
    {0x3A23001F, "TEL", {"FAX"}, -1, 0},
    {0x3A1D001F, "TEL", {"X-EVOLUTION-RADIO"}, -1, 0},
    {0x3A2C001F, "TEL", {"X-EVOLUTION-TELEX"}, -1, 0},
    {0x3A4B001F, "TEL", {"X-EVOLUTION-TTYTDD"}, -1, 0},
    {0x3A2E001F, "TEL", {"X-EVOLUTION-ASSISTANT"}, -1, 0},
    // Postal addresses: post-office box, extended, street, city, region, code, country.
    {0x3A5E001F, "ADR", {"HOME"}, 0, 0},
    {0x3A5D001F, "ADR", {"HOME"}, 2, 0},
    {0x3A59001F, "ADR", {"HOME"}, 3, 0},
    {0x3A5C001F, "ADR", {"HOME"}, 4, 0},
    {0x3A5B001F, "ADR", {"HOME"}, 5, 0},
    {0x3A5A001F, "ADR", {"HOME"}, 6, 0},
    {0x3A2B001F, "ADR", {"WORK"}, 0, 0},
    {0x3A29001F, "ADR", {"WORK"}, 2, 0},
    {0x3A27001F, "ADR", {"WORK"}, 3, 0},
    {0x3A28001F, "ADR", {"WORK"}, 4, 0},
    {0x3A2A001F, "ADR", {"WORK"}, 5, 0},
    {0x3A26001F, "ADR", {"WORK"}, 6, 0},
    {tags::kWorkPoBox, "ADR", {"WORK"}, 0, 0},
    {tags::kWorkStreet, "ADR", {"WORK"}, 2, 0},
    {tags::kWorkCity, "ADR", {"WORK"}, 3, 0},
    {tags::kWorkState, "ADR", {"WORK"}, 4, 0},
    {tags::kWorkPostalCode, "ADR", {"WORK"}, 5, 0},
    {tags::kWorkCountry, "ADR", {"WORK"}, 6, 0},
    {0x3A64001F, "ADR", {"OTHER"}, 0, 0},
    {0x3A63001F, "ADR", {"OTHER"}, 2, 0},
    {0x3A5F001F, "ADR", {"OTHER"}, 3, 0},
    {0x3A62001F, "ADR", {"OTHER"}, 4, 0},
    {0x3A61001F, "ADR", {"OTHER"}, 5, 0},
    {0x3A60001F, "ADR", {"OTHER"}, 6, 0},
    {tags::kHomeFormatted, "LABEL", {"HOME"}, -1, 0},
    {tags::kWorkFormatted, "LABEL", {"WORK"}, -1, 0},
    {tags::kOtherFormatted, "LABEL", {"OTHER"}, -1, 0},
};

// The list suits DeleteCardProps, where a tag without a place on the card does nothing. A
// structured line goes only when its last filled component is cleared, so the tags of one address
// belong here together: without 0x3A59001F a home city would keep its ADR line alive.
constexpr ULONG kOutlookWipe[] = {
    0x3A51001F,
    0x3A50001F,
    0x3A4C001F,
    0x3A59001F,
    0x3A5A001F,
    0x3A5B001F,
    0x3A5C001F,
    0x3A5D001F,
    0x3A5E001F,
    0x3A27001F,
    0x3A26001F,
    0x3A2A001F,
    0x3A28001F,
    0x3A29001F,
    0x3A2B001F,
    0x3A5F001F,
    0x3A60001F,
    0x3A61001F,
    0x3A62001F,
    0x3A63001F,
    0x3A64001F,
    0x3A08001F,
    0x3A1B001F,
    0x3A2E001F,
    0x3A24001F,
    0x3A1C001F,
    0x3A02001F,
    0x3A1E001F,
    0x3A57001F,
    0x3A09001F,
    0x3A2F001F,
    0x3A25001F,
    0x3A1F001F,
    0x3A420040,
    0x3A410040,
    0x3001001F,
    0x3A06001F,
    0x3A44001F,
    0x3A11001F,
    0x3A45001F,
    0x3A4F001F,
    0x3A16001F,
    0x3A18001F,
    0x3A17001F,
    0x3A19001F,
    0x10090102,
    0x3A48001F,
    0x3A58101F,
    0x3A21001F,
    0x3A23001F,
    0x3A1D001F,
    0x3A4B001F,
    0x3A2D001F,
    0x3A2C001F,
    0x3A1A001F,
    // Named: e-mail slots, formatted addresses, work address, phonetic names, IM, dates.
    0x8082001F,
    0x8083001F,
    0x8092001F,
    0x8093001F,
    0x80A2001F,
    0x80A3001F,
    0x801A001F,
    0x801B001F,
    0x801C001F,
    0x8045001F,
    0x8046001F,
    0x8047001F,
    0x8048001F,
    0x8049001F,
    0x804A001F,
    0x802C001F,
    0x802D001F,
    0x8062001F,
    0x80DE0040,
    0x80DF0040,
};

// 0x3003001F makes DeleteCardProps drop the EMAIL lines, whatever UI slots they carry.
constexpr ULONG kSystemBookWipe[] = {
    0x3A51001F, 0x3A50001F, 0x3A4C001F, 0x3A59001F, 0x3A5A001F, 0x3A5B001F, 0x3A5C001F, 0x3A5D001F,
    0x3A5E001F, 0x3A27001F, 0x3A26001F, 0x3A2A001F, 0x3A28001F, 0x3A29001F, 0x3A2B001F, 0x3A5F001F,
    0x3A60001F, 0x3A61001F, 0x3A62001F, 0x3A63001F, 0x3A64001F, 0x3A08001F, 0x3A1B001F, 0x3A2E001F,
    0x3A24001F, 0x3A1C001F, 0x3A02001F, 0x3A1E001F, 0x3A57001F, 0x3A09001F, 0x3A2F001F, 0x3A25001F,
    0x3A1F001F, 0x3A56101F, 0x3A54101F, 0x3A550003, 0x3001001F, 0x3A06001F, 0x3A44001F, 0x3A11001F,
    0x3A45001F, 0x3A420040, 0x3A410040, 0x3A16001F, 0x3A18001F, 0x3A17001F, 0x3A19001F, 0x660E001F,
    0x3A4F001F, 0x3A48001F, 0x3A58101F, 0x3A21001F, 0x3A23001F, 0x3A1D001F, 0x3A4B001F, 0x3A2D001F,
    0x3A2C001F, 0x3003001F, 0x3002001F, 0x802C001F, 0x802D001F,
};

// A full update also clears the server's own numbers of kinds without a
// place and, in the system book, the primary number, which its list lacks:
// a number the contact no longer has must not outlive the update.
template <std::size_t N, std::size_t M>
constexpr std::array<ULONG, N + M> Joined(const ULONG (&list)[N], const ULONG (&more)[M])
{
    std::array<ULONG, N + M> all{};
    std::copy(std::begin(list), std::end(list), all.begin());
    // The second list starts right behind the first: with N = 3 and M = 1 the extra tag lands at
    // index 3.
    std::copy(std::begin(more), std::end(more), all.begin() + N);
    return all;
}
constexpr ULONG kOutlookWipeMore[] = {tags::kPhoneOfKind};
constexpr ULONG kSystemBookWipeMore[] = {tags::kPhoneOfKind, 0x3A1A001F};
// The joined arrays have static storage, so the functions that return them as spans leave nothing
// for the caller to keep alive.
constexpr auto kOutlookWipeAll = Joined(kOutlookWipe, kOutlookWipeMore);
constexpr auto kSystemBookWipeAll = Joined(kSystemBookWipe, kSystemBookWipeMore);

// The number of components a structured value must have at least. It has to exceed the highest
// component the slot table uses for that name (4 for N, 6 for ADR, 1 for ORG), because
// SetCardProps indexes by it after resizing.
std::size_t ComponentCount(std::string_view name)
{
    return name == "N" ? 5 : name == "ADR" ? 7 : name == "ORG" ? 2 : 1;
}

// The calendar day of a time as YYYY-MM-DD. An instant is moved to local time first: 1980-05-16
// 22:00 UTC is 1980-05-17 in a zone two hours ahead. Otherwise the day is taken as stored. A
// failed conversion gives "", which SetCardProps takes as a reason to leave the card's date as it
// is.
std::string DateText(const FILETIME& time, bool instant)
{
    SYSTEMTIME st{};
    if (instant)
    {
        SYSTEMTIME utc{};
        if (!platform::base::FileTimeToSystemTime(time, &utc) ||
            !platform::base::SystemTimeToTzSpecificLocalTime(utc, &st))
        {
            return {};
        }
    }
    else if (!platform::base::FileTimeToSystemTime(time, &st))
    {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
    return text;
}

// A null string counts as empty text, so a property without a string writes an empty value.
std::string Utf8(const char16_t* text)
{
    return text ? Utf16ToUtf8(text) : std::string();
}

// The e-mail slot (1-3) of an Outlook e-mail tag and whether it is the address type.
int EmailSlot(ULONG tag, bool* isType)
{
    static constexpr ULONG kAddress[] = {tags::kEmail1Address, tags::kEmail2Address,
                                         tags::kEmail3Address};
    static constexpr ULONG kType[] = {tags::kEmail1AddrType, tags::kEmail2AddrType,
                                      tags::kEmail3AddrType};
    // The two arrays run in parallel, so the index gives the slot for either kind of tag. The flag
    // is written only on a match; on 0 the caller's value stays.
    for (int i = 0; i < 3; ++i)
    {
        if (tag == kAddress[i] || tag == kType[i])
        {
            *isType = tag == kType[i];
            return i + 1;
        }
    }
    return 0;
}

// The TYPE values for an address type. Empty and SMTP in any case become INTERNET, which
// ReadEmails turns back into SMTP; another type, such as EX, is kept as it is and read back under
// its own name.
std::vector<std::string> EmailTypesFor(const std::string& addrType)
{
    if (addrType.empty() ||
        platform::base::EqualsNoCase(platform::base::Utf8ToUtf16(addrType), u"SMTP"))
    {
        return {"INTERNET"};
    }
    return {addrType};
}

// Rewrites the e-mails as a whole from parallel lists: entry i of the types belongs to entry i of
// the addresses, and the index names the default one. Without an address list the card ends up
// with no e-mails.
void SetSystemBookEmails(CVCard& card, const SPropValue* addresses, const SPropValue* types,
                         const SPropValue* index)
{
    card.Remove("EMAIL");
    if (!addresses)
    {
        return;
    }
    const ULONG count = addresses->Value.MVszW.cValues;
    for (ULONG i = 0; i < count; ++i)
    {
        CVCardLine line{"", "EMAIL", {}, EscapeText(Utf8(addresses->Value.MVszW.lppszW[i]))};
        // The type list may be shorter than the address list; addresses beyond its end get the
        // empty type and so INTERNET.
        std::string type =
            types && i < types->Value.MVszW.cValues ? Utf8(types->Value.MVszW.lppszW[i]) : "";
        std::vector<std::string> typeValues = EmailTypesFor(type);
        // The index counts from 0: with index 1 the second address gets PREF. A negative index
        // turns into a huge unsigned number and marks none.
        if (index && static_cast<ULONG>(index->Value.l) == i)
        {
            typeValues.push_back("PREF");
        }
        line.SetParam("TYPE", typeValues);
        card.Add(std::move(line));
    }
}
} // namespace

// Null means the tag has no place on a card. The result points into the static table, so it stays
// valid and can be compared or kept freely.
const CardSlot* SlotOf(ULONG tag)
{
    for (const CardSlot& slot : kSlots)
    {
        if (slot.tag == tag)
        {
            return &slot;
        }
    }
    return nullptr;
}

// True when no place of the same name and class has a higher ordinal. 0x3A09001F (home, ordinal 0)
// is not the last, since 0x3A2F001F has ordinal 1 in the same class; CELL has a single place,
// which is therefore the last.
bool IsLastPlace(const CardSlot& slot)
{
    const std::string kind = ClassOfSlot(slot);
    return std::none_of(std::begin(kSlots), std::end(kSlots),
                        [&](const CardSlot& other)
                        {
                            return other.name == std::string_view(slot.name) &&
                                   other.ordinal > slot.ordinal && ClassOfSlot(other) == kind;
                        });
}

// An empty line that carries the slot's types. ClassOfSlot relies on it too, so a change to the
// types set here also changes how slots match existing lines.
CVCardLine NewSlotLine(const CardSlot& slot)
{
    CVCardLine line{"", slot.name, {}, ""};
    std::vector<std::string> types;
    for (const char* type : slot.types)
    {
        // A slot with fewer types than its array holds has null entries at the end.
        if (type)
        {
            types.push_back(type);
        }
    }
    if (!types.empty())
    {
        line.SetParam("TYPE", types);
    }
    return line;
}

bool MatchesSlot(const CVCardLine& line, const CardSlot& slot)
{
    if (line.name != slot.name)
    {
        return false;
    }
    // These four names have several places told apart by type, so the class must agree. Other
    // names match by name alone: a NOTE or BDAY line with unexpected types is still found instead
    // of being written a second time.
    if (slot.name == std::string_view("TEL") || slot.name == std::string_view("URL") ||
        slot.name == std::string_view("ADR") || slot.name == std::string_view("LABEL"))
    {
        return ClassOfLine(line) == ClassOfSlot(slot);
    }
    return true;
}

// The slot goes through the same normalisation as a card's line, which makes the two keys
// comparable: HOME and VOICE in the table become "HOME,", and so does a TEL line with HOME alone.
std::string ClassOfSlot(const CardSlot& slot)
{
    return ClassOfLine(NewSlotLine(slot));
}

// Reduces the types of a line to a key that equal places share. Types that say nothing of the
// place are dropped and the rest sorted: WORK, VOICE and PREF give "WORK,", and WORK with FAX
// gives "FAX,WORK," in either order. An untyped TEL gives "", the same key as the place typed
// VOICE.
std::string ClassOfLine(const CVCardLine& line)
{
    if (line.name == "TEL")
    {
        // The kind parameter overrides the types. Table places never carry it, so such a line
        // matches none of them even when its types would.
        const std::vector<std::string> kind = line.ParamValues(kPhoneKindParam);
        if (!kind.empty())
        {
            return "KIND=" + kind[0] + ",";
        }
    }
    std::vector<std::string> types = line.ParamValues("TYPE");
    std::erase_if(types, [](const std::string& t)
                  { return t == "VOICE" || t == "INTERNET" || t == "MSG"; });
    // PREF beside another type only marks the preferred line and is dropped. Alone it is the place
    // of 0x3A1A001F and must stay. The test comes after VOICE is removed, so VOICE with PREF
    // counts as PREF alone.
    const bool onlyPref = types.size() == 1 && types[0] == "PREF";
    if (!onlyPref)
    {
        std::erase(types, std::string("PREF"));
    }
    if (line.name == "URL" && types.empty())
    {
        types.push_back("HOME"); // an untyped page is the personal one
    }
    if ((line.name == "ADR" || line.name == "LABEL") && types.empty())
    {
        types.push_back("OTHER");
    }
    if (line.name == "ADR" || line.name == "LABEL")
    {
        // POSTAL, PARCEL, INTL, DOM say nothing of home or work.
        std::erase_if(types, [](const std::string& t) { return t != "HOME" && t != "WORK"; });
        // An address typed only PARCEL has no type left here and becomes OTHER, the same key the
        // table's OTHER places get. One typed HOME and WORK keeps both and matches no single
        // place.
        if (types.empty())
        {
            types.push_back("OTHER");
        }
    }
    // Sorting makes the order of the types irrelevant, and unique needs the sorted order to find
    // repeats.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    std::string key;
    for (const std::string& t : types)
    {
        key += t + ",";
    }
    return key;
}

namespace
{
constexpr char kPhoneContactLine[] = "X-CORVANA-PHONE-CONTACT";

// The phone a line of a contact's phone ids names, and the id.
std::vector<std::string> PhoneAndId(const CVCardLine& line)
{
    std::vector<std::string> parts = SplitComponents(line.value);
    // A line with only a phone gets an empty id, so callers can read both parts without checking
    // the size.
    parts.resize(2);
    return parts;
}
} // namespace

// Keeps at most one id per phone by erasing the phone's old lines before adding the new one. An
// empty id just erases. Phones are compared as exact text, so the same number written with other
// spacing is another entry.
void SetPhoneContactId(CVCard& card, std::string_view phone, std::string_view id)
{
    std::erase_if(card.Lines(), [&](const CVCardLine& line)
                  { return line.name == kPhoneContactLine && PhoneAndId(line)[0] == phone; });
    if (!phone.empty() && !id.empty())
    {
        card.Add(
            {"", kPhoneContactLine, {}, JoinComponents({std::string(phone), std::string(id)})});
    }
}

// The first line for the phone wins; "" means no id. An empty phone is never looked up, although a
// damaged line could hold one.
std::string PhoneContactId(const CVCard& card, std::string_view phone)
{
    for (const CVCardLine& line : card.Lines())
    {
        if (line.name == kPhoneContactLine)
        {
            std::vector<std::string> parts = PhoneAndId(line);
            if (!phone.empty() && parts[0] == phone)
            {
                return parts[1];
            }
        }
    }
    return {};
}

// The property tag for a phone record's type code, with nth counting from 0 within that type. Only
// home (1) and business (3) have a second tag: PhoneTag(1, 0) is 0x3A09001F, and PhoneTag(1, 1)
// and PhoneTag(1, 2) are both 0x3A2F001F. Codes 17 and 18 and those outside 1 to 19 give 0, for no
// tag.
ULONG PhoneTag(LONG type, int nth)
{
    static constexpr ULONG kByCode[] = {
        0,          0x3A09001F, 0x3A1C001F, 0x3A08001F, 0x3A24001F, 0x3A25001F, 0x3A21001F,
        0x3A1F001F, 0x3A02001F, 0x3A1E001F, 0x3A57001F, 0x3A2D001F, 0x3A1A001F, 0x3A23001F,
        0x3A1D001F, 0x3A2C001F, 0x3A4B001F, 0,          0,          0x3A2E001F,
    };
    if (type < 1 || type > 19)
    {
        return 0;
    }
    if ((type == 1 || type == 3) && nth > 0)
    {
        return type == 1 ? 0x3A2F001F : 0x3A1B001F;
    }
    return kByCode[type];
}

// Applies the values in list order, each on top of what the card holds; properties not in the list
// stay. A tag without a place is skipped silently. An empty string writes an empty value and does
// not delete the line, which is the task of DeleteCardProps.
void SetCardProps(CVCard& card, std::span<const SPropValue> values)
{
    // The e-mail lists of the system book depend on each other but may stand anywhere in the
    // values, so they are only remembered here and written together after the loop.
    const SPropValue* emails = nullptr;
    const SPropValue* emailTypes = nullptr;
    const SPropValue* emailIndex = nullptr;
    SetCardPhones(card, values);
    for (const SPropValue& value : values)
    {
        const ULONG tag = value.ulPropTag;
        if (tag == 0 || IsPhoneValueTag(tag))
        {
            continue; // a reserved entry left empty, or a number written above
        }
        if (tag == tags::kContactEmailAddresses)
        {
            emails = &value;
            continue;
        }
        if (tag == tags::kContactAddrTypes)
        {
            emailTypes = &value;
            continue;
        }
        if (tag == tags::kContactDefaultAddressIndex)
        {
            emailIndex = &value;
            continue;
        }
        if (tag == tags::kChildrensNames || tag == tags::kKeywords)
        {
            std::vector<std::string> items;
            for (ULONG i = 0; i < value.Value.MVszW.cValues; ++i)
            {
                items.push_back(Utf8(value.Value.MVszW.lppszW[i]));
            }
            // Categories share one line, so the old ones are replaced as a set; an empty list
            // leaves no CATEGORIES line.
            if (tag == tags::kKeywords)
            {
                card.Remove("CATEGORIES");
                if (!items.empty())
                {
                    card.Add({"", "CATEGORIES", {}, JoinList(items)});
                }
                continue;
            }
            // Only the child relations are replaced. RELATED lines of other types, such as a
            // friend, stay on the card.
            std::erase_if(card.Lines(), [](const CVCardLine& line)
                          { return line.name == "RELATED" && line.HasType("CHILD"); });
            for (const std::string& child : items)
            {
                CVCardLine line{"", "RELATED", {}, EscapeText(child)};
                line.SetParam("TYPE", {"child"});
                line.SetParam("VALUE", {"text"});
                card.Add(std::move(line));
            }
            continue;
        }
        bool isType = false;
        if (int slot = EmailSlot(tag, &isType))
        {
            // Outlook's three e-mail places are the address book's UI slots.
            CVCardLine* found = nullptr;
            for (CVCardLine& line : card.Lines())
            {
                std::vector<std::string> slots = line.ParamValues("X-EVOLUTION-UI-SLOT");
                if (line.name == "EMAIL" && !slots.empty() && slots[0] == std::to_string(slot))
                {
                    found = &line;
                    break;
                }
            }
            // Address and type arrive as separate values in either order. The first one creates
            // the line with its slot number and the second finds it by that number. INTERNET
            // stands until a type value replaces it.
            if (!found)
            {
                CVCardLine line{"", "EMAIL", {}, ""};
                line.SetParam("TYPE", {"INTERNET"});
                line.SetParam("X-EVOLUTION-UI-SLOT", {std::to_string(slot)});
                card.Add(std::move(line));
                // The pointer is taken after Add, because adding can move the lines in memory and
                // the local line has been moved from.
                found = &card.Lines().back();
            }
            if (isType)
            {
                found->SetParam("TYPE", EmailTypesFor(Utf8(value.Value.lpszW)));
            }
            else
            {
                found->value = EscapeText(Utf8(value.Value.lpszW));
            }
            continue;
        }
        if (tag == tags::kPhoneContactId)
        {
            // The value is a pair of phone and id; a list of any other length is ignored.
            if (value.Value.MVszW.cValues == 2)
            {
                SetPhoneContactId(card, Utf8(value.Value.MVszW.lppszW[0]),
                                  Utf8(value.Value.MVszW.lppszW[1]));
            }
            continue;
        }
        if (tag == tags::kPicturePath)
        {
            // A path that is null or cannot be read leaves the present picture in place.
            if (value.Value.lpszW)
            {
                (void)EmbedPicture(card, value.Value.lpszW);
            }
            continue;
        }
        const CardSlot* slot = SlotOf(tag);
        if (!slot)
        {
            continue;
        }
        std::string text;
        if (PropType(tag) == PT_SYSTIME)
        {
            // The two tags named here hold an instant and need the shift to local time; the other
            // date tags hold the local day already, and shifting them could move it by one.
            text = DateText(value.Value.ft,
                            tag == tags::kBirthday || tag == tags::kWeddingAnniversary);
            if (text.empty())
            {
                continue;
            }
        }
        else
        {
            text = Utf8(value.Value.lpszW);
        }
        CVCardLine* line = FindSlotLine(card, *slot);
        if (!line)
        {
            CVCardLine added = NewSlotLine(*slot);
            // A new structured line starts with its full number of empty components, so the one
            // written below lands in its right position.
            if (slot->component >= 0)
            {
                added.value = JoinComponents(std::vector<std::string>(ComponentCount(slot->name)));
            }
            card.Add(std::move(added));
            line = &card.Lines().back();
        }
        if (slot->component >= 0)
        {
            std::vector<std::string> components = SplitComponents(line->value);
            // The list only grows. An ADR line cut off after the street has 3 components and gets
            // 7 before the country goes to index 6, while an ORG line with a third unit keeps it
            // when the department changes.
            components.resize(std::max<std::size_t>(components.size(), ComponentCount(slot->name)));
            components[slot->component] = text;
            line->value = JoinComponents(components);
        }
        else
        {
            // Dates are plain digits and dashes and go in as they are; other text may hold
            // characters that need escaping.
            line->value = slot->name == std::string_view("BDAY") ||
                                  slot->name == std::string_view("X-EVOLUTION-ANNIVERSARY")
                              ? text
                              : EscapeText(text);
            // VALUE described the form of the old value, say a date with a time, and would be
            // wrong for the new one.
            line->RemoveParam("VALUE");
        }
    }
    if (emails || emailTypes || emailIndex)
    {
        SetSystemBookEmails(card, emails, emailTypes, emailIndex);
    }
}

// The slot's n-th matching line, counted from 0, or null when there are fewer. The counter moves
// only on a match: for ordinal 1 the first match raises it from 0 to 1 and the second is returned.
// The pointer must not be used after lines are added or removed.
CVCardLine* FindSlotLine(CVCard& card, const CardSlot& slot)
{
    int seen = 0;
    for (CVCardLine& line : card.Lines())
    {
        if (MatchesSlot(line, slot) && seen++ == slot.ordinal)
        {
            return &line;
        }
    }
    return nullptr;
}

void DeleteCardProps(CVCard& card, std::span<const ULONG> tagList)
{
    // Lines are found first and changed after, so that deleting one place
    // never moves another (home 2 becoming home).
    DeleteCardPhones(card, tagList);
    // Each target is a line with the component to clear, or -1 for the whole line. The phone lines
    // had to go before this point, since erasing them later would invalidate these pointers. A
    // line may be listed twice, as the two NOTE tags do; that does no harm.
    std::vector<std::pair<CVCardLine*, int>> targets;
    bool emails = false;
    bool children = false;
    for (ULONG tag : tagList)
    {
        bool isType = false;
        if (IsPhoneValueTag(tag))
        {
            continue; // deleted above
        }
        if (tag == tags::kContactEmailAddresses || tag == 0x3003001F)
        {
            emails = true;
        }
        else if (tag == tags::kChildrensNames)
        {
            children = true;
        }
        else if (int slot = EmailSlot(tag, &isType))
        {
            for (CVCardLine& line : card.Lines())
            {
                std::vector<std::string> slots = line.ParamValues("X-EVOLUTION-UI-SLOT");
                // The address tag takes the whole line with it. The type tag on its own deletes
                // nothing.
                if (!isType && line.name == "EMAIL" && !slots.empty() &&
                    slots[0] == std::to_string(slot))
                {
                    targets.emplace_back(&line, -1);
                }
            }
        }
        else if (tag == tags::kPicturePath)
        {
            for (CVCardLine& line : card.Lines())
            {
                if (line.name == "PHOTO")
                {
                    targets.emplace_back(&line, -1);
                }
            }
        }
        else if (const CardSlot* slot = SlotOf(tag))
        {
            // A component of -1 from the table means the same as in the targets: the value is not
            // structured, so the line goes whole.
            if (CVCardLine* line = FindSlotLine(card, *slot))
            {
                targets.emplace_back(line, slot->component);
            }
        }
    }
    std::vector<const CVCardLine*> removed;
    for (auto& [line, component] : targets)
    {
        if (component < 0)
        {
            removed.push_back(line);
            continue;
        }
        std::vector<std::string> components = SplitComponents(line->value);
        // A short line has no such component, so there is nothing to clear.
        if (static_cast<std::size_t>(component) < components.size())
        {
            components[component].clear();
            line->value = JoinComponents(components);
        }
    }
    auto& lines = card.Lines();
    lines.erase(
        std::remove_if(lines.begin(), lines.end(),
                       [&](const CVCardLine& line)
                       {
                           // Lines are recognised by address, which works because values were only
                           // changed in place since the pointers were collected.
                           if (std::find(removed.begin(), removed.end(), &line) != removed.end())
                               return true;
                           if (emails && line.name == "EMAIL")
                               return true;
                           if (children && line.name == "RELATED" && line.HasType("CHILD"))
                               return true;
                           // A structured value of nothing but semicolons is empty. Deleting the
                           // street of ";;Main St;;;;" leaves such a value and the ADR line goes,
                           // but with a city beside it the line stays.
                           if ((line.name == "N" || line.name == "ADR" || line.name == "ORG") &&
                               line.value.find_first_not_of(";") == std::string::npos)
                               return line.name != "N"; // a card keeps its (empty) name
                           return false;
                       }),
        lines.end());
}

std::span<const ULONG> OutlookWipeTags()
{
    return kOutlookWipeAll;
}

std::span<const ULONG> SystemBookWipeTags()
{
    return kSystemBookWipeAll;
}

// The picture replaces the old one and is stored in the card itself as Base64. False means the
// file could not be read and the card is unchanged, because the old picture is removed only after
// the read.
bool EmbedPicture(CVCard& card, const std::u16string& path)
{
    std::optional<std::string> bytes =
        platform::fs::ReadFileContent(platform::fs::PathFromWide(path));
    if (!bytes)
    {
        return false;
    }
    // The format is told from the first bytes and not from the file name. GIF8 covers both GIF87a
    // and GIF89a; anything unrecognised is labelled JPEG.
    const bool png = bytes->starts_with("\x89PNG");
    const bool gif = bytes->starts_with("GIF8");
    RemovePicture(card);
    CVCardLine line{"", "PHOTO", {}, Base64Encode(*bytes)};
    line.SetParam("ENCODING", {"b"});
    line.SetParam("TYPE", {png ? "PNG" : gif ? "GIF" : "JPEG"});
    card.Add(std::move(line));
    return true;
}

void RemovePicture(CVCard& card)
{
    card.Remove("PHOTO");
}

// Midnight of the date's own day, stored without any zone shift, so DateText gives the same day
// back when it is called without the instant flag. A date that cannot be converted gives a zero
// time.
FILETIME DateToFileTimeMidnight(DATE date)
{
    SYSTEMTIME st{};
    FILETIME result{};
    if (platform::base::VariantTimeToSystemTime(date, &st))
    {
        st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
        platform::base::SystemTimeToFileTime(st, &result);
    }
    return result;
}

// Local midnight of the day expressed in UTC, the counterpart of DateText with the instant flag:
// 1980-05-17 in a zone two hours ahead becomes 1980-05-16 22:00 UTC and is read back as the 17th.
// A failed conversion gives a zero time.
FILETIME DateToFileTimeShifted(DATE date)
{
    SYSTEMTIME st{};
    FILETIME result{};
    if (platform::base::VariantTimeToSystemTime(date, &st))
    {
        // The time of day has to go before the zone shift; cleared afterwards, the result would be
        // UTC midnight, possibly of another day.
        st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
        SYSTEMTIME utc{};
        if (platform::base::TzSpecificLocalTimeToSystemTime(st, &utc))
        {
            platform::base::SystemTimeToFileTime(utc, &result);
        }
    }
    return result;
}
