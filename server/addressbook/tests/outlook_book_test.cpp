// The MAPI kind over the desktop's address-book service, started by the
// test on its own session bus: what the book writes is read by libebook
// through GObject introspection, what that writes is read through the book.

#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "server/addressbook/tests/rolodeck_test_support.h"
#include "testing/eds/eds_service.h"

#include <algorithm>
#include <thread>

namespace rolodeck::testing
{
namespace
{
// Tests the Outlook kind of address book against a running address-book service, with a second
// reader on the other side. SetUp skips the test when the service is not available, and otherwise
// clears the contacts and category lists before opening a book. Tests fill a property bag, pass it
// to the book through the small helpers, and check the outcome through the book or through
// RunReader, whose commands clear, add and read cards without the book. After such a change from
// outside, tests call Refresh before they walk the contacts.
class OutlookBook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        m_service = corvana::testing::EdsService::Get(&why);
        if (!m_service)
        {
            // Skipping in SetUp also keeps the test body from running, so the tests need no check
            // of their own for a missing service.
            GTEST_SKIP() << why;
        }
        RunReader({"eds-clear"});
        // With an error code the iterator does not throw when the directory is not there yet; the
        // loop then simply has nothing to visit.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 m_service->DataHome() / "evolution" / "addressbook", ignored))
        {
            if (entry.path().filename() == "categories.xml")
                std::filesystem::remove_all(entry.path(), ignored);
        }
        // Made only after the clearing, so that the book starts from an empty store.
        m_manager = CreateManager();
        ASSERT_TRUE(m_manager);
        m_book = Open();
        ASSERT_TRUE(m_book);
    }

    ComPtr<INAddrBook> Open()
    {
        ComPtr<INAddrBook> book;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers check the pointer themselves.
        EXPECT_EQ(m_manager->GetAddrBookByType(AddrBookType_Outlook, book.Receive()), S_OK);
        return book;
    }

    std::filesystem::path CategoryList()
    {
        return m_service->DataHome() / "evolution" / "addressbook" / "system" / "categories.xml";
    }

    ComPtr<INPropertyContact> Bag(const Contact& contact,
                                  const std::vector<std::u16string>* groups = nullptr)
    {
        ComPtr<INPropertyContact> bag = CreateBag();
        Fill(bag.Get(), contact, true);
        // Without a list Set_Groups is never called, which is not the same as setting an empty
        // one: an update from such a bag leaves the contact's categories alone.
        if (groups)
        {
            SAFEARRAY* array = Strings(*groups);
            EXPECT_EQ(bag->Set_Groups(array), S_OK);
            platform::com::SafeArrayDestroy(array);
        }
        return bag;
    }

    // The call is expected to return S_OK even when nothing was written. An empty id is what tells
    // the caller of a refusal.
    std::u16string Add(INPropertyContact* bag)
    {
        Bstr id;
        EXPECT_EQ(m_book->NewContact(bag, id.Receive()), S_OK);
        return std::u16string(id.View());
    }

    // A contact that no longer exists also gives S_OK, but with a null item, so callers must test
    // the pointer.
    ComPtr<INContactItem> Get(const std::u16string& id)
    {
        Bstr text(id);
        ComPtr<INContactItem> item;
        EXPECT_EQ(m_book->GetContact(text.Get(), item.Receive()), S_OK);
        return item;
    }

    bool Update(const std::u16string& id, INPropertyContact* bag, bool full)
    {
        Bstr text(id);
        BOOL state = 0;
        EXPECT_EQ(m_book->Update(text.Get(), bag, full ? 0xFFFF : 0, &state), S_OK);
        // Only the low 16 bits hold the answer, so they are masked out before the test. The call's
        // own result says nothing about whether the contact was written.
        return (state & 0xFFFF) != 0;
    }

    // Returns an empty id when the group could not be stored, again with S_OK from the call.
    std::u16string NewGroup(const char16_t* name)
    {
        Bstr text(name);
        Bstr id;
        EXPECT_EQ(m_book->NewContactGroup(text.Get(), id.Receive()), S_OK);
        return std::u16string(id.View());
    }

    // Members are destroyed in reverse order, so the book is released before its manager, and the
    // root goes last.
    corvana::testing::ScopedRoot m_root;
    corvana::testing::EdsService* m_service = nullptr;
    ComPtr<INAddrBookManager> m_manager;
    ComPtr<INAddrBook> m_book;
};

// A contact with as many fields as possible set. Kind 1 has two phone numbers, so the second place
// of a kind is covered too. The texts mix several scripts, and the emoji needs two UTF-16 units,
// so a conversion that loses characters cannot pass.
Contact EveryOutlookField()
{
    Contact c;
    c.display = u"Łukasz Żółć";
    c.family = u"Żółć";
    c.given = u"Łukasz";
    c.middle = u"Jan";
    c.prefix = u"Pan";
    c.suffix = u"II";
    c.phoneticGiven = u"ウカシュ";
    c.phoneticFamily = u"ジュウチ";
    c.nickname = u"Łuki";
    c.note = u"Zażółć gęślą jaźń\nΚαλημέρα — 日本語 😀 {braces} \\slash";
    c.company = u"Łódź Sp.";
    c.department = u"Dział";
    c.title = u"Kierownik";
    c.office = u"Pokój 12";
    c.phones = {{1, u"+48 1"},  {1, u"+48 2"},   {2, u"+48 3"},   {3, u"+48 4"},
                {8, u"+48 5"},  {10, u"+48 6"},  {11, u"+48 7"},  {12, u"+48 8"},
                {14, u"+48 9"}, {15, u"+48 10"}, {16, u"+48 11"}, {19, u"+48 12"}};
    c.sites = {{4, u"https://lukasz.example/"}, {5, u"https://lodz.example/"}};
    c.emails = {u"lukasz@example.pl", u"łukasz@przykład.pl"};
    c.postals = {{1, u"Piotrkowska 1", u"Łódź", u"Łódzkie", u"90-001", u"Polska", u""},
                 {2, u"Biurowa 2", u"Kraków", u"", u"30-001", u"Polska", u"Skr. 5"}};
    c.events = {{3, Day(1984, 3, 31)}, {1, Day(2010, 7, 10)}};
    return c;
}

TEST_F(OutlookBook, AContactWrittenIsReadBackAndByLibebook)
{
    const std::string picture = PictureBytes('x');
    ComPtr<INPropertyContact> bag = Bag(EveryOutlookField());
    // The bag takes the picture as a path, so the bytes are first written to a file. They are
    // later compared as content.
    Bstr path(platform::fs::WideFromPath(WriteFile(m_root.Root() / "in" / "p.jpg", picture)));
    EXPECT_EQ(bag->put_Picture(path.Get()), S_OK);
    const std::u16string id = Add(bag.Get());
    ASSERT_FALSE(id.empty());

    ComPtr<INContactItem> item = Get(id);
    ASSERT_TRUE(item);
    Contact read = Read(item.Get());
    bool rtf = false;
    const std::u16string note = NoteOf(item.Get(), &rtf);
    EXPECT_TRUE(rtf) << "the MAPI kind hands its note out as RTF";
    EXPECT_EQ(note.rfind(u"{\\rtf", 0), 0u);
    Contact expected = EveryOutlookField();
    // The note comes back as RTF while the expected one is plain, so both are blanked for the
    // comparison. Its text is checked further down, in the card that libebook reads.
    expected.note = read.note = u"";
    EXPECT_EQ(read, expected);
    EXPECT_EQ(PictureOf(item.Get()), picture);

    Json::Value cards = RunReader({"eds-read"});
    ASSERT_EQ(cards.size(), 1u);
    const Json::Value& card = cards[0];
    EXPECT_EQ(Values(card, "fn"), std::vector<std::string>{"Łukasz Żółć"});
    EXPECT_EQ(Values(card, "note"), std::vector<std::string>{Utf8(EveryOutlookField().note)})
        << "every character kept";
    EXPECT_EQ(Values(card, "photo"), std::vector<std::string>{Base64(picture)});
    EXPECT_EQ(Values(card, "x-evolution-file-as"), std::vector<std::string>{"Żółć,Łukasz"});
    EXPECT_EQ(Values(card, "tel").size(), EveryOutlookField().phones.size());
    EXPECT_EQ(Values(card, "email"),
              (std::vector<std::string>{"lukasz@example.pl", "łukasz@przykład.pl"}));
    // The entry id is the card's UID with each byte written as two upper-case hex digits, so a UID
    // starting with "p" (0x70) gives an id starting with "70".
    EXPECT_EQ(EntryIdOf(item.Get()), platform::base::Utf8ToUtf16(
                                         [&]
                                         {
                                             std::string hex;
                                             const std::vector<std::string> uids =
                                                 Values(card, "uid");
                                             // Unsigned, so that a byte above 127 does not turn
                                             // negative and index outside the digits.
                                             for (unsigned char c : uids.at(0))
                                             {
                                                 static const char* digits = "0123456789ABCDEF";
                                                 hex += digits[c >> 4];
                                                 hex += digits[c & 15];
                                             }
                                             return hex;
                                         }()));
}

TEST_F(OutlookBook, AContactAddedThroughLibebookIsReadThroughTheBook)
{
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ümit Öztürk\r\nN:Öztürk;Ümit;;;\r\n"
        "TEL;TYPE=CELL:+90 1\r\nEMAIL;TYPE=INTERNET:umit@example.tr\r\n"
        "NOTE:Çok güzel\\nİkinci satır\r\nCATEGORIES:İş,Aile\r\n"
        "BDAY:1990-01-15\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ==\r\n"
        "END:VCARD\r\n";
    const std::filesystem::path file = WriteFile(m_root.Root() / "card.vcf", card);
    RunReader({"eds-add", file.string()});
    // The card came in without the book's knowledge, so the book has to look at the service again
    // before the walk.
    ASSERT_EQ(m_book->Refresh(), S_OK);
    auto items = Walk(m_book.Get());
    ASSERT_EQ(items.size(), 1u);
    Contact read = Read(items[0].Get());
    EXPECT_EQ(read.display, u"Ümit Öztürk");
    EXPECT_EQ(read.given, u"Ümit");
    EXPECT_EQ(read.phones, (std::vector<std::pair<LONG, std::u16string>>{{2, u"+90 1"}}));
    EXPECT_EQ(read.emails, std::vector<std::u16string>{u"umit@example.tr"});
    EXPECT_EQ(read.events, (std::vector<std::pair<LONG, DATE>>{{3, Day(1990, 1, 15)}}));
    bool rtf = false;
    const std::u16string note = NoteOf(items[0].Get(), &rtf);
    EXPECT_NE(note.find(u"\\u199?ok g\\u252?zel\\par"), std::u16string::npos) << Utf8(note);
    EXPECT_EQ(PictureOf(items[0].Get()),
              std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13));

    // Neither group was made through NewGroup. They follow from the card's CATEGORIES line alone,
    // in its order, each with this contact as its one member.
    auto groups = WalkGroups(m_book.Get());
    std::vector<std::u16string> names;
    for (auto& group : groups)
    {
        names.push_back(NameOf(group.Get()));
        EXPECT_EQ(Members(group.Get()), std::vector<std::u16string>{EntryIdOf(items[0].Get())});
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"İş", u"Aile"}));
}

TEST_F(OutlookBook, AContactTheBookCannotReadCostsOnlyItself)
{
    // The service keeps a line that opens a nested card; the book does not
    // read such a card, and the contacts around it are still walked.
    const char* cards[] = {
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Erster\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Verschachtelt\r\nBEGIN:X-INNER\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dritter\r\nEND:VCARD\r\n",
    };
    for (int i = 0; i < 3; ++i)
    {
        const Json::Value uid =
            RunReader({"eds-add",
                       WriteFile(m_root.Root() / (std::to_string(i) + ".vcf"), cards[i]).string()});
        // Makes sure the service did store the nested card; otherwise the count of unreadable
        // contacts below would prove nothing.
        ASSERT_FALSE(uid.asString().empty()) << "the service took card " << i;
    }
    ASSERT_EQ(m_book->Refresh(), S_OK);
    std::vector<std::u16string> names;
    int unreadable = 0;
    for (auto& item : Walk(m_book.Get()))
    {
        // The nested card is still there: handed out as one that cannot be
        // read (no last change to tell), never left out as if deleted.
        DATE modified = 0;
        if (FAILED(item->get_LastModificationTime(&modified)))
            ++unreadable;
        else
            names.push_back(Read(item.Get()).display);
    }
    // Sorted so that the check does not depend on the order of the walk.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Dritter", u"Erster"}));
    EXPECT_EQ(unreadable, 1);
}

TEST_F(OutlookBook, GroupIdsLastAcrossSessionsAndColoursAreNotShared)
{
    const std::u16string family = NewGroup(u"Familie");
    const std::u16string work = NewGroup(u"Arbeit");
    ASSERT_FALSE(family.empty());
    ASSERT_NE(family, work);
    EXPECT_EQ(NewGroup(u"FAMILIE"), family) << "the existing category, whatever its case";
    Contact member;
    member.display = u"Mitglied";
    std::vector<std::u16string> groups{family};
    const std::u16string id = Add(Bag(member, &groups).Get());
    ASSERT_FALSE(id.empty());

    // A second session: a new book reads the same ids.
    m_book = Open();
    // Keyed by name, so the order of the groups does not matter. A missing group would give an
    // empty id, which differs from the ids stored before.
    std::map<std::u16string, std::u16string> ids;
    for (auto& group : WalkGroups(m_book.Get()))
    {
        ids[NameOf(group.Get())] = EntryIdOf(group.Get());
        if (NameOf(group.Get()) == u"Familie")
        {
            EXPECT_EQ(Members(group.Get()), std::vector<std::u16string>{id});
        }
    }
    EXPECT_EQ(ids[u"Familie"], family);
    EXPECT_EQ(ids[u"Arbeit"], work);

    // A list that cannot be read becomes an empty text, so the searches below fail instead of the
    // test breaking off.
    std::string list = platform::fs::ReadFileContent(CategoryList()).value_or("");
    EXPECT_NE(list.find("color=\"0\""), std::string::npos) << list;
    EXPECT_NE(list.find("color=\"1\""), std::string::npos) << "the second colour is one not in use";
}

TEST_F(OutlookBook, UpdateKeepsCategoriesWithoutAGroupListAndSetsThemWithOne)
{
    const std::u16string family = NewGroup(u"Familie");
    const std::u16string work = NewGroup(u"Arbeit");
    Contact contact;
    contact.display = u"Anna";
    contact.nickname = u"Ann";
    std::vector<std::u16string> groups{family};
    const std::u16string id = Add(Bag(contact, &groups).Get());
    ASSERT_FALSE(id.empty());

    Contact changed = contact;
    changed.title = u"Chefin";
    EXPECT_TRUE(Update(id, Bag(changed).Get(), false));
    EXPECT_EQ(Values(RunReader({"eds-read"})[0], "categories"), std::vector<std::string>{"Familie"})
        << "an update without groups leaves the categories";

    std::vector<std::u16string> moved{work};
    // The bag holds an empty contact and the new groups. With IsOnlyGroupChanged set, the empty
    // fields must not be taken as changes, so the nickname and title survive.
    ComPtr<INPropertyContact> onlyGroups = Bag(Contact{}, &moved);
    EXPECT_EQ(onlyGroups->put_IsOnlyGroupChanged(0xFFFF), S_OK);
    EXPECT_TRUE(Update(id, onlyGroups.Get(), false));
    const Json::Value card = RunReader({"eds-read"})[0];
    EXPECT_EQ(Values(card, "categories"), std::vector<std::string>{"Arbeit"});
    EXPECT_EQ(Values(card, "nickname"), std::vector<std::string>{"Ann"});
    EXPECT_EQ(Values(card, "title"), std::vector<std::string>{"Chefin"});
}

TEST_F(OutlookBook, UpdateTellsWhetherTheContactWasWritten)
{
    Contact contact;
    contact.display = u"Bald weg";
    const std::u16string id = Add(Bag(contact).Get());
    ASSERT_FALSE(id.empty());
    // The book first sees the contact, which is then deleted behind its back, so the update meets
    // an id the book still knows but the service does not.
    ASSERT_EQ(m_book->Refresh(), S_OK);
    RunReader({"eds-clear"});
    Contact changed;
    changed.display = u"Geändert";
    EXPECT_FALSE(Update(id, Bag(changed).Get(), true))
        << "a contact deleted meanwhile is not written";
    EXPECT_FALSE(Get(id));
    Bstr text(id);
    BOOL state = 0;
    // Deleting something already gone is not an error of the call; the zero state alone says that
    // nothing was deleted.
    EXPECT_EQ(m_book->DeleteContact(text.Get(), &state), S_OK);
    EXPECT_EQ(state & 0xFFFF, 0);
    EXPECT_TRUE(RunReader({"eds-read"}).empty());
}

TEST_F(OutlookBook, ANewContactWhoseGroupsCannotBeReadIsNotWritten)
{
    Contact contact;
    contact.display = u"Ohne Gruppen";
    CForwardingBag bag(Bag(contact));
    // The wrapper passes calls on to a real bag but makes reading the groups fail. The contact
    // must then be refused as a whole, not stored without its groups.
    bag.failGroups = true;
    EXPECT_TRUE(Add(&bag).empty());
    EXPECT_TRUE(RunReader({"eds-read"}).empty());
}

TEST_F(OutlookBook, AFailedSaveOfTheCategoryListIsReported)
{
    const std::u16string family = NewGroup(u"Familie");
    ASSERT_FALSE(family.empty());
    std::filesystem::remove(CategoryList());
    // With a filled directory at the list's path the book can no longer save it, so creating,
    // renaming and deleting a group must each report failure.
    std::filesystem::create_directories(CategoryList() / "in-the-way");
    EXPECT_TRUE(NewGroup(u"Neu").empty());
    Bstr id(family);
    Bstr name(u"Umbenannt");
    BOOL state = 0;
    EXPECT_EQ(m_book->UpdateContactGroup(id.Get(), name.Get(), &state), S_OK);
    EXPECT_EQ(state & 0xFFFF, 0);
    EXPECT_EQ(m_book->DeleteContactGroup(id.Get(), &state), S_OK);
    EXPECT_EQ(state & 0xFFFF, 0);
    // The service's data directory is shared by the tests, so the obstacle is taken away again.
    std::filesystem::remove_all(CategoryList());
}

TEST_F(OutlookBook, BooksMadeAndReleasedOnManyThreadsPairTheirConnections)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 3; ++i)
                {
                    // Each pass opens and releases its own book and bag on the same thread, while
                    // three other threads do so through the same manager.
                    ComPtr<INAddrBook> book = Open();
                    EXPECT_TRUE(book);
                    ComPtr<INPropertyContact> bag = CreateBag();
                    EXPECT_TRUE(bag);
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    // A book opened after all the others are gone must still reach the service and find it empty,
    // which would fail if a release had closed too much.
    EXPECT_TRUE(Walk(Open().Get()).empty());
}
} // namespace
} // namespace rolodeck::testing
