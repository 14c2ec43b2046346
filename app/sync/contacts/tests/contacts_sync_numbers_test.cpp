// Rich contacts made on the phone as its user makes them (25 numbers, three
// of a kind, photos, notes of 3,000 characters, birthdays, names in other
// scripts), synced to the PC book, edited there in their note alone by a
// program of the desktop, and synced back; each side read field by field by
// a reader of its own (the book's: vobject or libebook; the phone's own
// store). And a book with a fixed place for each kind of number: what it
// cannot hold stays on the phone, and the history says which.

#include "app/sync/SyncCallback.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "app/windows/sync/RichTextNote.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "server/addressbook/ContactProps.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace
{
using namespace contacts_sync_testing;
using rolodeck::testing::Base64;
using rolodeck::testing::KindOfTel;
using rolodeck::testing::PictureBytes;
using rolodeck::testing::RunReader;
using rolodeck::testing::Utf8;
using Numbers = std::vector<std::pair<int, std::string>>; // kind, number

struct Birthday
{
    int year, month, day;
};

struct RichContact
{
    std::u16string display, given, family;
    Numbers phones;
    std::u16string note;
    Birthday birthday;
    std::string photo;
};

// A note of `length` characters made of the text over and over.
std::u16string LongNote(std::u16string_view text, std::size_t length)
{
    std::u16string note;
    while (note.size() < length)
    {
        note += text;
    }
    note.resize(length);
    return note;
}

Numbers EveryKindThenMore()
{
    Numbers numbers;
    for (int kind = 1; kind <= 20; ++kind)
    {
        numbers.emplace_back(kind, "+86 10 6552 " + std::to_string(1000 + kind));
    }
    for (int kind : {2, 2, 1, 3, 4})
    {
        numbers.emplace_back(kind, "+86 139 0000 " + std::to_string(numbers.size()));
    }
    return numbers; // 25
}

Numbers ThreeOfEach(std::initializer_list<int> kinds, const std::string& prefix)
{
    Numbers numbers;
    for (int round = 0; round < 3; ++round)
    {
        for (int kind : kinds)
        {
            numbers.emplace_back(kind, prefix + std::to_string(kind * 10 + round));
        }
    }
    return numbers;
}

const std::vector<RichContact>& Rich()
{
    static const std::vector<RichContact> contacts = {
        {u"李小龍",
         u"小龍",
         u"李",
         EveryKindThenMore(),
         LongNote(u"截拳道，以無法為有法，以無限為有限。Be water, my friend.\n", 3000),
         {1940, 11, 27},
         PictureBytes('L')},
        {u"Фёдор Достоевский",
         u"Фёдор",
         u"Достоевский",
         ThreeOfEach({2, 1, 3, 4, 5, 6, 7}, "+7 812 571 "),
         LongNote(u"Красота спасёт мир. «Братья Карамазовы», глава 1;\n", 3000),
         {1821, 11, 11},
         PictureBytes('F')},
        {u"محمد عبد الله",
         u"محمد",
         u"عبد الله",
         ThreeOfEach({17, 18, 9}, "+971 4 "),
         LongNote(u"ملاحظة طويلة عن الاجتماع — ١٢٣ 😀\n", 3000),
         {1990, 2, 28},
         PictureBytes('M')},
    };
    return contacts;
}

// Days since 1970-01-01 of a date of the Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The phone keeps a birthday as milliseconds since 1970 of its midnight.
std::string PhoneDate(const Birthday& day)
{
    return std::to_string(DaysFromCivil(day.year, day.month, day.day) * 86'400'000);
}

std::string CardDate(const Birthday& day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

std::string PhoneJson(const RichContact& contact)
{
    Json::Value value;
    value["structuredName"]["sDisplayName"] = Utf8(contact.display);
    value["structuredName"]["sGivenName"] = Utf8(contact.given);
    value["structuredName"]["sFamilyName"] = Utf8(contact.family);
    for (const auto& [kind, number] : contact.phones)
    {
        Json::Value phone;
        phone["iType"] = kind;
        phone["sNumber"] = number;
        value["phones"].append(phone);
    }
    Json::Value note;
    note["sNote"] = Utf8(contact.note);
    value["notes"].append(note);
    Json::Value birthday;
    birthday["iType"] = 3;
    birthday["sStartDate"] = PhoneDate(contact.birthday);
    value["events"].append(birthday);
    value["photo"]["bytePhoto"] = Base64(contact.photo);
    return Json::writeString(Json::StreamWriterBuilder(), value);
}

// Long texts compared by where they part, not printed whole.
::testing::AssertionResult SameText(const std::string& got, const std::string& want)
{
    if (got == want)
    {
        return ::testing::AssertionSuccess();
    }
    const auto [at, ignored] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    const std::size_t offset = static_cast<std::size_t>(at - got.begin());
    return ::testing::AssertionFailure()
           << got.size() << " bytes where " << want.size() << " were wanted, parting at byte "
           << offset << ": \"" << got.substr(offset, 40) << "\" for \"" << want.substr(offset, 40)
           << "\"";
}

// A number as a query of the phone's controls takes it.
std::string QueryText(const std::string& text)
{
    std::string query;
    for (char c : text)
    {
        query += c == ' '    ? std::string("%20")
                 : c == '+'  ? std::string("%2B")
                 : c == '\'' ? std::string("%27")
                             : std::string(1, c);
    }
    return query;
}

std::string WithoutSpaces(std::string text)
{
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
    return text;
}

Numbers Sorted(Numbers numbers)
{
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

class ContactsNumbers : public BookSyncTest
{
protected:
    void SetUp() override
    {
        BookSyncTest::SetUp();
        if (!IsSkipped())
        {
            W().convertNotes = [](std::int32_t code, std::u16string_view text) {
                return code == enumSyncCallback_RichToPlain ? RtfToPlainText(text)
                                                            : PlainTextToRtf(text);
            };
        }
    }

    static void NextSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

    // The book's cards as its own reader reads them, by their names.
    std::map<std::u16string, Json::Value> PcCards()
    {
        const Json::Value cards = GetParam() == AddrBookType_Outlook
                                      ? RunReader({"eds-read"})
                                      : RunReader({"vobject-read", (BookFolder()).string()});
        std::map<std::u16string, Json::Value> byName;
        for (const Json::Value& card : cards)
        {
            byName[platform::base::Utf8ToUtf16(card["fn"][0]["value"].asString())] = card;
        }
        return byName;
    }

    static std::filesystem::path BookFolder()
    {
        return *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
    }

    static Numbers TelsOf(const Json::Value& card)
    {
        Numbers numbers;
        for (const Json::Value& tel : card["tel"])
        {
            numbers.emplace_back(KindOfTel(tel), tel["value"].asString());
        }
        return numbers;
    }

    // A program of the desktop gives the card a new note.
    void EditNoteOnPc(const std::u16string& name, const std::u16string& note)
    {
        const Json::Value done =
            GetParam() == AddrBookType_Outlook
                ? RunReader({"eds-set-note", Utf8(name), Utf8(note)})
                : RunReader({"vobject-set-note", BookFolder().string(), Utf8(name), Utf8(note)});
        EXPECT_EQ(done.asString(), "");
    }

    static Numbers PhonesOf(const Json::Value& contact)
    {
        Numbers numbers;
        for (const Json::Value& phone : contact["phones"])
        {
            numbers.emplace_back(std::stoi(phone["iType"].asString()), phone["sNumber"].asString());
        }
        return numbers;
    }

    // The phone contact, field by field, as its own store holds it.
    void ExpectOnPhone(std::int64_t lid, const RichContact& contact, const std::u16string& note)
    {
        const Json::Value stored = W().PhoneContactAsJson(lid);
        const Json::Value& name = stored["structuredName"];
        EXPECT_EQ(name["sDisplayName"].asString(), Utf8(contact.display));
        EXPECT_EQ(name["sGivenName"].asString(), Utf8(contact.given));
        EXPECT_EQ(name["sFamilyName"].asString(), Utf8(contact.family));
        EXPECT_EQ(PhonesOf(stored), contact.phones);
        ASSERT_EQ(stored["notes"].size(), 1u);
        EXPECT_TRUE(SameText(stored["notes"][0]["sNote"].asString(), Utf8(note)));
        ASSERT_EQ(stored["events"].size(), 1u);
        EXPECT_EQ(stored["events"][0]["iType"].asString(), "3");
        EXPECT_EQ(stored["events"][0]["sStartDate"].asString(), PhoneDate(contact.birthday));
        EXPECT_TRUE(SameText(WithoutSpaces(stored["photo"]["bytePhoto"].asString()),
                             Base64(contact.photo)));
    }
};

TEST_P(ContactsNumbers, RichContactsTravelWholeFromThePhoneToThePcAndBack)
{
    std::vector<std::int64_t> lids;
    for (const RichContact& contact : Rich())
    {
        lids.push_back(W().PhoneAddAsJson(PhoneJson(contact)));
    }
    ASSERT_TRUE(W().Sync().bTransfer);

    // On the PC, as the book's own reader finds each field.
    std::map<std::u16string, Json::Value> cards = PcCards();
    ASSERT_EQ(cards.size(), Rich().size());
    for (const RichContact& contact : Rich())
    {
        SCOPED_TRACE(Utf8(contact.display));
        const Json::Value& card = cards[contact.display];
        EXPECT_EQ(card["n"][0]["value"][0].asString(), Utf8(contact.family));
        EXPECT_EQ(card["n"][0]["value"][1].asString(), Utf8(contact.given));
        EXPECT_EQ(TelsOf(card), contact.phones);
        EXPECT_TRUE(SameText(card["note"][0]["value"].asString(), Utf8(contact.note)));
        EXPECT_TRUE(card["bday"][0]["value"].asString().starts_with(CardDate(contact.birthday)))
            << card["bday"];
        EXPECT_TRUE(SameText(card["photo"][0]["value"].asString(), Base64(contact.photo)));
    }
    ExpectQuietSync();

    // Only the notes change on the PC; the phone gets them and keeps every
    // number, with its kind and in its place, and every other field.
    NextSecond();
    for (const RichContact& contact : Rich())
    {
        EditNoteOnPc(contact.display, contact.note + u"\nEdited on the PC.");
    }
    const SyncResult back = W().Sync();
    EXPECT_TRUE(back.bTransfer);
    EXPECT_EQ(back.nActions, static_cast<std::int32_t>(Rich().size()));
    for (std::size_t i = 0; i < Rich().size(); ++i)
    {
        SCOPED_TRACE(Utf8(Rich()[i].display));
        ExpectOnPhone(lids[i], Rich()[i], Rich()[i].note + u"\nEdited on the PC.");
    }
    ExpectQuietSync();
}

// The phone places of the design's tag table: one field for each kind, two
// for home and for business.
constexpr ULONG kPhonePlaces[] = {
    0x3A09001F, 0x3A2F001F, 0x3A1C001F, 0x3A08001F, 0x3A1B001F, 0x3A24001F, 0x3A25001F,
    0x3A21001F, 0x3A1F001F, 0x3A02001F, 0x3A1E001F, 0x3A57001F, 0x3A2D001F, 0x3A1A001F,
    0x3A23001F, 0x3A1D001F, 0x3A2C001F, 0x3A4B001F, 0x3A2E001F,
};

// What a book of one field per place takes of a contact's values: the first
// number of each place, and no number of a kind without one.
void KeepOnePerPlace(ULONG count, LONGLONG address)
{
    auto* values = reinterpret_cast<SPropValue*>(static_cast<std::uintptr_t>(address));
    std::set<ULONG> taken;
    for (ULONG i = 0; i < count; ++i)
    {
        const ULONG tag = values[i].ulPropTag;
        const bool place = std::find(std::begin(kPhonePlaces), std::end(kPhonePlaces), tag) !=
                           std::end(kPhonePlaces);
        if (tag == tags::kPhoneOfKind || (place && !taken.insert(tag).second))
        {
            values[i].ulPropTag = 0; // no room
        }
    }
}

TEST_P(ContactsNumbers, ABookWithAPlaceForEachKindLeavesTheRestOnThePhone)
{
    W().OnBookValues(&KeepOnePerPlace);
    const RichContact& lee = Rich()[0];
    const std::int64_t lid = W().PhoneAddAsJson(PhoneJson(lee));
    ASSERT_TRUE(W().Sync().bTransfer);

    // The book holds one number of each kind it has a place for, two of
    // home and work (19); the history names the six it had none for.
    Numbers held;
    Numbers kept;
    std::map<int, int> seen;
    for (const auto& [kind, number] : lee.phones)
    {
        const bool room = kind != 17 && kind != 18 && kind != 20 &&
                          ++seen[kind] <= (kind == 1 || kind == 3 ? 2 : 1);
        (room ? held : kept).emplace_back(kind, number);
    }
    ASSERT_EQ(held.size(), 19u);
    EXPECT_EQ(Sorted(TelsOf(PcCards()[lee.display])), Sorted(held));
    std::u16string keptText;
    for (const auto& [kind, number] : kept)
    {
        keptText += (keptText.empty() ? u"" : u", ") + platform::base::Utf8ToUtf16(number);
    }
    const auto entry = std::make_pair(kEntryNumbersKept, lee.display + u": " + keptText);
    EXPECT_EQ(std::count(W().Owner().history.begin(), W().Owner().history.end(), entry), 1);
    EXPECT_EQ(Sorted(PhonesOf(W().PhoneContactAsJson(lid))), Sorted(lee.phones));
    ExpectQuietSync();

    // A note edited on the PC goes to the phone; no number goes with it.
    NextSecond();
    EditNoteOnPc(lee.display, u"Only the note changed.");
    ASSERT_TRUE(W().Sync().bTransfer);
    const Json::Value afterEdit = W().PhoneContactAsJson(lid);
    EXPECT_EQ(afterEdit["notes"][0]["sNote"].asString(), "Only the note changed.");
    EXPECT_EQ(Sorted(PhonesOf(afterEdit)), Sorted(lee.phones));
    ExpectQuietSync();

    // A number the phone's user deletes there stays deleted: the next
    // edit on the PC brings it back no more; nor does one that goes with
    // the book's side winning over a change on both sides.
    Numbers left = lee.phones;
    auto removeOnPhone = [&](const std::pair<int, std::string>& number)
    {
        ASSERT_TRUE(W().Service().Control("removenumber?lid=" + std::to_string(lid) +
                                          "&number=" + QueryText(number.second)));
        left.erase(std::find(left.begin(), left.end(), number));
    };
    removeOnPhone(kept.back());
    ASSERT_TRUE(W().Sync().bTransfer);
    NextSecond();
    EditNoteOnPc(lee.display, u"Edited again.");
    ASSERT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(Sorted(PhonesOf(W().PhoneContactAsJson(lid))), Sorted(left));
    ExpectQuietSync();

    NextSecond();
    removeOnPhone(kept.front());
    EditNoteOnPc(lee.display, u"The book wins.");
    W().Provider().m_lStrategy = kStrategyBookWins;
    ASSERT_TRUE(W().Sync().bTransfer);
    const Json::Value won = W().PhoneContactAsJson(lid);
    EXPECT_EQ(won["notes"][0]["sNote"].asString(), "The book wins.");
    EXPECT_EQ(Sorted(PhonesOf(won)), Sorted(left));
}

// A number as each side's own reader finds it: on the phone its type code
// and label, on the PC its types (VOICE and PREF say nothing) and the label
// of its group; by the number, each time it is there.
struct NumberOf
{
    std::string number;
    int kind;                    // the phone's
    std::set<std::string> types; // the PC's
    std::string label;           // the number's own
};
using SideNumbers = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

SideNumbers OnPhone(const std::vector<NumberOf>& numbers)
{
    SideNumbers side;
    for (const NumberOf& n : numbers)
        side[n.number].emplace_back(std::to_string(n.kind), n.label);
    return side;
}

SideNumbers OnPc(const std::vector<NumberOf>& numbers)
{
    SideNumbers side;
    for (const NumberOf& n : numbers)
    {
        std::string types;
        for (const std::string& type : n.types)
            types += type + ",";
        side[n.number].emplace_back(types, n.label);
    }
    return side;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

SideNumbers PhoneSide(const Json::Value& contact)
{
    SideNumbers side;
    for (const Json::Value& phone : contact["phones"])
        side[phone["sNumber"].asString()].emplace_back(phone["iType"].asString(),
                                                       phone["sLabel"].asString());
    return side;
}

SideNumbers PcSide(const Json::Value& card)
{
    std::map<std::string, std::string> labels; // by group
    for (const Json::Value& label : card["x-ablabel"])
        labels[Upper(label["group"].asString())] = label["value"].asString();
    SideNumbers side;
    for (const Json::Value& tel : card["tel"])
    {
        std::set<std::string> types;
        for (const std::string& name : tel["params"].getMemberNames())
            for (const Json::Value& type : tel["params"][name])
                if (Upper(name) == "TYPE" && Upper(type.asString()) != "VOICE" &&
                    Upper(type.asString()) != "PREF")
                    types.insert(Upper(type.asString()));
        std::string joined;
        for (const std::string& type : types)
            joined += type + ",";
        const std::string group = Upper(tel["group"].asString());
        side[tel["value"].asString()].emplace_back(joined, group.empty() ? "" : labels[group]);
    }
    return side;
}

// Work mobiles, numbers with labels of their own, numbers added on the
// phone and notes edited on the PC between syncs, on a card another program
// wrote and on a contact the phone's user made: after every sync each
// number is there once on each side, with its kind and its label, as each
// side's own reader finds it, and the history names each contact written.
TEST_P(ContactsNumbers, WorkMobilesAndLabelsKeepTheirKindAndLabelOnBothSides)
{
    std::vector<NumberOf> lena = {
        {"+46 70 123 45 01", 2, {"CELL"}, ""},
        {"+46 70 123 45 02", 17, {"CELL", "WORK"}, ""},
        {"+46 70 123 45 03", 0, {}, "Boat"},
        {"+46 70 123 45 04", 0, {}, "Grandma's"},
    };
    std::vector<NumberOf> wanda = {
        {"+44 7700 900123", 17, {"CELL", "WORK"}, ""},
        {"+44 20 7946 0001", 1, {"HOME"}, ""},
        {"+44 20 7946 0002", 7, {}, "Studio"},
    };
    Json::Value phone;
    phone["structuredName"]["sDisplayName"] = "Lena Lind";
    phone["structuredName"]["sGivenName"] = "Lena";
    phone["structuredName"]["sFamilyName"] = "Lind";
    for (const NumberOf& n : lena)
    {
        Json::Value number;
        number["iType"] = n.kind;
        number["sNumber"] = n.number;
        if (!n.label.empty())
            number["sLabel"] = n.label;
        phone["phones"].append(number);
    }
    const std::int64_t lenaLid =
        W().PhoneAddAsJson(Json::writeString(Json::StreamWriterBuilder(), phone));
    W().PcAddCard("wanda-work", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:wanda-work\r\n"
                                "FN:Wanda Work\r\nN:Work;Wanda;;;\r\n"
                                "TEL;TYPE=WORK,CELL:+44 7700 900123\r\n"
                                "TEL;TYPE=HOME,VOICE:+44 20 7946 0001\r\n"
                                "item1.TEL:+44 20 7946 0002\r\nitem1.X-ABLabel:Studio\r\n"
                                "END:VCARD\r\n");
    using History = std::vector<std::pair<std::int32_t, std::u16string>>;
    auto expectBothSides = [&](const char* after, const History& written)
    {
        SCOPED_TRACE(after);
        std::map<std::u16string, Json::Value> cards = PcCards();
        EXPECT_EQ(PcSide(cards[u"Lena Lind"]), OnPc(lena)) << cards[u"Lena Lind"];
        EXPECT_EQ(PcSide(cards[u"Wanda Work"]), OnPc(wanda)) << cards[u"Wanda Work"];
        EXPECT_EQ(PhoneSide(W().PhoneContactAsJson(lenaLid)), OnPhone(lena));
        EXPECT_EQ(PhoneSide(W().PhoneContactAsJson(W().PhoneIdOf(u"Wanda Work"))), OnPhone(wanda));
        History history = W().Owner().history;
        std::sort(history.begin(), history.end());
        EXPECT_EQ(history, written);
        W().Owner().history.clear();
    };
    ASSERT_TRUE(W().Sync().bTransfer);
    expectBothSides("the first sync", {{1, u"Wanda Work"}, {2, u"Lena Lind"}});

    // Numbers added on the phone, the notes edited on the PC: both sides changed.
    NextSecond();
    const NumberOf cabin{"+46 70 123 45 05", 0, {}, "Cabin"};
    const NumberOf second{"+44 7700 900999", 2, {"CELL"}, ""};
    for (const auto& [lid, added] :
         {std::pair{lenaLid, cabin}, {W().PhoneIdOf(u"Wanda Work"), second}})
    {
        ASSERT_TRUE(W().Service().Control(
            "addnumber?lid=" + std::to_string(lid) + "&type=" + std::to_string(added.kind) +
            "&number=" + QueryText(added.number) + "&label=" + QueryText(added.label)));
    }
    lena.push_back(cabin);
    wanda.push_back(second);
    EditNoteOnPc(u"Lena Lind", u"Met at the boat club.");
    EditNoteOnPc(u"Wanda Work", u"Call the work mobile first.");
    ASSERT_TRUE(W().Sync().bTransfer);
    expectBothSides("numbers added on the phone and notes edited on the PC",
                    {{3, u"Lena Lind"}, {3, u"Wanda Work"}});

    // Only the notes change on the PC: the phone keeps every number and label.
    NextSecond();
    EditNoteOnPc(u"Lena Lind", u"Only the note changed.");
    EditNoteOnPc(u"Wanda Work", u"Only the note changed.");
    ASSERT_TRUE(W().Sync().bTransfer);
    expectBothSides("a note edited on the PC", {{1, u"Lena Lind"}, {1, u"Wanda Work"}});
    EXPECT_EQ(W().PhoneNoteOf(u"Lena Lind"), u"Only the note changed.");
    ExpectQuietSync();
}

INSTANTIATE_TEST_SUITE_P(Books, ContactsNumbers,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookName(info.param); });
} // namespace
