// The media-store records: audio items, media files, playlists and content results.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kMediaRecords = {3,   27,  119, 120, 123, 124, 125, 126,
                                        127, 128, 153, 154, 155, 227, 250, 251};

class MediaReference : public testing::TestWithParam<int>
{
};

TEST_P(MediaReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("media", GetParam());
}

INSTANTIATE_TEST_SUITE_P(MediaRecords, MediaReference, testing::ValuesIn(kMediaRecords));

TEST(MediaReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    // The whole list goes in, so that an element of the schema without a record among these
    // numbers can be noticed.
    ExpectEveryReferenceElementHasARecord("media", kMediaRecords);
}

TEST(MediaDocuments, ListsWriteTheirItemsUnderTheirItemNames)
{
    auto pAudios = CAudios::CreateInstance(u"Audios");
    // Add without an argument creates the item inside the list and returns it, ready to be filled.
    pAudios->GetItem()->Add()->SetTitle(u"t");
    auto pSecond = pAudios->GetItem()->Add();
    // The flag is a number, so -1 is kept as it is. It is set before the id, yet the id is written
    // first.
    pSecond->SetIsMusic(-1);
    pSecond->SetId(7);
    EXPECT_NE(
        Xml(*pAudios).find("<ws:item><ws:title>t</ws:title></ws:item><ws:item><ws:id>7</ws:id>"
                           "<ws:isMusic>-1</ws:isMusic></ws:item>"),
        std::string::npos);
    auto pNames = Load<CMediafilenames>(
        Root(u"mediafilenames",
             u"<ws:mediafilename><ws:filename>a.mp3</ws:filename></ws:mediafilename>"
             u"<ws:mediafilename><ws:filename>b.mp3</ws:filename></ws:mediafilename>"));
    // The items keep the order of the document, so index 1 is the second file.
    EXPECT_EQ(pNames->GetMediafilename()->Item(1)->GetFilename(), u"b.mp3");

    auto pResult = CUpdateResultA::CreateInstance(u"UpdateResult");
    auto pIds = CArrayOfString::CreateInstance(u"ArrayOfString");
    pIds->GetString()->Add(u"1");
    // SetRowIDs renames the list from ArrayOfString to rowIDs. The error set below is an attribute
    // and so lands in the start tag.
    pResult->SetRowIDs(pIds);
    pResult->SetError(u"none");
    EXPECT_NE(Xml(*pResult).find("error=\"none\"><ws:rowIDs><ws:String>1</ws:String></ws:rowIDs>"),
              std::string::npos);
    auto pClone = pResult->Clone();
    // The clone has its own list of ids, and that list keeps the name it got from the member.
    EXPECT_NE(pClone->GetRowIDs().get(), pIds.get());
    EXPECT_EQ(pClone->GetRowIDs()->GetElementName(), u"rowIDs");
}

TEST(MediaRecords, EmptyRecordsHaveNoProperty)
{
    auto pIds = CPlaylistids::CreateInstance(u"playlistids");
    LtXmlLib9::LtVariant v;
    // The record declares no members, so even the lowest indexes are refused.
    for (int index : {0, 1})
    {
        EXPECT_EQ(MessageOf([&] { LtXmlLib9Data::CClassMetaData::Access(*pIds, index, true, v); }),
                  u"Unknown Property Index");
    }
    // The content looks like a number, but this record holds it as text.
    EXPECT_EQ(Load<CPlaylistLMT>(Root(u"playlistLMT", u"123"))->GetText(), u"123");
}

class MediaRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(MediaRefusals, BadMediaDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// FlagNotAnInt fails because the flag is an xs:int and the word true is no number. List items go
// by the member's name, so an element named after the item's type is refused. UnnamedFile shows
// that the check for mandatory elements also reaches records nested in a list.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRefusals,
    testing::Values(CRefusalCase{"FlagNotAnInt", Root(u"MSAudio", u"<ws:isAlarm>true</ws:isAlarm>"),
                                 u"is not a valid xs:int"},
                    CRefusalCase{"ItemNamedAsItsType", Root(u"Playlists", u"<ws:MSPlaylist/>"),
                                 u"Unexpected Element [MSPlaylist]"},
                    CRefusalCase{"UnnamedFile", Root(u"mediafilenames", u"<ws:mediafilename/>"),
                                 u"The mandatory element [filename] is missing."}),
    [](const auto& info) { return std::string(info.param.lpszName); });
} // namespace
