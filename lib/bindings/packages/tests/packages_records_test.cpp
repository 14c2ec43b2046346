// The package and application records and the parcel helpers they hold.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kPackagesRecords = {2,   4,   5,   8,   11,  13,  15,  16,  17,  18,
                                           21,  22,  24,  25,  54,  67,  87,  113, 142, 143,
                                           144, 145, 146, 150, 157, 160, 161, 234, 236};

// The parameter is one number from kPackagesRecords, so every listed record has its own result.
class PackagesReference : public testing::TestWithParam<int>
{
};

TEST_P(PackagesReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("packages", GetParam());
}

INSTANTIATE_TEST_SUITE_P(PackageRecords, PackagesReference, testing::ValuesIn(kPackagesRecords));

TEST(PackagesReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    ExpectEveryReferenceElementHasARecord("packages", kPackagesRecords);
}

TEST(PackagesDocuments, ApkVersionReadsAsTheMainProgramReadsIt)
{
    auto pApk =
        Load<CPSApkInfoA>(Root(u"PSApkInfo", u"<ws:android.version> 2.1\r\n</ws:android.version>"));
    EXPECT_TRUE(pApk->IsValidAndroid_version());
    // The XML parser turns the carriage return and line feed into a single line feed. The blank in
    // front stays, because text is not trimmed.
    EXPECT_EQ(pApk->GetAndroid_version(), u" 2.1\n");
    // The element android.version must not count as android.versionCode: names are compared whole,
    // not by their beginning.
    EXPECT_FALSE(pApk->IsValidAndroid_versionCode());
    EXPECT_EQ(
        MessageOf([&] { pApk->GetAndroid_package(); }),
        u"The Property GetAndroid_package is not valid. SetAndroid_package must be called first");
    auto pPlain = CPSApkInfo::CreateInstance(u"PSApkInfo");
    // Marking a member as valid without giving it a value makes it readable as 0, and it is then
    // written like any other set member.
    pPlain->SetValidAndroid_versionCode(true);
    EXPECT_EQ(pPlain->GetAndroid_versionCode(), 0);
    EXPECT_EQ(Xml(*pPlain).find("<ws:android.versionCode>0</ws:android.versionCode>") !=
                  std::string::npos,
              true);
}

TEST(PackagesDocuments, PackageWithItsListsReadsInAnyOrder)
{
    // The children stand in another order than the one they are written in, with CREATOR behind
    // the activities. Reading must not depend on their order.
    auto pPackage = Load<CPackageInfo>(
        Root(u"PackageInfo",
             u"<ws:versionCode>7</ws:versionCode><ws:gids><ws:int>3</ws:int><ws:int> 1 "
             u"</ws:int></ws:gids>"
             u"<ws:activities><ws:ActivityInfo><ws:exported>1</ws:exported><ws:name>Main</ws:name>"
             u"<ws:applicationInfo><ws:className>App</ws:className></ws:applicationInfo></"
             u"ws:ActivityInfo>"
             u"</ws:activities><ws:CREATOR/><ws:signatures><ws:Signature/></ws:signatures>"));
    EXPECT_EQ(pPackage->GetVersionCode(), 7);
    // The second number has blanks around it in the document and is still read as 1. The items
    // stay in document order and are not sorted.
    EXPECT_EQ(pPackage->GetGids()->GetInt()->Item(1), 1);
    auto pActivity = pPackage->GetActivities()->GetActivityInfo()->Item(0);
    EXPECT_TRUE(pActivity->GetExported());
    EXPECT_EQ(pActivity->GetApplicationInfo()->GetClassNameW(), u"App");
    EXPECT_EQ(MessageOf([&] { pActivity->GetIcon(); }),
              u"The Property GetIcon is not valid. SetIcon must be called first");
    // An empty CREATOR element makes a record without content, so the member is not null.
    EXPECT_TRUE(pPackage->GetCREATOR());
    EXPECT_EQ(pPackage->GetSignatures()->GetSignature()->GetCount(), 1);
    const std::string xml = Xml(*pPackage);
    EXPECT_LT(xml.find("<ws:CREATOR/>"), xml.find("<ws:activities>")) << "written in table order";
    EXPECT_NE(xml.find("<ws:exported>true</ws:exported>"), std::string::npos);
}

TEST(PackagesBundles, NestedBundlesCloneToTheirFullDepth)
{
    auto pTop = CBundle::CreateInstance(u"Bundle");
    CSmartPtr<CBundle> pLevel = pTop;
    // Each turn hangs a new bundle below the last one and steps down to it. The three levels under
    // pTop hold the numbers 0, 1 and 2.
    for (int i = 0; i < 3; ++i)
    {
        auto pNext = CBundle::CreateInstance(u"Bundle");
        pNext->SetCONTENTS_FILE_DESCRIPTOR(i);
        pLevel->SetEMPTY(pNext);
        pLevel = pNext;
    }
    EXPECT_EQ(pTop->GetEMPTY()->GetElementName(), u"EMPTY");
    auto pClone = pTop->Clone();
    // The number 1 on the second level is changed after cloning. The clone still has 1 there and 2
    // on the level below, so no level is shared with the source.
    pTop->GetEMPTY()->GetEMPTY()->SetCONTENTS_FILE_DESCRIPTOR(99);
    EXPECT_EQ(pClone->GetEMPTY()->GetEMPTY()->GetCONTENTS_FILE_DESCRIPTOR(), 1);
    EXPECT_EQ(pClone->GetEMPTY()->GetEMPTY()->GetEMPTY()->GetCONTENTS_FILE_DESCRIPTOR(), 2);
    auto pCreator = CParcelable_Creator::CreateInstance(u"Parcelable.Creator");
    pTop->SetCREATOR(pCreator);
    EXPECT_EQ(pCreator->GetElementName(), u"CREATOR");
    LtXmlLib9::LtVariant v;
    // The creator record declares no members, so index 1 is refused.
    EXPECT_EQ(MessageOf([&] { LtXmlLib9Data::CClassMetaData::Access(*pCreator, 1, true, v); }),
              u"Unknown Property Index");
}

TEST(PackagesCopies, ArrayCopiesShareTheirValuesAndClonesOwnEverything)
{
    auto pArray = CArrayOfint::CreateInstance(u"ArrayOfint");
    pArray->GetInt()->Add(3);
    auto pCopy = CArrayOfint::CreateInstance(u"x");
    *pCopy = *pArray;
    // After the assignment both arrays point to one collection, so the 4 added through the copy
    // also counts for pArray.
    pCopy->GetInt()->Add(4);
    EXPECT_EQ(pArray->GetInt()->GetCount(), 2) << "the copy holds its source's collection";
    auto pClone = pArray->Clone();
    // The clone was taken with the values 3 and 4. The 5 goes into the source's collection only,
    // so the clone stays at two.
    pArray->GetInt()->Add(5);
    EXPECT_EQ(pClone->GetInt()->GetCount(), 2);

    auto pActivity = CActivityInfo::CreateInstance(u"ActivityInfo");
    pActivity->SetApplicationInfo(CApplicationInfo::CreateInstance(u"ApplicationInfo"));
    EXPECT_EQ(pActivity->GetApplicationInfo()->GetElementName(), u"applicationInfo");
    auto pActivityClone = pActivity->Clone();
    // Cloning an activity also clones the application record, unlike the assignment above, which
    // shares what it copies.
    EXPECT_NE(pActivityClone->GetApplicationInfo().get(), pActivity->GetApplicationInfo().get());
    LtXmlLib9::LtVariant v;
    v.SetXmlObject(CBundle::CreateInstance(u"Bundle").get());
    // Member 43 is the application record. Storing a record of another class throws nothing but
    // empties the member, so the value set before is lost.
    LtXmlLib9Data::CClassMetaData::Access(*pActivity, 43, false, v);
    EXPECT_FALSE(pActivity->GetApplicationInfo()) << "a bundle is no application record";
}

class PackagesRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(PackagesRefusals, BadPackageDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// NilOnPackage shows that the attribute itself is refused on a record that is not nillable, even
// with the value false. Items of an int array must be called int and may carry no attributes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackagesRefusals,
    testing::Values(CRefusalCase{"NotABoolean",
                                 Root(u"ActivityInfo", u"<ws:enabled>yes</ws:enabled>"),
                                 u"is not a valid xs:boolean"},
                    CRefusalCase{"ContentInEmptyRecord", Root(u"Parcelable.Creator", u"<ws:x/>"),
                                 u"Unexpected Element [x]"},
                    CRefusalCase{"NilOnPackage", Root(u"PackageInfo", u"", u" xsi:nil=\"false\""),
                                 u"Unexpected Attribute [nil] found."},
                    CRefusalCase{"IntItemOfOtherName", Root(u"ArrayOfint", u"<ws:long>1</ws:long>"),
                                 u"Unexpected Element [long]"},
                    CRefusalCase{"AttributeOnIntItem",
                                 Root(u"ArrayOfint", u"<ws:int a=\"1\">1</ws:int>"),
                                 u"Unexpected Attribute [a] found."}),
    [](const auto& info) { return std::string(info.param.lpszName); });
// A bundle may hold a bundle, but never itself: writing or cloning it would never end.
TEST(PackagesBundles, ABundleNeverHoldsItself)
{
    auto pFirst = CBundle::CreateInstance(u"Bundle");
    // The check comes before any change, so both the member and the bundle's own name are as they
    // were.
    EXPECT_THROW(pFirst->SetEMPTY(pFirst), LtXmlLib9::CLtInvalidParamException);
    EXPECT_FALSE(pFirst->GetEMPTY());
    EXPECT_EQ(pFirst->GetElementName(), u"Bundle") << "a refused child is not renamed";

    auto pSecond = CBundle::CreateInstance(u"Bundle");
    auto pThird = CBundle::CreateInstance(u"Bundle");
    pFirst->SetEMPTY(pSecond);
    pSecond->SetEMPTY(pThird);
    // The ring would run from pFirst through pSecond and pThird back to pFirst, so comparing a
    // bundle with its direct child alone would not find it.
    EXPECT_EQ(MessageOf([&] { pThird->SetEMPTY(pFirst); }), u"The record would hold itself");
    LtXmlLib9::LtVariant v;
    v.SetXmlObject(pFirst.get());
    // Storing by member index has to make the same check as SetEMPTY, or this path could close the
    // ring.
    EXPECT_THROW(LtXmlLib9Data::CClassMetaData::Access(*pThird, 2, false, v),
                 LtXmlLib9::CLtInvalidParamException);
    // The assignment would take over pSecond's child, and that child is pThird itself.
    EXPECT_THROW(*pThird = *pSecond, LtXmlLib9::CLtInvalidParamException)
        << "a copy would hold what holds it";
    // The refused assignment left pThird without a child.
    EXPECT_FALSE(pThird->GetEMPTY());

    pThird->SetEMPTY(CBundle::CreateInstance(u"Bundle"));
    // Setting the child that is already held is no ring and must be accepted.
    pThird->SetEMPTY(pThird->GetEMPTY());
    // Three levels below pFirst are written: pSecond, pThird and the last empty bundle.
    EXPECT_NE(Xml(*pFirst->Clone()).find("<ws:EMPTY><ws:EMPTY><ws:EMPTY/></ws:EMPTY></ws:EMPTY>"),
              std::string::npos)
        << Xml(*pFirst);
}

} // namespace
