// A contact's phone numbers over both books: three of every kind written,
// each read back with its own kind and in its order, through the book and
// by the book's own reader (vobject, libebook), which tells the kinds by
// the types other programs use; updates in whole and in part.

#include "platform/base/text.h"
#include "server/addressbook/tests/rolodeck_test_support.h"

namespace rolodeck::testing
{
namespace
{
using Numbers = std::vector<std::pair<LONG, std::u16string>>;

class PhoneNumbers : public EachBook
{
protected:
    ComPtr<INPropertyContact> Bag(const Numbers& numbers)
    {
        ComPtr<INPropertyContact> bag = CreateBag();
        Contact contact;
        contact.display = contact.given = u"Kim Kind";
        contact.phones = numbers;
        Fill(bag.Get(), contact, GetParam() == AddrBookType_Outlook);
        return bag;
    }

    std::u16string Add(const Numbers& numbers)
    {
        Bstr id;
        EXPECT_EQ(m_book->NewContact(Bag(numbers).Get(), id.Receive()), S_OK);
        return std::u16string(id.View());
    }

    void Update(const std::u16string& id, const Numbers& numbers, bool full)
    {
        Bstr text(id);
        BOOL state = 0;
        EXPECT_EQ(m_book->Update(text.Get(), Bag(numbers).Get(), full ? 0xFFFF : 0, &state), S_OK);
        EXPECT_TRUE(state & 0xFFFF);
    }

    // Through a book opened anew, and as the book's own reader finds them.
    void ExpectHeld(const std::u16string& id, const Numbers& numbers)
    {
        Bstr text(id);
        ComPtr<INContactItem> item;
        ASSERT_EQ(Open()->GetContact(text.Get(), item.Receive()), S_OK);
        ASSERT_TRUE(item);
        EXPECT_EQ(Read(item.Get()).phones, numbers);
        const Json::Value cards = Cards();
        ASSERT_EQ(cards.size(), 1u);
        Numbers read;
        for (const Json::Value& tel : cards[0]["tel"])
        {
            read.emplace_back(KindOfTel(tel), platform::base::Utf8ToUtf16(tel["value"].asString()));
        }
        EXPECT_EQ(read, numbers);
    }
};

std::u16string Number(LONG kind, int round)
{
    return platform::base::Utf8ToUtf16("+1 555 01" + std::to_string(kind) + std::to_string(round));
}

TEST_P(PhoneNumbers, EveryNumberKeepsItsKindAndPlace)
{
    // One of every kind, then a second of every kind, then a third.
    Numbers all;
    for (int round = 0; round < 3; ++round)
    {
        for (const PhoneKindTypes& row : PhoneKinds())
        {
            all.emplace_back(row.kind, Number(row.kind, round));
        }
    }
    const std::u16string id = Add(all);
    ASSERT_FALSE(id.empty());
    ExpectHeld(id, all);

    // A full update: what the contact no longer has goes, the primary
    // number (which the system book's list of fields lacks) too.
    Numbers one(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(PhoneKinds().size()));
    std::erase_if(one, [](const auto& number) { return number.first == 12; });
    Update(id, one, true);
    ExpectHeld(id, one);

    // A part update of the mobiles alone: the one there takes the first,
    // the second comes after the rest; every other kind stays.
    const Numbers mobiles = {{2, u"+1 555 0900"}, {2, u"+1 555 0901"}};
    Update(id, mobiles, false);
    Numbers after = one;
    for (auto& [kind, number] : after)
    {
        number = kind == 2 ? mobiles[0].second : number;
    }
    after.push_back(mobiles[1]);
    ExpectHeld(id, after);
}

INSTANTIATE_TEST_SUITE_P(Books, PhoneNumbers,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookNameOf(info.param); });
} // namespace
} // namespace rolodeck::testing
