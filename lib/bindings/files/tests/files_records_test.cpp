// The file-system records: files, attributes, listings, names, paths, URIs,
// statistics, raw data, header values and multistatus.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kFilesRecords = {53, 55, 57, 58, 78, 79, 80,  88,  89,  90,  91,  92, 93,
                                        94, 95, 96, 97, 98, 99, 101, 102, 109, 110, 129, 130};

class FilesReference : public testing::TestWithParam<int>
{
};

TEST_P(FilesReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("files", GetParam());
}

INSTANTIATE_TEST_SUITE_P(FileRecords, FilesReference, testing::ValuesIn(kFilesRecords));

TEST(FilesReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    // This needs the full list: a number left out of kFilesRecords would drop its record from both
    // this check and the one above.
    ExpectEveryReferenceElementHasARecord("files", kFilesRecords);
}

TEST(FilesDocuments, FileTreeReadsWithItsChildrenAndParents)
{
    // The parent is a file with a parent of its own, and the third file in the listing has no
    // name, so nesting and bare entries are both read.
    auto pFile = Load<CFileA>(Root(u"File",
                                   u"<ws:parent><ws:parent/></ws:parent><ws:files><ws:file "
                                   u"name=\"a\"/><ws:file name=\"b\"/><ws:file/></ws:files>"
                                   u"<ws:attributes><ws:length>5000000000</"
                                   u"ws:length><ws:isHidden>1</ws:isHidden></ws:attributes>",
                                   u" name=\"root\""));
    EXPECT_EQ(pFile->GetName(), u"root");
    // An empty parent element still makes a record, so the chain can be followed two levels up
    // without meeting null.
    EXPECT_EQ(pFile->GetParent()->GetParent()->GetElementName(), u"parent");
    ASSERT_EQ(pFile->GetFiles()->GetFile()->GetCount(), 3);
    EXPECT_EQ(pFile->GetFiles()->GetFile()->Item(1)->GetName(), u"b");
    // 5000000000 is above the 32-bit range, so the length must be held in 64 bits.
    EXPECT_EQ(pFile->GetAttributes()->GetLength(), 5000000000LL);
    EXPECT_TRUE(pFile->GetAttributes()->GetIsHidden());
    auto pClone = pFile->Clone();
    // The change goes through the clone's nested attributes record. The source would show 1 as
    // well if the clone shared that record.
    pClone->GetAttributes()->SetLength(1);
    EXPECT_EQ(pFile->GetAttributes()->GetLength(), 5000000000LL);
    // A fresh clone is taken here because pClone now has another length and would no longer write
    // the same text.
    EXPECT_EQ(Xml(*pFile->Clone()), Xml(*pFile));

    // An empty files element gives a listing with a collection of no items, so callers can ask for
    // the count without a null check.
    auto pEmpty = Load<CFileA>(Root(u"File", u"<ws:files/>"));
    EXPECT_EQ(pEmpty->GetFiles()->GetFile()->GetCount(), 0);
}

TEST(FilesDocuments, ListingEntriesCarryTextAndAttribute)
{
    auto pList = Load<CDirectoryListA>(
        Root(u"DirectoryList", u"<ws:files><ws:file isDirectory=\"true\">Music</ws:file><ws:file> "
                               u"a b </ws:file></ws:files>"));
    auto pEntries = pList->GetFiles()->GetFile();
    EXPECT_EQ(pEntries->Item(0)->GetText(), u"Music");
    EXPECT_TRUE(pEntries->Item(0)->GetIsDirectory());
    // Text keeps its blanks at both ends; nothing is trimmed as it would be for a number.
    EXPECT_EQ(pEntries->Item(1)->GetText(), u" a b ");
    // The second entry has no isDirectory attribute. That is not read as false: the getter throws
    // until a value is set.
    EXPECT_EQ(MessageOf([&] { pEntries->Item(1)->GetIsDirectory(); }),
              u"The Property GetIsDirectory is not valid. SetIsDirectory must be called first");
    EXPECT_NE(Xml(*pList).find("<ws:file isDirectory=\"true\">Music</ws:file>"), std::string::npos);
}

TEST(FilesDocuments, MandatoryNameIsAlwaysWrittenAndUriAttributesOnlyWhenSet)
{
    auto pName = CFilenameInfo::CreateInstance(u"FilenameInfo");
    // The mandatory name of a new record reads as an empty string instead of throwing, and it is
    // written as an empty element.
    EXPECT_EQ(pName->GetFilename(), u"");
    EXPECT_NE(Xml(*pName).find("<ws:filename/>"), std::string::npos);
    LtXmlLib9::LtVariant v;
    // With true as the third argument Access reads the member. It gives a valid value although no
    // name was ever set, in line with the getter.
    LtXmlLib9Data::CClassMetaData::Access(*pName, 1, true, v);
    EXPECT_TRUE(v.IsValid());

    auto pUri = CFileUriInfoA::CreateInstance(u"FileUriInfo");
    pUri->SetURL(u"http://phone/a");
    // The whole element is compared, so a second attribute written without being set would break
    // the match.
    EXPECT_NE(
        Xml(*pUri).find(
            "<ws:FileUriInfo xmlns:ws=\"urn:corvana:lumbrel:services\" URL=\"http://phone/a\"/>"),
        std::string::npos);
    // Two of the members differ only in letter case, and the third has the same name as the root.
    // Each value must still reach its own member.
    auto pHeader = Load<CHEADER_VALUEA>(
        Root(u"HEADER_VALUE",
             u"<ws:VALUE>V</ws:VALUE><ws:value>v</ws:value><ws:HEADER_VALUE>h</ws:HEADER_VALUE>"));
    EXPECT_EQ(pHeader->GetVALUE(), u"V");
    EXPECT_EQ(pHeader->GetValue(), u"v");
    EXPECT_EQ(pHeader->GetHEADER_VALUE(), u"h");
}

class FilesRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(FilesRefusals, BadFileDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// MissingMandatory is the counterpart of the new record above: a name may be empty when written,
// but its element may not be absent when read. BadBoolean uses yes, which is not among the
// xs:boolean forms true, false, 1 and 0. ElementInsideText puts a child into a record that holds
// only text, and ContentInAttributeRecord puts one into a record made of attributes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesRefusals,
    testing::Values(
        CRefusalCase{"MissingMandatory", Root(u"FilenameInfo", u""),
                     u"The mandatory element [filename] is missing."},
        CRefusalCase{"BadBoolean", Root(u"DirectoryList.Entry", u"x", u" isDirectory=\"yes\""),
                     u"is not a valid xs:boolean"},
        CRefusalCase{"ElementInsideText", Root(u"buffer", u"<ws:x/>"), u"Unexpected Element [x]"},
        CRefusalCase{"ContentInAttributeRecord", Root(u"FileUriInfo", u"<ws:URI/>"),
                     u"Unexpected Element [URI]"},
        CRefusalCase{"MultistatusCase", Root(u"Multistatus", u""),
                     u"Failed load the element Multistatus:"}),
    [](const auto& info) { return std::string(info.param.lpszName); });
// A file's folder listing and its parent may hold files, but never the file itself.
TEST(FilesTree, AFileNeverHoldsItself)
{
    auto pFile = CFileA::CreateInstance(u"File");
    EXPECT_THROW(pFile->SetParent(pFile), LtXmlLib9::CLtInvalidParamException);
    auto pListing = CCollectionOfFile::CreateInstance(u"files");
    // The listing is attached while empty, so the two refusals below can only come from looking
    // upwards, from the collection through its listing to the file.
    pFile->SetFiles(pListing);
    EXPECT_THROW(pListing->GetFile()->Add(pFile), LtXmlLib9::CLtInvalidParamException);
    EXPECT_THROW(pListing->GetFile()->AddAt(0, pFile), LtXmlLib9::CLtInvalidParamException);
    // Add without an argument makes a new file inside the listing and returns it. Giving that
    // child pFile as its parent would close the ring from pFile through the listing and the child
    // back to pFile.
    auto pChild = pListing->GetFile()->Add();
    EXPECT_THROW(pChild->SetParent(pFile), LtXmlLib9::CLtInvalidParamException)
        << "the parent would hold its child's parent";
    // Only pChild is counted, so the refused Add and AddAt left nothing behind.
    EXPECT_EQ(pListing->GetFile()->GetCount(), 1);

    // Files outside the ring are still accepted as parents, for the child and for pFile. Cloning
    // and writing then come to an end, which a ring would prevent.
    auto pOther = CFileA::CreateInstance(u"File");
    pChild->SetParent(pOther);
    pFile->SetParent(CFileA::CreateInstance(u"File"));
    EXPECT_NE(Xml(*pFile->Clone()).find("<ws:parent/>"), std::string::npos) << Xml(*pFile);
}

} // namespace
