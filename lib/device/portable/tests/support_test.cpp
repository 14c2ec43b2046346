/*
 * Checks the helpers that need no phone: turning an HRESULT into a library result with a debug
 * line, normalising device paths, judging file names and averaging transfer speeds. The error
 * table is written out here a second time and compared with the library's row by row, so a change
 * on one side alone makes the test fail. The debug line is checked by capturing stderr around the
 * call.
 */
#include "lib/device/portable/ObjectTreeCache.h"
#include "lib/device/portable/WpdSupport.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <utility>

using namespace Portawrap;

namespace
{
// GoogleTest builds a new fixture object for each test, so each one gets a root of its own that
// goes away with it.
class WpdSupportTest : public ::testing::Test
{
    corvana::testing::ScopedRoot m_root;
};

// The device errors and what each becomes, as the library documents them.
struct MappedError
{
    // Unsigned, because codes from 0x80000000 up do not fit the signed HRESULT without a cast;
    // MapAndLine makes that cast.
    std::uint32_t hr;
    DeviceResult result;
    const char* name;
};
// The rows must keep the order of HResultTable, as the two are compared by index. Busy and in use
// become 0x7017, cancelled 0x700B and already exists 0x7010; the remaining rows all become 0x7011.
// A new row has to be added in both tables.
constexpr MappedError kMappedErrors[] = {
    {0x802A0006, 0x7011, "WPD_Device_Is_Hung"},
    {0x802A0002, 0x7011, "WPD_Device_Not_Open"},
    {0x80042003, 0x7011, "MTP_Session_Not_Open"},
    {0x80042004, 0x7011, "MTP_Invalid_TransactionID"},
    {0x80042005, 0x7011, "MTP_Operation_Not_Supported"},
    {0x80042006, 0x7011, "MTP_Parameter_Not_Supported"},
    {0x80042007, 0x7011, "MTP_Incomplete_Transfer"},
    {0x80042008, 0x7011, "MTP_Invalid_StorageID"},
    {0x80042009, 0x7011, "MTP_Invalid_ObjectHandle"},
    {0x8004200A, 0x7011, "MTP_DeviceProp_Not_Supported"},
    {0x8004200B, 0x7011, "MTP_Invalid_ObjectFormatCode"},
    {0x80042012, 0x7011, "MTP_Partial_Deletion"},
    {0x80042013, 0x7011, "MTP_Store_Not_Available"},
    {0x80042014, 0x7011, "MTP_Specification_By_Format_Unsupported"},
    {0x80042015, 0x7011, "MTP_No_Valid_ObjectInfo"},
    {0x80042016, 0x7011, "MTP_Invalid_Code_Format"},
    {0x80042017, 0x7011, "MTP_Unknown_Vendor_Code"},
    {0x8004201A, 0x7011, "MTP_Invalid_ParentObject"},
    {0x8004201B, 0x7011, "MTP_Invalid_DeviceProp_Format"},
    {0x8004201C, 0x7011, "MTP_Invalid_DeviceProp_Value"},
    {0x8004201E, 0x7011, "MTP_Session_Already_Open"},
    {0x8004201F, 0x7011, "MTP_Transaction_Cancelled"},
    {0x80042020, 0x7011, "MTP_Specification_of_Destination_Unsupported"},
    {0x8004A801, 0x7011, "MTP_Invalid_ObjectPropCode"},
    {0x8004A802, 0x7011, "MTP_Invalid_ObjectProp_Format"},
    {0x8004A803, 0x7011, "MTP_Invalid_ObjectProp_Value"},
    {0x8004A804, 0x7011, "MTP_Invalid_ObjectReference"},
    {0x8004A806, 0x7011, "MTP_Invalid_Dataset"},
    {0x8004A301, 0x7011, "MTP_Invalid_ServiceID"},
    {0x8004A302, 0x7011, "MTP_Invalid_ServicePropCode"},
    {0x80070005, 0x7011, "WIN32_ACCESS_DENIED"},
    {0x800700AA, 0x7017, "WIN32_BUSY"},
    {0x800704C7, 0x700B, "WIN32_CANCELLED"},
    {0x80070964, 0x7017, "WIN32_DEVICE_IN_USE"},
    {0x8007048F, 0x7011, "WIN32_DEVICE_NOT_CONNECTED"},
    {0x800710D2, 0x7011, "WIN32_EMPTY"},
    {0x80070002, 0x7011, "WIN32_FILE_NOT_FOUND"},
    {0x8007001F, 0x7011, "WIN32_GEN_FAILURE"},
    {0x8007000D, 0x7011, "WIN32_INVALID_DATA"},
    {0x8007070C, 0x7011, "WIN32_INVALID_DATATYPE"},
    {0x80070001, 0x7011, "WIN32_INVALID_FUNCTION"},
    {0x800710DD, 0x7011, "WIN32_INVALID_OPERATION"},
    {0x80070057, 0x7011, "WIN32_INVALID_PARAMETER"},
    {0x8007076D, 0x7011, "WIN32_INVALID_TIME"},
    {0x8007045D, 0x7011, "WIN32_IO_DEVICE"},
    {0x80070490, 0x7011, "WIN32_NOT_FOUND"},
    {0x80070015, 0x7011, "WIN32_NOT_READY"},
    {0x80070032, 0x7011, "WIN32_NOT_SUPPORTED"},
    {0x800703E3, 0x7011, "WIN32_OPERATION_ABORTED"},
    {0x8007001E, 0x7011, "WIN32_READ_FAULT"},
    {0x8007138E, 0x7011, "WIN32_RESOURCE_NOT_AVAILABLE"},
    {0x80070079, 0x7011, "WIN32_SEM_TIMEOUT"},
    {0x800705B4, 0x7011, "WIN32_TIMEOUT"},
    {0x8007065E, 0x7011, "WIN32_UNSUPPORTED_TYPE"},
    {0x8007001D, 0x7011, "WIN32_WRITE_FAULT"},
    {0x800700B7, 0x7010, "WIN32_ALREADY_EXISTS"},
};

// What MapHResult answers for the code and the debug line it writes.
std::pair<DeviceResult, std::string> MapAndLine(std::uint32_t hr)
{
    ::testing::internal::CaptureStderr();
    // The call has to lie between start and end of the capture. GoogleTest allows one capture of
    // stderr at a time, so it is closed again before returning.
    const DeviceResult result = MapHResult(static_cast<HRESULT>(hr));
    return {result, ::testing::internal::GetCapturedStderr()};
}

std::string LineOf(std::uint32_t hr, DeviceResult result, const char* name)
{
    // For 0x800700AA the line reads "Portawrap.MapHResult: HResult(0x800700aa) -> dwResult(0x7017)
    // Desc(WIN32_BUSY)" and a line break. The digits are lower case, unlike those in the table.
    char line[200];
    std::snprintf(line, sizeof line,
                  "Portawrap.MapHResult: HResult(0x%x) -> dwResult(0x%x) Desc(%s)\n", hr,
                  static_cast<unsigned>(result), name);
    return line;
}

TEST_F(WpdSupportTest, EachDeviceErrorMapsToItsResultAndIsLoggedByName)
{
    // Stops the test on a difference, because the loop uses one index for both tables.
    ASSERT_EQ(HResultTable().size(), std::size(kMappedErrors));
    for (std::size_t i = 0; i < std::size(kMappedErrors); ++i)
    {
        const MappedError& expected = kMappedErrors[i];
        const HResultRow& row = HResultTable()[i];
        EXPECT_EQ(row.hr, expected.hr) << "row " << i;
        EXPECT_EQ(row.result, expected.result) << expected.name;
        EXPECT_EQ(platform::base::Utf16ToUtf8(row.name), expected.name);
        const auto [result, line] = MapAndLine(expected.hr);
        EXPECT_EQ(result, expected.result) << expected.name;
        EXPECT_EQ(line, LineOf(expected.hr, expected.result, expected.name));
    }
}

TEST_F(WpdSupportTest, SuccessIsSilentAndAnyOtherFailureIsUnknown)
{
    // S_OK and S_FALSE both count as success and leave stderr empty.
    for (const std::uint32_t success : {0x00000000u, 0x00000001u})
    {
        EXPECT_EQ(MapAndLine(success), std::make_pair(DeviceResult{0}, std::string()));
    }
    // E_FAIL, E_NOTIMPL, E_OUTOFMEMORY, an MTP response and a Win32 error
    // the list leaves out.
    for (const std::uint32_t other :
         {0x80004005u, 0x80004001u, 0x8007000Eu, 0x8004A807u, 0x80042001u, 0x80070006u})
    {
        // 0x8004A807 comes right after a listed code, yet it is unknown: codes are matched
        // exactly, not by range.
        EXPECT_EQ(MapAndLine(other),
                  std::make_pair(DeviceResult{0x7004}, LineOf(other, 0x7004, "Unknown")));
    }
}

TEST_F(WpdSupportTest, DevicePathsAreNormalised)
{
    // Slashes become backslashes, repeated ones shrink to one and those at either end are dropped,
    // so a path of separators alone becomes empty.
    EXPECT_EQ(NormalizeDevicePath(u"/Music//Artist/"), u"Music\\Artist");
    EXPECT_EQ(NormalizeDevicePath(u"\\\\"), u"");
    // Only the very end counts. A search that stopped at the first ".alb" would get this name
    // wrong.
    EXPECT_TRUE(EndsWith(u"a.alb.alb", u".alb"));
    EXPECT_FALSE(EndsWith(u"a.alb.x", u".alb"));
}

TEST_F(WpdSupportTest, OnlyPlainNamesMayBecomePcFileNames)
{
    // Refused are the empty name, the two dot names, names with either kind of slash, and control
    // characters, 0x7F included.
    for (const char16_t* bad : {u"", u".", u"..", u"../x", u"a/b", u"a\\b", u"a\nb", u"\x7f"})
    {
        EXPECT_FALSE(IsSafeFileName(bad)) << std::u16string(bad).size();
    }
    // Two leading dots do no harm when more follows: "..a" is an ordinary name.
    for (const char16_t* good : {u"a.mp3", u"..a", u"name with spaces", u"\u00e4.txt"})
    {
        EXPECT_TRUE(IsSafeFileName(good));
    }
}

TEST_F(WpdSupportTest, SpeedMetersAverageOnceFiveFilesAreKnown)
{
    // Until a file has been added, the meter answers the value it was built with.
    SpeedMeter meter(0x600000);
    EXPECT_EQ(meter.Speed(), 0x600000u);
    meter.Add(1000);
    EXPECT_EQ(meter.Speed(), 1000u);
    for (std::uint32_t speed : {2000u, 3000u, 4000u, 5000u})
    {
        meter.Add(speed);
    }
    // Five files are known now: (1000 + 2000 + 3000 + 4000 + 5000) / 5 = 3000.
    EXPECT_EQ(meter.Speed(), 3000u);
    // Six more make eleven values, of which the meter keeps ten. The first 1000 is dropped and the
    // rest give 50000 / 10 = 5000.
    for (int i = 0; i < 6; ++i)
    {
        meter.Add(6000);
    }
    EXPECT_EQ(meter.Speed(),
              (2000u + 3000 + 4000 + 5000 + 6 * 6000) / 10); // the oldest dropped out
    // There is no meter for 1, so a caller of Of has to be ready for null.
    EXPECT_EQ(SpeedMeter::Of(1), nullptr);
}
} // namespace
