// The system address book over a vCard folder below the case's root: what
// it writes is read by vobject, what vobject writes is read through it.

#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "server/addressbook/tests/rolodeck_test_support.h"

namespace rolodeck::testing
{
namespace
{
// Every case starts with a contacts folder below its own root and one open book, and checks from
// two sides: through the book's own calls, and on the card files themselves, read or changed
// behind the book's back. Add, Get and Update carry plain Contact values in and out, so that cases
// can compare whole contacts. The book's calls answer S_OK even when nothing was written or found,
// so the outcome is read from the id, the item or the state they hand back. After a file is put
// into the folder from outside, a case calls Refresh before it walks the book.
class SystemBook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder =
            *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
        std::filesystem::create_directories(m_folder);
        m_manager = CreateManager();
        // A fatal failure in SetUp keeps the case's body from running, so the cases use m_book
        // without checking it for null.
        ASSERT_TRUE(m_manager);
        m_book = Open();
        ASSERT_TRUE(m_book);
    }

    // The result is checked with EXPECT since gtest's ASSERT macros need a function returning
    // void. A failed call may therefore return a null book, which SetUp catches.
    ComPtr<INAddrBook> Open()
    {
        ComPtr<INAddrBook> book;
        EXPECT_EQ(m_manager->GetAddrBookByType(AddrBookType_OutlookExpress, book.Receive()), S_OK);
        return book;
    }

    // Writes the contact as a new card and returns its entry id, copied out of the Bstr so that it
    // outlives it. The note goes in as plain text alone, and without a picture path put_Picture is
    // not called at all.
    std::u16string Add(const Contact& contact, const std::filesystem::path& picture = {})
    {
        ComPtr<INPropertyContact> bag = CreateBag();
        Fill(bag.Get(), contact, false);
        if (!picture.empty())
        {
            Bstr path(platform::fs::WideFromPath(picture));
            EXPECT_EQ(bag->put_Picture(path.Get()), S_OK);
        }
        Bstr id;
        EXPECT_EQ(m_book->NewContact(bag.Get(), id.Receive()), S_OK);
        // The success code does not tell whether a card was written; an empty id means it was not.
        EXPECT_FALSE(id.IsEmpty()) << "the contact is written";
        return std::u16string(id.View());
    }

    // An id that is gone still counts as S_OK here and gives a null item, so a case that needs the
    // contact has to test what it gets.
    ComPtr<INContactItem> Get(const std::u16string& id)
    {
        Bstr text(id);
        ComPtr<INContactItem> item;
        EXPECT_EQ(m_book->GetContact(text.Get(), item.Receive()), S_OK);
        return item;
    }

    // Returns whether the book reports the entry as written. The third argument of the call
    // chooses the kind of update: 0xFFFF, the 16-bit true of COM, replaces the whole contact, and
    // 0 changes just what the bag holds. The answer is judged by its low 16 bits, so 0x0000FFFF
    // and 0xFFFFFFFF both mean written.
    bool Update(const std::u16string& id, const Contact& contact, bool full)
    {
        ComPtr<INPropertyContact> bag = CreateBag();
        Fill(bag.Get(), contact, false);
        Bstr text(id);
        BOOL state = 0;
        EXPECT_EQ(m_book->Update(text.Get(), bag.Get(), full ? 0xFFFF : 0, &state), S_OK);
        return (state & 0xFFFF) != 0;
    }

    // Declared first so that it is destroyed last: the book and the manager are released while the
    // root is still there.
    corvana::testing::ScopedRoot m_root;
    std::filesystem::path m_folder;
    ComPtr<INAddrBookManager> m_manager;
    ComPtr<INAddrBook> m_book;
};

// A contact with nearly every field filled, built anew on each call so that a case may change its
// copy into the result it expects. The texts mix accents, kana, a line break and an emoji outside
// the 16-bit range, to show any loss in the way to UTF-8 and back.
Contact Everything()
{
    Contact c;
    c.display = u"Zoë Ångström";
    c.family = u"Ångström";
    c.given = u"Zoë";
    c.middle = u"Maria";
    c.prefix = u"Dr.";
    c.suffix = u"Jr.";
    c.phoneticGiven = u"ゾエ";
    c.phoneticFamily = u"オングストローム";
    // Semicolon, comma and backslash are the separators and the escape sign of a vCard, so this
    // name survives only if writer and reader escape alike.
    c.nickname = u"Zo; the, \\one";
    c.note = u"Line one — ünïcödé\nLine two: 100% 😀";
    c.company = u"Ærø Værft";
    c.department = u"Søfart";
    c.title = u"Skibsfører";
    c.office = u"Kontor 3";
    // Type 1 comes twice, so the order within one type is compared too. Contact's equality goes
    // through the vectors in order, and a swapped pair would fail.
    c.phones = {{1, u"+45 1111"}, {1, u"+45 2222"}, {2, u"+45 3333"}, {3, u"+45 4444"},
                {4, u"+45 5555"}, {5, u"+45 6666"}, {6, u"+45 7777"}, {7, u"+45 8888"},
                {9, u"+45 9999"}, {13, u"+45 1010"}};
    c.sites = {
        {4, u"https://zoe.example/"}, {5, u"https://værft.example/"}, {6, u"ftp://ftp.example/"}};
    c.emails = {u"zoe@example.com", u"zoë@exämple.dk"};
    // The addresses leave different parts empty (the first its box, the second its region, the
    // third both), so a part that slips into its neighbour's place shows.
    c.postals = {{1, u"Havnegade 1", u"Ærøskøbing", u"Syddanmark", u"5970", u"Danmark", u""},
                 {2, u"Værftsvej 2", u"Marstal", u"", u"5960", u"Danmark", u"PB 7"},
                 {3, u"Anden vej 3", u"Odense", u"", u"5000", u"Danmark", u""}};
    // Type 3 is the birthday, which the cards carry as BDAY; type 1 is another event and must not
    // turn up there.
    c.events = {{3, Day(1980, 5, 17)}, {1, Day(2005, 6, 4)}};
    c.relations = {{14, u"Kim"}, {3, u"Ida"}, {3, u"Ole"}};
    return c;
}

TEST_F(SystemBook, AContactWrittenIsReadBackWholeAndByVobject)
{
    const std::string picture = PictureBytes('a');
    const std::u16string id =
        Add(Everything(), WriteFile(m_root.Root() / "in" / "face.jpg", picture));
    ComPtr<INContactItem> item = Get(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(Read(item.Get()), Everything());
    EXPECT_EQ(PictureOf(item.Get()), picture);

    Json::Value cards = RunReader({"vobject-read", m_folder.string()});
    ASSERT_EQ(cards.size(), 1u);
    const Json::Value& card = cards[0];
    EXPECT_EQ(Values(card, "fn"), std::vector<std::string>{"Zoë Ångström"});
    // The five parts stand in the order vCard fixes: family, given, middle, prefix, suffix.
    EXPECT_EQ(Values(card, "n"), std::vector<std::string>{"Ångström;Zoë;Maria;Dr.;Jr."});
    EXPECT_EQ(Values(card, "nickname"), std::vector<std::string>{"Zo; the, \\one"});
    EXPECT_EQ(Values(card, "note"), std::vector<std::string>{Utf8(Everything().note)});
    EXPECT_EQ(Values(card, "email"),
              (std::vector<std::string>{"zoe@example.com", "zoë@exämple.dk"}));
    EXPECT_EQ(Values(card, "tel").size(), Everything().phones.size());
    // A list of exactly one value: 17 May 1980 comes out as the date alone, and the second event
    // adds no further birthday.
    EXPECT_EQ(Values(card, "bday"), std::vector<std::string>{"1980-05-17"});
    EXPECT_EQ(Values(card, "photo"), std::vector<std::string>{Base64(picture)});
    EXPECT_EQ(Values(card, "org"), std::vector<std::string>{"Ærø Værft;Søfart"});
    EXPECT_EQ(Values(card, "adr").size(), 3u);
    EXPECT_EQ(Values(card, "uid").size(), 1u);
}

TEST_F(SystemBook, ACardWrittenByVobjectIsReadThroughTheBook)
{
    const std::string picture = PictureBytes('q');
    Json::Value spec;
    // Appends one line to the list kept under the property's name, so calling it twice with "tel"
    // gives two numbers in that order. Without params the line gets an empty object.
    auto line = [&](const char* name, Json::Value value, Json::Value params = Json::objectValue)
    {
        Json::Value item;
        item["value"] = value;
        item["params"] = params;
        spec[name].append(item);
    };
    Json::Value n(Json::arrayValue);
    for (const char* part : {"Müller", "Jürgen", "", "", ""})
        n.append(part);
    line("n", n);
    line("fn", "Jürgen Müller");
    line("uid", "vobject-1");
    Json::Value cell;
    cell["TYPE"].append("CELL");
    line("tel", "+49 170 1", cell);
    Json::Value home;
    home["TYPE"].append("HOME");
    line("tel", "+49 30 2", home);
    Json::Value internet;
    internet["TYPE"].append("INTERNET");
    line("email", "jm@example.de", internet);
    line("note", "Grüße aus Köln\nZweite Zeile");
    line("bday", "1975-02-28");
    Json::Value b64;
    b64["ENCODING"].append("b");
    b64["TYPE"].append("JPEG");
    line("photo", Json::Value(std::string()), b64);
    spec["photo"][0]["value"] = Base64(picture);
    Json::StreamWriterBuilder writer;
    // The answer is not looked at: had the write failed, the folder would be empty and the count
    // of items below would tell.
    RunReader(
        {"vobject-write", (m_folder / "vobject-1.vcf").string(), Json::writeString(writer, spec)});

    // The card came into the folder after the book was opened, so the book has to read its folder
    // again.
    ASSERT_EQ(m_book->Refresh(), S_OK);
    auto items = Walk(m_book.Get());
    ASSERT_EQ(items.size(), 1u);
    Contact read = Read(items[0].Get());
    EXPECT_EQ(read.display, u"Jürgen Müller");
    EXPECT_EQ(read.family, u"Müller");
    EXPECT_EQ(read.note, u"Grüße aus Köln\nZweite Zeile");
    // CELL becomes type 2 and HOME type 1, in the order of the card's lines and not sorted by
    // type.
    EXPECT_EQ(read.phones,
              (std::vector<std::pair<LONG, std::u16string>>{{2, u"+49 170 1"}, {1, u"+49 30 2"}}));
    EXPECT_EQ(read.emails, std::vector<std::u16string>{u"jm@example.de"});
    EXPECT_EQ(read.events, (std::vector<std::pair<LONG, DATE>>{{3, Day(1975, 2, 28)}}));
    EXPECT_EQ(PictureOf(items[0].Get()), picture);
    // Two upper case hex digits stand for one byte of the UID: v is 76, o is 6F, and the closing
    // -1 is 2D31.
    EXPECT_EQ(EntryIdOf(items[0].Get()), u"766F626A6563742D31")
        << "the entry id is the UID's hex text";
}

TEST_F(SystemBook, AMalformedCardIsSkippedAndNeverWritten)
{
    Add(Everything());
    // Broken in two ways: one line has no colon, and END:VCARD never comes.
    const std::string broken =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half a card\r\nthis line has no colon\r\n";
    const std::filesystem::path file = WriteFile(m_folder / "broken.vcf", broken);
    Contact second;
    second.display = u"Second";
    Add(second);
    ASSERT_EQ(m_book->Refresh(), S_OK);
    const auto items = Walk(m_book.Get());
    // Two good cards and the malformed one.
    EXPECT_EQ(items.size(), 3u) << "the walk goes on past the malformed card";
    // The malformed card is handed out last, as one that cannot be read (no
    // last change to tell), so that a sync takes it for no deletion.
    std::vector<std::u16string> unreadable;
    for (const auto& item : items)
    {
        DATE modified = 0;
        if (FAILED(item->get_LastModificationTime(&modified)))
            unreadable.push_back(EntryIdOf(item.Get()));
    }
    // The hex text of "broken", the file's name without its extension.
    EXPECT_EQ(unreadable, std::vector<std::u16string>{u"62726F6B656E"})
        << "named by its file, having no UID";
    // Its id, were one to be guessed, opens and writes nothing.
    Bstr guessed(u"62726F6B656E");
    BOOL state = 0;
    ComPtr<INPropertyContact> bag = CreateBag();
    Fill(bag.Get(), second, false);
    EXPECT_EQ(m_book->Update(guessed.Get(), bag.Get(), 0xFFFF, &state), S_OK);
    EXPECT_EQ(state & 0xFFFF, 0);
    EXPECT_EQ(m_book->DeleteContact(guessed.Get(), &state), S_OK);
    EXPECT_EQ(state & 0xFFFF, 0);
    // The whole file is compared, so neither the full update nor the delete may have touched a
    // byte of it.
    EXPECT_EQ(platform::fs::ReadFileContent(file), broken);
}

TEST_F(SystemBook, AContactDeletedMeanwhileEndsNoWalk)
{
    std::vector<std::u16string> ids;
    for (const char16_t* name : {u"A", u"B", u"C"})
    {
        Contact c;
        c.display = name;
        ids.push_back(Add(c));
    }
    // No Refresh follows until the walk, so both removals below happen after the book was last
    // told to read.
    ASSERT_EQ(m_book->Refresh(), S_OK);
    BOOL state = 0;
    Bstr first(ids[0]);
    ASSERT_EQ(m_book->DeleteContact(first.Get(), &state), S_OK);
    EXPECT_NE(state & 0xFFFF, 0);
    // Another program removes the second meanwhile.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
    {
        // The card is found by its content, so the case need not know how the book names its
        // files.
        if (platform::fs::ReadFileContent(entry.path())->find("FN:B") != std::string::npos)
            std::filesystem::remove(entry.path());
    }
    auto items = Walk(m_book.Get());
    ASSERT_EQ(items.size(), 1u) << "the walk reaches the contact after the deleted ones";
    EXPECT_EQ(EntryIdOf(items[0].Get()), ids[2]);
    Contact changed;
    changed.display = u"Changed";
    EXPECT_FALSE(Update(ids[0], changed, false)) << "an entry that is gone is not reported written";
    EXPECT_FALSE(Get(ids[0]));
    EXPECT_EQ(m_book->DeleteContact(first.Get(), &state), S_OK);
    // The first delete left state set, so a zero here shows that the second call itself reported
    // nothing deleted.
    EXPECT_EQ(state & 0xFFFF, 0);
}

TEST_F(SystemBook, APartialUpdateKeepsWhatTheBagLacksAndAFullOneClearsIt)
{
    const std::u16string id = Add(Everything());
    Contact change;
    change.nickname = u"Zed";
    change.phones = {{2, u"+45 0000"}};
    // The bag holds a nickname and one number of type 2. The card's number of that type is
    // replaced in its place, +45 3333 by +45 0000, and the other nine numbers and all other fields
    // stay.
    EXPECT_TRUE(Update(id, change, false));
    Contact expected = Everything();
    expected.nickname = u"Zed";
    for (auto& phone : expected.phones)
    {
        if (phone.first == 2)
            phone.second = u"+45 0000";
    }
    EXPECT_EQ(Read(Get(id).Get()), expected);

    Contact only;
    only.display = u"Only";
    // The same call as a full update: what the bag lacks is now cleared from the card.
    EXPECT_TRUE(Update(id, only, true));
    Contact read = Read(Get(id).Get());
    EXPECT_EQ(read.display, u"Only");
    EXPECT_TRUE(read.phones.empty());
    EXPECT_TRUE(read.nickname.empty());
    EXPECT_TRUE(read.emails.empty());
}

TEST_F(SystemBook, AnUpdateOnACardChangedMeanwhileIsMadeOnTheChangedCard)
{
    Contact contact;
    contact.display = u"Vorher";
    const std::u16string id = Add(contact);
    std::filesystem::path file;
    // The folder holds a single card, so the loop ends with its path.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        file = entry.path();
    Contact change;
    change.nickname = u"Neu";
    // The bag may live on the stack because its Release counts down without deleting; it must
    // outlast the Update calls that use it.
    CForwardingBag bag(CreateBag());
    Fill(&bag, change, false);
    // Another program changes the card while the book builds its update.
    bag.onValues = [&](int call)
    {
        if (call == 1)
        {
            std::string text = *platform::fs::ReadFileContent(file);
            text.insert(text.find("END:VCARD"), "TITLE:Von anderswo\r\n");
            ASSERT_TRUE(platform::fs::WriteFileAtomically(file, text));
        }
    };
    Bstr text(id);
    BOOL state = 0;
    EXPECT_EQ(m_book->Update(text.Get(), &bag, 0, &state), S_OK);
    EXPECT_NE(state & 0xFFFF, 0);
    EXPECT_EQ(bag.valueCalls, 2) << "the changed card is read again and the bag applied to it";
    Contact read = Read(Get(id).Get());
    EXPECT_EQ(read.nickname, u"Neu");
    EXPECT_EQ(read.title, u"Von anderswo") << "the other program's change stays";

    // A card that keeps changing is not written over.
    bag.valueCalls = 0;
    // This hook changes the card whenever the values are asked for, so no try finds it as it was
    // read. The book has to give up, answering S_OK with a state of zero.
    bag.onValues = [&](int)
    {
        std::string text = *platform::fs::ReadFileContent(file);
        text.insert(text.find("END:VCARD"), "NOTE:again\r\n");
        ASSERT_TRUE(platform::fs::WriteFileAtomically(file, text));
    };
    state = 0;
    EXPECT_EQ(m_book->Update(text.Get(), &bag, 0, &state), S_OK);
    EXPECT_EQ(state & 0xFFFF, 0);
}

TEST_F(SystemBook, PictureCopiesAreTheirOwnAndGoWithTheirItem)
{
    const std::string first = PictureBytes('1');
    const std::string second = PictureBytes('2');
    const std::u16string a = Add(Everything(), WriteFile(m_root.Root() / "tmp" / "a.jpg", first));
    const std::u16string b = Add(Everything(), WriteFile(m_root.Root() / "tmp" / "b.jpg", second));
    ComPtr<INContactItem> itemA = Get(a);
    ComPtr<INContactItem> itemB = Get(b);
    std::filesystem::path copyA;
    std::filesystem::path copyB;
    std::filesystem::path againA;
    EXPECT_EQ(PictureOf(itemA.Get(), &copyA), first);
    EXPECT_EQ(PictureOf(itemB.Get(), &copyB), second);
    EXPECT_EQ(PictureOf(itemA.Get(), &againA), first);
    EXPECT_NE(copyA, copyB);
    EXPECT_NE(copyA, againA) << "every copy is a new file";
    EXPECT_EQ(platform::fs::ReadFileContent(copyB), second) << "no copy is written over another's";
    // Owner rights and nothing else (0700), so other users of the machine cannot reach the copies.
    EXPECT_EQ(std::filesystem::status(copyA.parent_path()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Drops the reference the case holds on the item. Both copies made through it must go, while
    // the other item's copy stays.
    itemA.Reset();
    EXPECT_FALSE(std::filesystem::exists(copyA));
    EXPECT_FALSE(std::filesystem::exists(againA));
    EXPECT_TRUE(std::filesystem::exists(copyB));
}

TEST_F(SystemBook, GroupsAreGroupCardsWithTheirMembers)
{
    Contact one;
    one.display = u"One";
    Contact two;
    two.display = u"Two";
    const std::u16string idOne = Add(one);
    const std::u16string idTwo = Add(two);
    Bstr name(u"Familie Ø");
    Bstr groupId;
    ASSERT_EQ(m_book->NewContactGroup(name.Get(), groupId.Receive()), S_OK);
    ASSERT_FALSE(groupId.IsEmpty());
    ComPtr<INContactGroup> group;
    ASSERT_EQ(m_book->GetContactGroup(groupId.Get(), group.Receive()), S_OK);
    ASSERT_TRUE(group);
    SAFEARRAY* members = Strings({idOne, idTwo});
    BOOL state = 0;
    EXPECT_EQ(group->AddContacts(members, &state), S_OK);
    // The array from Strings belongs to the caller, and AddContacts does not take it over.
    platform::com::SafeArrayDestroy(members);
    EXPECT_NE(state & 0xFFFF, 0);
    Bstr removed(idOne);
    EXPECT_EQ(group->DeleteContact(removed.Get(), &state), S_OK);
    EXPECT_NE(state & 0xFFFF, 0);

    // Read from the files before any Refresh, so this shows what was saved and not what the book
    // holds in memory.
    Json::Value cards = RunReader({"vobject-read", m_folder.string()});
    int groups = 0;
    for (const Json::Value& card : cards)
    {
        if (Values(card, "kind") == std::vector<std::string>{"group"})
        {
            ++groups;
            EXPECT_EQ(Values(card, "fn"), std::vector<std::string>{"Familie Ø"});
            // Two members were added and one removed.
            EXPECT_EQ(Values(card, "member").size(), 1u) << "the removal was saved";
        }
    }
    EXPECT_EQ(groups, 1);

    ASSERT_EQ(m_book->Refresh(), S_OK);
    // The folder holds three cards here, two contacts and the group.
    EXPECT_EQ(Walk(m_book.Get()).size(), 2u) << "a group card is no contact";
    auto walked = WalkGroups(m_book.Get());
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(NameOf(walked[0].Get()), u"Familie Ø");
    EXPECT_EQ(Members(walked[0].Get()), std::vector<std::u16string>{idTwo});
    Bstr renamed(u"Venner");
    EXPECT_EQ(m_book->UpdateContactGroup(groupId.Get(), renamed.Get(), &state), S_OK);
    EXPECT_NE(state & 0xFFFF, 0);
    EXPECT_EQ(m_book->DeleteContactGroup(groupId.Get(), &state), S_OK);
    EXPECT_NE(state & 0xFFFF, 0);
    // Reading the folder again shows that the group's card is gone from it, and not just from the
    // open book.
    ASSERT_EQ(m_book->Refresh(), S_OK);
    EXPECT_TRUE(WalkGroups(m_book.Get()).empty());
}
} // namespace
} // namespace rolodeck::testing
