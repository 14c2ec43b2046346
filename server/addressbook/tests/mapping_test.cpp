// Records to card fields and back, and the dates of events in every zone.

#include "platform/com/bstr.h"
#include "server/addressbook/CardReader.h"
#include "server/addressbook/ContactProps.h"
#include "server/addressbook/RolodeckCommon.h"
#include "testing/scoped_root.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace
{
// Checks the mapping between property values and vCard lines in both directions, and the
// conversion of event dates under several time zones. Zone switches the process's TZ for one scope
// and puts the old value back. Text and Pair wrap borrowed strings as property values, which
// SetCardProps writes to a card and DeleteCardProps removes. ReadPhones, ReadPostals and
// ReadWebsites turn the card back into records, which go to ClearRecords after their checks.
class Zone
{
public:
    explicit Zone(const char* zone)
    {
        // Copied into a string before setenv, since the pointer from getenv may not outlast a
        // change to the variable.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own zone data, and tzset makes it take up the new TZ.
        tzset();
    }
    ~Zone()
    {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

DATE Day(int year, int month, int day)
{
    // All other fields stay zero, so the result is midnight: a whole number of days with no
    // fraction.
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    DATE date = 0;
    platform::base::SystemTimeToVariantTime(st, &date);
    return date;
}

SYSTEMTIME Utc(const FILETIME& time)
{
    SYSTEMTIME st{};
    platform::base::FileTimeToSystemTime(time, &st);
    return st;
}

TEST(EventDates, LocalMidnightUsesTheZonesWholeOffset)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char* zone;
        int day, hour, minute; // UTC of local midnight, 17 May 1980
    };
    const Case cases[] = {
        {"Asia/Kolkata", 16, 18, 30},    // +5:30
        {"Europe/Berlin", 16, 22, 0},    // +2 with daylight saving
        {"America/St_Johns", 17, 2, 30}, // -2:30 with daylight saving
        {"UTC", 17, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Lives for one pass of the loop, so the old TZ is back before the next zone is set.
        Zone zone(c.zone);
        SYSTEMTIME utc = Utc(DateToFileTimeShifted(Day(1980, 5, 17)));
        EXPECT_EQ(utc.wDay, c.day) << c.zone;
        EXPECT_EQ(utc.wHour, c.hour) << c.zone;
        EXPECT_EQ(utc.wMinute, c.minute) << c.zone;
        // And an instant in UTC read from a card is that local day again.
        char value[32];
        // For Kolkata this gives 1980-05-16T18:30:00Z, which must read back as 17 May. The month
        // can be fixed because no case leaves May.
        std::snprintf(value, sizeof value, "1980-05-%02uT%02u:%02u:00Z", utc.wDay, utc.wHour,
                      utc.wMinute);
        EXPECT_EQ(ParseCardDate(value), Day(1980, 5, 17)) << c.zone;
    }
    // A date without a time names a day, not an instant, so the zone's offset must not move it. It
    // is accepted with and without hyphens.
    Zone kolkata("Asia/Kolkata");
    EXPECT_EQ(ParseCardDate("1980-05-17"), Day(1980, 5, 17));
    EXPECT_EQ(ParseCardDate("19800517"), Day(1980, 5, 17));
    EXPECT_FALSE(ParseCardDate("May 17"));
}

SPropValue Text(ULONG tag, const char16_t* text)
{
    SPropValue value{};
    value.ulPropTag = tag;
    // The text is not copied, so it must outlive the value. The cast only satisfies the field's
    // type; the tests pass literals.
    value.Value.lpszW = const_cast<char16_t*>(text);
    return value;
}

// A value of two texts (the server's own list tags); `texts` outlives it.
SPropValue Pair(ULONG tag, std::array<const char16_t*, 2>& texts)
{
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.MVszW = {2, const_cast<char16_t**>(texts.data())};
    return value;
}

TEST(CardFields, SecondPlacesAndPartsStayApart)
{
    corvana::testing::ScopedRoot root;
    CVCard card = CVCard::New();
    // PhoneTag takes the kind and then the place within that kind, counted from 0, so (1, 1) is
    // the second home number. The two cities must end up in separate postal records, of kinds 1
    // and 2.
    const SPropValue values[] = {
        Text(PhoneTag(1, 0), u"home 1"), Text(PhoneTag(1, 1), u"home 2"),
        Text(PhoneTag(3, 0), u"work 1"), Text(tags::kGivenName, u"Ann"),
        Text(tags::kSurname, u"Lee"),    Text(0x3A59001F, u"Town"),
        Text(tags::kWorkCity, u"City"),
    };
    SetCardProps(card, values);
    std::vector<_tagPhone> phones = ReadPhones(card);
    ASSERT_EQ(phones.size(), 3u);
    EXPECT_EQ(phones[0].lType, 1);
    EXPECT_EQ(phones[1].lType, 1);
    EXPECT_EQ(phones[2].lType, 3);
    ClearRecords(phones);
    // N has five parts in a fixed order, family name first and given name second. Deleting the
    // given name later must empty its part and keep all four semicolons.
    EXPECT_EQ(card.Find("N")->value, "Lee;Ann;;;");

    // Deleting home and home 2 together removes both, not home 2 twice.
    const ULONG gone[] = {PhoneTag(1, 0), PhoneTag(1, 1), tags::kGivenName};
    DeleteCardProps(card, gone);
    phones = ReadPhones(card);
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(phones[0].lType, 3);
    ClearRecords(phones);
    EXPECT_EQ(card.Find("N")->value, "Lee;;;;");
    std::vector<_tagStructuredPostal> postals = ReadPostals(card);
    ASSERT_EQ(postals.size(), 2u);
    EXPECT_EQ(postals[0].lType, 1);
    EXPECT_EQ(postals[1].lType, 2);
    ClearRecords(postals);
}

TEST(CardFields, ForeignTypesAreReadByWhatTheySay)
{
    corvana::testing::ScopedRoot root;
    std::optional<CVCard> card =
        CVCard::Parse("BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=cell,voice:1\r\nTEL;HOME:2\r\nTEL:"
                      "3\r\nTEL;TYPE=WORK;TYPE=FAX:4\r\n"
                      "TEL;TYPE=PREF:5\r\nTEL;TYPE=HOME,PREF:6\r\nTEL;TYPE=WORK,CELL:7\r\n"
                      "TEL;TYPE=CELL;TYPE=WORK:8\r\nTEL;TYPE=pager,work:9\r\nURL:http://a\r\n"
                      "END:VCARD\r\n");
    ASSERT_TRUE(card);
    std::vector<_tagPhone> phones = ReadPhones(*card);
    std::vector<LONG> types;
    for (const _tagPhone& phone : phones)
        types.push_back(phone.lType);
    // In the order of the lines: cell with voice is 2, a bare HOME is 1, no type is 7, work with
    // fax is 4, PREF alone is 12, but HOME with PREF stays 1. Work with cell is 17 in either order
    // and in either way of writing TYPE, and pager with work is 18.
    EXPECT_EQ(types, (std::vector<LONG>{2, 1, 7, 4, 12, 1, 17, 17, 18}));
    ClearRecords(phones);
    std::vector<_tagWebsite> sites = ReadWebsites(*card);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].lType, 4);
    ClearRecords(sites);
}
// A number of a kind another program wrote in its own words: a write
// replaces the line it reads, in whole and in part, and adds none beside it.
TEST(CardFields, ANumberOfAnotherProgramIsReplacedNotDoubled)
{
    corvana::testing::ScopedRoot root;
    const std::string foreign = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Wanda\r\n"
                                "TEL;TYPE=WORK,CELL:+44 7700 900001\r\n"
                                "TEL;TYPE=CELL,HOME:+44 7700 900002\r\nEND:VCARD\r\n";
    // Kind 17 travels as a pair of texts, the kind in decimal and then the number, while the kind
    // 2 numbers below use a PhoneTag.
    std::array<const char16_t*, 2> workMobile{u"17", u"+44 7700 900001"};
    const SPropValue values[] = {Pair(tags::kPhoneOfKind, workMobile),
                                 Text(PhoneTag(2, 0), u"+44 7700 900002"),
                                 Text(PhoneTag(2, 0), u"+44 7700 900003")};
    for (const bool full : {true, false})
    {
        SCOPED_TRACE(full ? "a full update" : "a part update");
        std::optional<CVCard> card = CVCard::Parse(foreign);
        ASSERT_TRUE(card);
        if (full)
        {
            // A full update wipes the book's own fields first. A part update skips this, so
            // SetCardProps itself has to find the foreign lines and replace them.
            DeleteCardProps(*card, SystemBookWipeTags());
        }
        SetCardProps(*card, values);
        std::vector<_tagPhone> phones = ReadPhones(*card);
        std::vector<std::pair<LONG, std::u16string>> read;
        for (const _tagPhone& phone : phones)
            read.emplace_back(phone.lType, std::u16string(platform::com::BstrView(phone.sNumber)));
        ClearRecords(phones);
        // Both ways must end with three numbers. The two values under the same kind 2 tag are both
        // kept: the first takes the place of the CELL,HOME line and the second is new.
        EXPECT_EQ(read,
                  (std::vector<std::pair<LONG, std::u16string>>{
                      {17, u"+44 7700 900001"}, {2, u"+44 7700 900002"}, {2, u"+44 7700 900003"}}));
    }
}

// A number's own label as phones and other systems write it (a label line
// in the number's group): read, written beside the number it names, and
// gone with its number or when the number comes without it.
TEST(CardFields, ANumbersOwnLabelGoesWithItsNumber)
{
    corvana::testing::ScopedRoot root;
    std::optional<CVCard> card =
        CVCard::Parse("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lena\r\nitem1.TEL:+46 8 1\r\n"
                      "item1.X-ABLabel:Boat\r\nitem2.TEL;TYPE=CELL:+46 8 2\r\n"
                      "item2.X-ABLabel:_$!<Mobile>!$_\r\nEND:VCARD\r\n");
    ASSERT_TRUE(card);
    // Reads the card afresh on each call, as pairs of number and label, with "-" for a number
    // whose label is null.
    auto labels = [&]
    {
        std::vector<std::pair<std::u16string, std::u16string>> read;
        std::vector<_tagPhone> phones = ReadPhones(*card);
        for (const _tagPhone& phone : phones)
            read.emplace_back(platform::com::BstrView(phone.sNumber),
                              phone.sLabel ? platform::com::BstrView(phone.sLabel) : u"-");
        ClearRecords(phones);
        return read;
    };
    using Read = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(labels(), (Read{{u"+46 8 1", u"Boat"}, {u"+46 8 2", u"-"}}))
        << "a kind's own name is no label";

    // A full write: each number with the label the write gives it.
    std::array<const char16_t*, 2> boat{u"+46 8 1", u"Boat"};
    std::array<const char16_t*, 2> grandma{u"+46 8 3", u"Grandma's"};
    // A label is tied to its number by the number's text, the first of the pair, and not by its
    // position in the list.
    const SPropValue labelled[] = {Text(PhoneTag(7, 0), u"+46 8 1"), Pair(tags::kPhoneLabel, boat),
                                   Text(PhoneTag(2, 0), u"+46 8 2"),
                                   Text(PhoneTag(1, 0), u"+46 8 3"),
                                   Pair(tags::kPhoneLabel, grandma)};
    DeleteCardProps(*card, SystemBookWipeTags());
    SetCardProps(*card, labelled);
    EXPECT_EQ(labels(),
              (Read{{u"+46 8 1", u"Boat"}, {u"+46 8 2", u"-"}, {u"+46 8 3", u"Grandma's"}}));
    // Counts the label lines themselves, so one left behind without its number shows up even
    // though ReadPhones would not report it.
    std::size_t labelLines = 0;
    for (const CVCardLine& line : card->Lines())
        labelLines += line.name == "X-ABLABEL";
    EXPECT_EQ(labelLines, 2u) << card->Serialize();

    // The same numbers in part, the first without its label, the last gone.
    const SPropValue unlabelled[] = {Text(PhoneTag(7, 0), u"+46 8 1"),
                                     Text(PhoneTag(2, 0), u"+46 8 2")};
    // The only home number is +46 8 3, so its label line must go with it. The Boat label goes
    // differently: its number is written again without one.
    const ULONG homes[] = {PhoneTag(1, 0)};
    DeleteCardProps(*card, homes);
    SetCardProps(*card, unlabelled);
    EXPECT_EQ(labels(), (Read{{u"+46 8 1", u"-"}, {u"+46 8 2", u"-"}}));
    EXPECT_EQ(card->Serialize().find("X-ABLABEL"), std::string::npos) << card->Serialize();
}
} // namespace
