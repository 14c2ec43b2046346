/*
 * Sends contacts from the address book to the phone's raw form and back through CContactConverter,
 * and compares what arrives. Fake contact items serve an AbContact on the way out, and a fake
 * property contact fills another on the way back, so a round trip ends in a comparison of two
 * plain structs. The remaining tests cover what a round trip cannot show: metadata-only contacts,
 * missing or empty fields, picture files and their removal, and phone data that the address book
 * has no room for.
 */
#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/ContactConverter.h"
#include "app/sync/contacts/tests/address_book_fake.h"
#include "app/sync/contacts/tests/contact_text.h"
#include "app/sync/contacts/tests/logged_test.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
class ContactConverterTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        RegisterAddressBookRecords();
    }

    // Makes the factory through which the converter gets its property contact. The lambda keeps
    // the bare pointer, so the AbContact must outlive the converter's use of it.
    CContactConverter::PropertyContactFactory Collect(AbContact* into)
    {
        return [into](INPropertyContact** contact)
        {
            *contact = NewPropertyContact(into);
            return S_OK;
        };
    }
    CSmartPtr<ws::CPSRawContact> ToRaw(const AbContact& contact, bool bMetadataOnly = false,
                                       DATE modified = 40000.0)
    {
        INContactItem* item = NewContactItem(contact);
        AddressBookEntry entry{u"ENTRY-1", modified, item};
        CContactConverter converter(u"account", u"type");
        CSmartPtr<ws::CPSRawContact> raw = converter.ToRawContact(&entry, bMetadataOnly);
        // The converter reads the contact through the item, so the item is released only after the
        // conversion.
        item->Release();
        return raw;
    }
    // The result arrives through the factory given to the converter, not through this function's
    // own output pointer. `collected` must therefore be the same object that was passed to
    // Collect; it is returned as a copy.
    AbContact ToAb(CContactConverter& converter, AbContact& collected,
                   CSmartPtr<ws::CPSRawContact> raw, std::vector<std::u16string> groups = {})
    {
        INPropertyContact* contact = nullptr;
        EXPECT_TRUE(converter.ToPropertyContact(raw, groups, &contact));
        if (contact)
        {
            contact->Release();
        }
        return collected;
    }
};

std::u16string Long(char16_t c, std::size_t n)
{
    return std::u16string(n, c);
}

TEST_F(ContactConverterTest, ContactsComeBackFromThePhoneAsTheyWent)
{
    AbContact full;
    full.displayName = u"Zoë Ångström";
    full.familyName = u"Ångström";
    full.givenName = u"Zoë";
    full.phones = {{2, u"+46 8 123 45 67", u"Mobil", 1}, {1, u"555", std::nullopt, 0}};
    full.emails = {{0, u"zoë@example.se", u"email-1", 1}, {0, u"z@example.org", u"email-2", 0}};
    full.events = {{3, -10000.25, u"Födelsedag"}, {1, 60000.5, std::nullopt}};
    full.websites = {{5, u"https://example.se/ö", u"Jobb", 1}};
    full.postals = {{1, u"Storgatan 1", u"Malmö", u"Sverige"}};
    full.ims = {{3, u"zoe@jabber.example", u"xmpp"}};
    full.relations = {{14, u"Åsa"}, {3, u"Lo"}};
    full.nickname = u"Zo";
    full.note = u"Hej\nrad två";
    full.company = u"Ångström AB";
    full.title = u"VD";
    // The length is given because the bytes contain a zero, at which a plain literal would end
    // after 8 of the 10.
    full.photo = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
    full.groups = {u"G1", u"G'2"};

    AbContact maximal;
    maximal.displayName = Long(u'名', 4000);
    maximal.note = Long(u'x', 100000);
    for (LONG kind : {1, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19})
    {
        // The number is derived from the kind (kind 2 gives +2007), so a number that came back
        // under another kind would show. Kinds 1 and 3 occur twice to check that repeats survive.
        maximal.phones.push_back({kind, u"+" + FormatInt64(kind * 1000 + 7), std::nullopt, 0});
    }
    // OLE date 0, the address book's "no date" and the last day before 1901.
    maximal.events = {
        {3, 0.0, std::nullopt}, {1, 949998.0, std::nullopt}, {3, 366.0, std::nullopt}};

    const AbContact cases[] = {full, AbContact{}, maximal};
    for (const AbContact& original : cases)
    {
        // The name's length tells the cases apart in a failure message: 12, 0 and 4000.
        SCOPED_TRACE(original.displayName ? original.displayName->size() : 0);
        CSmartPtr<ws::CPSRawContact> raw = ToRaw(original);
        ASSERT_TRUE(raw);
        AbContact back;
        CContactConverter converter(u"account", u"type", Collect(&back));
        // Groups are handed over beside the raw contact, because ToPropertyContact takes their
        // names as an argument of its own.
        back = ToAb(converter, back, raw, original.groups);
        // Must stop the test on a mismatch, since the loop below indexes both lists.
        ASSERT_EQ(back.events.size(), original.events.size());
        for (std::size_t i = 0; i < back.events.size(); ++i)
        {
            // Dates pass through whole seconds and back, so they may differ by floating-point
            // noise; 1e-6 of a day is under 0.1 s. The original is then copied over so that the
            // exact comparison of the whole contact can succeed.
            EXPECT_NEAR(back.events[i].date, original.events[i].date, 1e-6);
            back.events[i].date = original.events[i].date;
        }
        EXPECT_EQ(back.photo, original.photo);
        if (!original.photo.empty())
        {
            ASSERT_TRUE(back.picturePath);
            const std::filesystem::path file = platform::fs::PathFromWide(*back.picturePath);
            struct stat info
            {
            };
            ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
            // The picture is personal data, so its folder must be open to its owner only.
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            // The file stays until the converter is told to remove it, since the property contact
            // was given only a path.
            converter.RemovePhotoFiles();
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        // The path is made up during the conversion and has no counterpart in the original.
        back.picturePath.reset();
        EXPECT_EQ(back, original);
    }
}

TEST_F(ContactConverterTest, MetadataOnlyCarriesTheEntryAndItsVersion)
{
    AbContact contact;
    contact.displayName = u"Ann";
    CSmartPtr<ws::CPSRawContact> raw = ToRaw(contact, true, 36526.0);
    ASSERT_TRUE(raw);
    // The item does have a name, but in this mode it is left out, along with every other field
    // that the text form shows.
    EXPECT_EQ(TextOfContact(raw), "");
    EXPECT_FALSE(raw->GetStructuredName());
    EXPECT_FALSE(raw->GetPhones());
    CSmartPtr<ws::CMetadata_Nillable> metadata = raw->GetMetadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->GetSSync1(), u"ENTRY-1");
    // The modified date travels as decimal text in epoch milliseconds: 36526.0 is 2000-01-01,
    // hence 946684800000.
    EXPECT_EQ(metadata->GetSSync2(), u"946684800000");
    EXPECT_EQ(metadata->GetSAccountName(), u"account");
    EXPECT_EQ(metadata->GetSAccountType(), u"type");
    EXPECT_EQ(metadata->GetIDeleted(), 0);
    EXPECT_FALSE(ToRaw(contact, true).get() == nullptr);

    CContactConverter converter(u"a", u"t");
    EXPECT_FALSE(converter.ToRawContact(nullptr, false));
    // An entry without an item has nothing to read from and gives no contact, just as a null entry
    // does.
    AddressBookEntry noItem{u"E", 0, nullptr};
    EXPECT_FALSE(converter.ToRawContact(&noItem, false));
}

TEST_F(ContactConverterTest, TheAddressBookSideOfTheEdges)
{
    AbContact contact;
    contact.emails = {{2, std::nullopt, u"email-3", 1}};
    contact.websites = {{4, u"", std::nullopt, 0}, {5, u"https://b", std::nullopt, 0}};
    contact.note = u"{\\rtf1 hidden}";
    contact.bNoteRtf = true;
    contact.title = u"";
    contact.company = u"";
    const std::filesystem::path empty = m_root.Root() / "empty.png";
    std::ofstream(empty).close();
    contact.picturePath = platform::fs::WideFromPath(empty);

    CSmartPtr<ws::CPSRawContact> raw = ToRaw(contact);
    ASSERT_TRUE(raw);
    auto email = *raw->GetEmails()->GetPSEmail()->begin();
    // An e-mail without an address is still sent with its type and primary mark; the address is
    // flagged as not set instead of being sent as empty text.
    EXPECT_FALSE(email->IsValidSEmailAddr());
    EXPECT_EQ(email->GetIEmailType(), 2);
    EXPECT_EQ(email->GetIIsPrimary(), 1);
    // Of the two websites, the one with an empty URL is left out.
    EXPECT_EQ(raw->GetWebsites()->GetPSWebsite()->GetCount(), 1);
    auto note = *raw->GetNotes()->GetPSNote()->begin();
    // The note is sent as set but empty: the RTF source must not reach the phone as if it were
    // plain text.
    EXPECT_TRUE(note->IsValidSNote());
    EXPECT_EQ(note->GetSNote(), u""); // RTF and no owner callback
    // With both company and title empty, the list exists but no organization is put in it.
    EXPECT_EQ(raw->GetOrganizations()->GetPSOrganization()->GetCount(), 0);
    ASSERT_TRUE(raw->GetPhoto());
    // The empty file gives a photo element whose bytes are marked as not set.
    EXPECT_FALSE(raw->GetPhoto()->IsValidBytePhoto());
    // A picture outside the temporary folder is the user's file.
    EXPECT_TRUE(std::filesystem::exists(empty));
}

TEST_F(ContactConverterTest, TheAddressBooksPictureCopyIsRemovedOnceRead)
{
    AbContact contact;
    contact.photo = "jpeg";
    INContactItem* item = NewContactItem(contact);
    BSTR path = nullptr;
    ASSERT_EQ(item->get_Picture(&path), S_OK);
    const std::filesystem::path file = platform::fs::PathFromWide(std::u16string(path));
    // The string returned by get_Picture belongs to the caller, and its text has been copied into
    // `file` by now.
    platform::com::SysFreeString(path);
    // Without this check, the last line of the test would also pass if the file had never been
    // written.
    ASSERT_TRUE(std::filesystem::exists(file));
    contact.picturePath = platform::fs::WideFromPath(file);
    item->Release();

    CSmartPtr<ws::CPSRawContact> raw = ToRaw(contact);
    EXPECT_EQ(TextOfContact(raw), "photo=jpeg");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ContactConverterTest, NothingThePhoneHoldsIsDroppedSilently)
{
    // Has more than the address book can take one to one: several notes, a phone without a number,
    // repeated kinds and a second company.
    CSmartPtr<ws::CPSRawContact> raw = ContactFromText(
        "note=first;note=;note=second;phone=1:a;phone=1:b;phone=1:c;phone=17:d;phone=2:;"
        "company=1:Acme;company=1:Other");
    CSmartPtr<ws::CWebsites_Nillable> websites = ws::CWebsites_Nillable::CreateInstance();
    for (int kind : {7, 7})
    {
        auto website = ws::CPSWebsiteA::CreateInstance();
        website->SetSUrl(u"https://w" + FormatInt64(kind));
        website->SetIType(kind);
        websites->GetPSWebsite()->Add(website);
    }
    raw->SetWebsites(websites);

    AbContact back;
    CContactConverter converter(u"a", u"t", Collect(&back));
    back = ToAb(converter, back, raw);
    // The address book has a single note, so the phone's notes are folded into one, in their
    // order.
    EXPECT_EQ(back.note, u"first\n\nsecond");
    // Every number keeps its own kind: a third home number, a work mobile.
    ASSERT_EQ(back.phones.size(), 5u);
    const LONG kinds[] = {1, 1, 1, 17, 2};
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(back.phones[i].type, kinds[i]) << i;
    }
    EXPECT_EQ(back.phones[2].number, u"c");
    // There is room for one company, and the first organization wins.
    EXPECT_EQ(back.company, u"Acme");
    ASSERT_EQ(back.websites.size(), 2u);
    // Both websites were sent as kind 7. They come back as 4 and 7, so neither is lost though only
    // one keeps its kind, whereas phones may share a kind.
    EXPECT_EQ(back.websites[0].type, 4);
    EXPECT_EQ(back.websites[1].type, 7);

    INPropertyContact* untouched = nullptr;
    EXPECT_FALSE(converter.ToPropertyContact(nullptr, {}, &untouched));
    // On failure the output pointer is left as the caller set it.
    EXPECT_EQ(untouched, nullptr);
}
} // namespace
