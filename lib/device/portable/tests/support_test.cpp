#include "lib/device/portable/ObjectTreeCache.h"
#include "lib/device/portable/WpdSupport.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <set>

using namespace Portawrap;

namespace
{
class WpdSupportTest : public ::testing::Test
{
    corvana::testing::ScopedRoot m_root;
};

TEST_F(WpdSupportTest, TheErrorMapHoldsEachCodeOnceAndMapsTheFamilies)
{
    std::set<std::uint32_t> codes;
    std::set<std::u16string> names;
    for (const HResultRow& row : HResultTable())
    {
        EXPECT_TRUE(codes.insert(row.hr).second) << std::hex << row.hr;
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_EQ(MapHResult(static_cast<HRESULT>(row.hr)), row.result);
    }
    const struct
    {
        std::uint32_t hr;
        DeviceResult result;
    } cases[] = {
        {0x00000001, 0},      {0x00000000, 0},      {0x800700AA, 0x7017}, {0x80070964, 0x7017},
        {0x800704C7, 0x700B}, {0x800700B7, 0x7010}, {0x8007070C, 0x7011}, {0x8004A803, 0x7011},
        {0x80004005, 0x7004}, {0x80004001, 0x7004}, {0x8007000E, 0x7004}, {0x8004A807, 0x7004},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(MapHResult(static_cast<HRESULT>(c.hr)), c.result) << std::hex << c.hr;
    }
}

TEST_F(WpdSupportTest, DevicePathsAreNormalised)
{
    EXPECT_EQ(NormalizeDevicePath(u"/Music//Artist/"), u"Music\\Artist");
    EXPECT_EQ(NormalizeDevicePath(u"\\\\"), u"");
    EXPECT_TRUE(EndsWith(u"a.alb.alb", u".alb"));
    EXPECT_FALSE(EndsWith(u"a.alb.x", u".alb"));
}

TEST_F(WpdSupportTest, OnlyPlainNamesMayBecomePcFileNames)
{
    for (const char16_t* bad : {u"", u".", u"..", u"../x", u"a/b", u"a\\b", u"a\nb", u"\x7f"})
    {
        EXPECT_FALSE(IsSafeFileName(bad)) << std::u16string(bad).size();
    }
    for (const char16_t* good : {u"a.mp3", u"..a", u"name with spaces", u"\u00e4.txt"})
    {
        EXPECT_TRUE(IsSafeFileName(good));
    }
}

TEST_F(WpdSupportTest, SpeedMetersAverageOnceFiveFilesAreKnown)
{
    SpeedMeter meter(0x600000);
    EXPECT_EQ(meter.Speed(), 0x600000u);
    meter.Add(1000);
    EXPECT_EQ(meter.Speed(), 1000u);
    for (std::uint32_t speed : {2000u, 3000u, 4000u, 5000u})
    {
        meter.Add(speed);
    }
    EXPECT_EQ(meter.Speed(), 3000u);
    for (int i = 0; i < 6; ++i)
    {
        meter.Add(6000);
    }
    EXPECT_EQ(meter.Speed(),
              (2000u + 3000 + 4000 + 5000 + 6 * 6000) / 10); // the oldest dropped out
    EXPECT_EQ(SpeedMeter::Of(1), nullptr);
}
} // namespace
