// A contact's ids on the phones it is synced with, over both books: written
// with a new contact or an update, kept by updates that do not name them
// (a full one too), one per phone, gone when emptied, and stored in the
// book itself, as its own reader (vobject, libebook) finds them.

#include "server/addressbook/tests/rolodeck_test_support.h"

namespace rolodeck::testing
{
namespace
{
constexpr const char16_t* kPhone = u"356938035643809";
constexpr const char16_t* kOtherPhone = u"MTP:0A1B2C;3";

class PhoneIds : public EachBook
{
protected:
    // A bag of the contact with the ids of the phones given (phone, id).
    static ComPtr<INPropertyContact>
    Bag(const std::u16string& name,
        const std::vector<std::pair<std::u16string, std::u16string>>& ids = {})
    {
        ComPtr<INPropertyContact> bag = CreateBag();
        Contact contact;
        contact.display = contact.given = name;
        Fill(bag.Get(), contact, GetParam() == AddrBookType_Outlook);
        ComPtr<INPropertyPhoneIds> phoneIds;
        EXPECT_EQ(bag->QueryInterface(INPropertyPhoneIds::iid,
                                      reinterpret_cast<void**>(phoneIds.Receive())),
                  S_OK);
        for (const auto& [phone, id] : ids)
        {
            Bstr phoneText(phone);
            Bstr idText(id);
            EXPECT_EQ(phoneIds->SetPhoneContactId(phoneText.Get(), idText.Get()), S_OK);
        }
        return bag;
    }

    bool Update(const std::u16string& id, INPropertyContact* bag, bool full)
    {
        Bstr text(id);
        BOOL state = 0;
        EXPECT_EQ(m_book->Update(text.Get(), bag, full ? 0xFFFF : 0, &state), S_OK);
        return (state & 0xFFFF) != 0;
    }

    // The id the contact has on the phone, read through a book opened anew.
    std::u16string IdOn(const std::u16string& entryId, const std::u16string& phone)
    {
        ComPtr<INAddrBook> book = Open();
        Bstr text(entryId);
        ComPtr<INContactItem> item;
        EXPECT_EQ(book->GetContact(text.Get(), item.Receive()), S_OK);
        ComPtr<INContactPhoneIds> ids;
        if (!item || FAILED(item->QueryInterface(INContactPhoneIds::iid,
                                                 reinterpret_cast<void**>(ids.Receive()))))
        {
            ADD_FAILURE() << "the item names no phone ids";
            return {};
        }
        Bstr phoneText(phone);
        Bstr id;
        EXPECT_EQ(ids->GetPhoneContactId(phoneText.Get(), id.Receive()), S_OK);
        return std::u16string(id.View());
    }

    // The values of the book's own line of the ids, as the book's own reader sees them.
    std::vector<std::string> StoredLines()
    {
        std::vector<std::string> lines;
        for (const Json::Value& card : Cards())
        {
            for (const std::string& value : Values(card, "x-corvana-phone-contact"))
            {
                lines.push_back(value);
            }
        }
        return lines;
    }
};

TEST_P(PhoneIds, AreKeptByTheBookOnePerPhone)
{
    Bstr added;
    ASSERT_EQ(m_book->NewContact(Bag(u"Eve East", {{kPhone, u"41"}}).Get(), added.Receive()), S_OK);
    const std::u16string eve(added.View());
    ASSERT_FALSE(eve.empty());
    EXPECT_EQ(IdOn(eve, kPhone), u"41");
    EXPECT_EQ(IdOn(eve, kOtherPhone), u"") << "another phone's contact is not this one";
    EXPECT_EQ(StoredLines().size(), 1u) << "the book itself holds it";

    // Rewritten from the phone without its ids, in part and whole: they stay.
    for (bool full : {false, true})
    {
        ASSERT_TRUE(Update(eve, Bag(u"Eve East-West").Get(), full));
        EXPECT_EQ(IdOn(eve, kPhone), u"41") << (full ? "full" : "partial");
    }
    // A second phone's id joins the first; one phone's id replaces its own.
    ASSERT_TRUE(Update(eve, Bag(u"Eve East", {{kOtherPhone, u"7"}, {kPhone, u"42"}}).Get(), true));
    EXPECT_EQ(IdOn(eve, kPhone), u"42");
    EXPECT_EQ(IdOn(eve, kOtherPhone), u"7");
    EXPECT_EQ(StoredLines().size(), 2u);
    // An empty id takes that phone's away.
    ASSERT_TRUE(Update(eve, Bag(u"Eve East", {{kPhone, u""}}).Get(), false));
    EXPECT_EQ(IdOn(eve, kPhone), u"");
    EXPECT_EQ(IdOn(eve, kOtherPhone), u"7");

    Bstr phone(kPhone);
    ComPtr<INPropertyPhoneIds> ids;
    ComPtr<INPropertyContact> bag = CreateBag();
    ASSERT_EQ(bag->QueryInterface(INPropertyPhoneIds::iid, reinterpret_cast<void**>(ids.Receive())),
              S_OK);
    EXPECT_EQ(ids->SetPhoneContactId(nullptr, phone.Get()), E_INVALIDARG) << "no phone";
}

INSTANTIATE_TEST_SUITE_P(Books, PhoneIds,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookNameOf(info.param); });
} // namespace
} // namespace rolodeck::testing
