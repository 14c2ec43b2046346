// The device records: status, environment, platform, telephony and device descriptions.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kDeviceRecords = {45, 46,  63,  64,  76,  77,  84,
                                         85, 187, 188, 199, 200, 230, 231};

// The parameter is a record's number from kDeviceRecords, so each record runs and fails as a test
// of its own.
class DeviceReference : public testing::TestWithParam<int>
{
};

TEST_P(DeviceReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("device", GetParam());
}

INSTANTIATE_TEST_SUITE_P(DeviceRecords, DeviceReference, testing::ValuesIn(kDeviceRecords));

TEST(DeviceReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    // The test above only looks at numbers already in the list. Passing the whole list checks the
    // other direction, from the schema's elements to the records.
    ExpectEveryReferenceElementHasARecord("device", kDeviceRecords);
}

TEST(DeviceDocuments, StatusAndPlatformReadAsThePhoneSendsThem)
{
    auto pBattery = Load<CBatteryStatusA>(
        Root(u"BatteryStatus", u"<ws:age>3600</ws:age><ws:level>57%</ws:level>"));
    EXPECT_EQ(pBattery->GetLevel(), u"57%");
    // A member absent from the document stays unset. IsValidPlugType reports that, while a getter
    // such as GetStatus throws instead of giving a default.
    EXPECT_FALSE(pBattery->IsValidPlugType());
    EXPECT_EQ(MessageOf([&] { pBattery->GetStatus(); }),
              u"The Property GetStatus is not valid. SetStatus must be called first");
    const std::string xml = Xml(*pBattery);
    // The document had age before level, so this shows that the writer follows its own order, not
    // the order of reading.
    EXPECT_LT(xml.find("<ws:level>"), xml.find("<ws:age>"));

    auto pDevice =
        Load<CDeviceStatusA>(Root(u"DeviceStatus", u"<ws:sdCardMounted>1</ws:sdCardMounted>"));
    EXPECT_TRUE(pDevice->GetSdCardMounted());
    // An xs:boolean may be read as 1, but it is written back as the word true.
    EXPECT_NE(Xml(*pDevice).find(">true<"), std::string::npos);

    auto pPlatform = Load<CPSPlatformInfoA>(Root(
        u"PSPlatformInfo", u"<ws:android.os.Build.TIME> 1288000000000 </ws:android.os.Build.TIME>"
                           u"<ws:android.os.Build.MODEL>X1</ws:android.os.Build.MODEL>"));
    // Blanks around a number are dropped on reading. The value needs more than 32 bits, so a
    // narrower member would fail here.
    EXPECT_EQ(pPlatform->GetAndroid_os_Build_TIME(), 1288000000000LL);
    EXPECT_EQ(MessageOf([&] { pPlatform->GetAndroid_os_Build_USER(); }),
              u"The Property GetAndroid_os_Build_USER is not valid. SetAndroid_os_Build_USER must "
              u"be called first");

    auto pInfo = CPlatformService_DeviceInfoA::CreateInstance(
        u"com.corvana.android.lumbrel.services.platformservice.PlatformService.DeviceInfo");
    auto pBuild = CPSPlatformInfoA::CreateInstance(u"PSPlatformInfo");
    pBuild->SetAndroid_os_Build_MODEL(u"X1");
    pInfo->SetPlatformInfo(pBuild);
    // Setting a child renames the very object passed in: pBuild was created as PSPlatformInfo and
    // now carries the member's name.
    EXPECT_EQ(pBuild->GetElementName(), u"platformInfo");
    EXPECT_NE(Xml(*pInfo).find("<ws:platformInfo><ws:android.os.Build.MODEL>X1"),
              std::string::npos);
    auto pLoaded = Load<CPlatformService_DeviceInfoA>(pInfo->ToXml());
    EXPECT_EQ(pLoaded->GetPlatformInfo()->GetAndroid_os_Build_MODEL(), u"X1");
    // The variant holds the plain form, and false as the third argument makes Access store it. The
    // mismatch throws nothing: it empties the member, which held pBuild until now.
    LtXmlLib9::LtVariant v;
    v.SetXmlObject(CPSPlatformInfo::CreateInstance(u"p").get());
    LtXmlLib9Data::CClassMetaData::Access(*pInfo, 4, false, v);
    EXPECT_FALSE(pInfo->GetPlatformInfo()) << "the member takes the A form only";
}

class DeviceRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(DeviceRefusals, BadDeviceDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// A dotted element name is matched whole and by letter case, so neither MODEL alone nor a
// lower-case build will do. The short root name DeviceInfo fails because the record goes by the
// long dotted name used above. The lambda names the tests, so each lpszName must be unique and
// made of characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceRefusals,
    testing::Values(CRefusalCase{"LastPartOnly", Root(u"PSPlatformInfo", u"<ws:MODEL>x</ws:MODEL>"),
                                 u"Unexpected Element [MODEL]"},
                    CRefusalCase{"OtherCase",
                                 Root(u"PSPlatformInfo",
                                      u"<ws:android.os.build.MODEL>x</ws:android.os.build.MODEL>"),
                                 u"Unexpected Element"},
                    CRefusalCase{"RepeatedMember",
                                 Root(u"BatteryStatus", u"<ws:age>1</ws:age><ws:age>2</ws:age>"),
                                 u"appears more than once"},
                    CRefusalCase{"ShortDeviceName", Root(u"DeviceInfo", u""),
                                 u"Failed load the element DeviceInfo:"},
                    CRefusalCase{"UnknownAttribute", Root(u"EnvironmentInfo", u"", u" root=\"/\""),
                                 u"Unexpected Attribute [root] found."}),
    [](const auto& info) { return std::string(info.param.lpszName); });
} // namespace
