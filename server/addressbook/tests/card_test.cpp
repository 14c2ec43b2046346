// The vCard codec: what it keeps, and what it refuses to take for a card.

#include "server/addressbook/CardReader.h"
#include "server/addressbook/VCard.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
// Drives the codec through its public calls: a card is parsed from text or built in memory, and
// what comes back is compared with what went in. The folding tests serialize and parse again, so
// they compare values rather than where the breaks fall. Text that is not exactly one well-formed
// card must give an empty optional. Each test holds its own scoped root while it runs.
TEST(VCardCodec, KeepsUnknownLinesAndFoldsLongOnes)
{
    corvana::testing::ScopedRoot root;
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.X-ODD;FOO=\"a:b\";BAR=1,2:keep me\\, as is\r\n"
        "FN:Ann\r\nNOTE:" +
        std::string(100, 'x') + "\r\nEND:VCARD\r\n";
    std::optional<CVCard> card = CVCard::Parse(text);
    ASSERT_TRUE(card);
    // Find takes the bare name; the item1 prefix is kept apart in group. The colon inside the
    // quoted parameter must not start the value, whose backslash stays as written.
    const CVCardLine* odd = card->Find("X-ODD");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->group, "item1");
    EXPECT_EQ(odd->value, "keep me\\, as is");
    const std::string written = card->Serialize();
    EXPECT_NE(written.find("item1.X-ODD;FOO=\"a:b\";BAR=1,2:keep me\\, as is\r\n"),
              std::string::npos);
    // NOTE: plus 100 characters makes 105 octets, so at least one fold is needed to pass.
    for (std::size_t start = 0, end; (end = written.find("\r\n", start)) != std::string::npos;
         start = end + 2)
    {
        EXPECT_LE(end - start, 75u) << "every line is folded to 75 octets";
    }
    std::optional<CVCard> again = CVCard::Parse(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Text("NOTE"), std::string(100, 'x'));
}

TEST(VCardCodec, FoldingNeverSplitsACharacter)
{
    corvana::testing::ScopedRoot root;
    CVCard card = CVCard::New();
    card.SetText("NOTE", std::string(40, 'a') + "ąęśćżźńółĄĘŚĆŻŹŃÓŁ😀😀😀");
    std::optional<CVCard> again = CVCard::Parse(card.Serialize());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Text("NOTE"), card.Text("NOTE"));
}

TEST(VCardCodec, EscapesRoundTrip)
{
    corvana::testing::ScopedRoot root;
    const std::string text = "a;b,c\\d\ne";
    EXPECT_EQ(UnescapeText(EscapeText(text)), text);
    // Only unescaped semicolons separate: four of them give five components, the empty ones
    // included.
    EXPECT_EQ(SplitComponents("Lee;Ann\\;Marie;;;"),
              (std::vector<std::string>{"Lee", "Ann;Marie", "", "", ""}));
    EXPECT_EQ(SplitList("Work,Home\\,Garden"), (std::vector<std::string>{"Work", "Home,Garden"}));
    EXPECT_EQ(Base64Decode(Base64Encode("\x01\x02\xFFxyz")), std::string("\x01\x02\xFFxyz"));
}

TEST(VCardCodec, RefusesWhatIsNotOneCard)
{
    corvana::testing::ScopedRoot root;
    // In the UTF-8 case, C3 opens a two-byte sequence that 28 cannot continue.
    const char* malformed[] = {
        "",
        "FN:no begin\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nFN:no end\r\n",
        "BEGIN:VCARD\r\nFN:x\r\nno colon here\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nFN:one\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:two\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nFN:bad \xC3\x28 utf-8\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nF N:bad name\r\nEND:VCARD\r\n",
    };
    for (const char* text : malformed)
    {
        EXPECT_FALSE(CVCard::Parse(text)) << text;
    }
    // The literal is split after the byte-order mark because the b of begin would otherwise be
    // read as part of the hex escape.
    EXPECT_TRUE(CVCard::Parse("\xEF\xBB\xBF"
                              "begin:vcard\nfn:lower case, LF\nend:vcard\n"));
}

TEST(VCardCodec, GroupCardsNameTheirMembers)
{
    corvana::testing::ScopedRoot root;
    std::optional<CVCard> card =
        CVCard::Parse("BEGIN:VCARD\r\nVERSION:3.0\r\nKIND:group\r\nFN:G\r\n"
                      "MEMBER:urn:uuid:a-1\r\nX-ADDRESSBOOKSERVER-MEMBER:urn:uuid:b-2\r\n"
                      "END:VCARD\r\n");
    ASSERT_TRUE(card);
    EXPECT_TRUE(IsGroupCard(*card));
    // Both member property names count, in card order, with urn:uuid: removed.
    EXPECT_EQ(GroupMembers(*card), (std::vector<std::string>{"a-1", "b-2"}));
}
} // namespace
