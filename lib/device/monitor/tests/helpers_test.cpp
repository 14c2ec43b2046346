/*
 * Tests the monitor's small helpers: the parsing of ids and lists, the vendor and product filter,
 * the event record and the sink that delivers it. Filter cases take the route of real filter
 * settings: each step is marshalled to bytes, the bytes are loaded in order, and the filter is
 * then asked about one device. The sink test reads each decision from the log line it causes, and
 * collects the delivered events through the callback's user pointer.
 */
#include "lib/device/monitor/EventSink.h"
#include "lib/device/monitor/Support.h"
#include "lib/device/monitor/VendorProductFilter.h"

#include <gtest/gtest.h>

namespace Plugwatch
{
namespace
{
TEST(HexIds, ReadOneToFourSignificantDigits)
{
    struct Case
    {
        const char16_t* text;
        std::optional<std::uint16_t> id;
    };
    // Leading zeros don't count as digits, so "01234" gives 0x1234 while "12345" has five
    // significant digits and fails. A foreign character or a leading space fails the whole text.
    for (const Case& c : {Case{u"1A2B", 0x1A2B}, Case{u"01234", 0x1234}, Case{u"0000ffff", 0xFFFF},
                          Case{u"7", 7}, Case{u"12345", std::nullopt}, Case{u"", std::nullopt},
                          Case{u"1G", std::nullopt}, Case{u" 12", std::nullopt}})
    {
        EXPECT_EQ(ParseHexId(c.text), c.id) << std::u16string(c.text).size();
    }
}

TEST(Lists, SplitClassesAndSemicolons)
{
    // A GUID in braces takes 38 characters. What remains after the last full one, here "xy", is
    // dropped, and a text shorter than 38 gives an empty list.
    EXPECT_EQ(SplitClassList(u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}xy").size(), 1u);
    EXPECT_EQ(SplitClassList(u"short").size(), 0u);
    EXPECT_EQ(SplitList(u";;RW512;;GL309;"), (std::vector<std::u16string>{u"RW512", u"GL309"}));
    EXPECT_TRUE(SplitList(u";;;").empty());
    // An empty entry ends a multi-string, so B after the two NULs isn't read. The length is given
    // because the text holds NULs itself.
    EXPECT_EQ(SplitMultiString(std::u16string(u"A\0\0B\0", 5)), std::vector<std::u16string>{u"A"});
    EXPECT_EQ(SplitMultiString(std::u16string(u"A\0BC\0", 5)),
              (std::vector<std::u16string>{u"A", u"BC"}));
    EXPECT_EQ(NewGuidString().size(), 38u);
    EXPECT_NE(NewGuidString(), NewGuidString());
}

struct FilterStep
{
    // 0 includes and 1 excludes the listed vendors; 2 includes and 3 excludes the listed products
    // of one vendor.
    int kind; // control - 8
    // Null for the vendor lists, kinds 0 and 1, which use the list alone.
    const char16_t* vendor;
    const char16_t* list;
};

struct FilterCase
{
    const char* name;
    std::vector<FilterStep> steps;
    std::uint16_t vendor;
    std::uint16_t product;
    // True when the device is to be kept out.
    bool filtered;
};

class Filters : public testing::TestWithParam<FilterCase>
{
};

TEST_P(Filters, DecideByVendorThenProduct)
{
    USBVendorProductFilter filter;
    for (const FilterStep& s : GetParam().steps)
    {
        VendorProductFilterArgument pair{s.vendor, s.list};
        // The argument is an untyped pointer whose meaning follows from the kind: the list itself
        // for 0 and 1, a vendor and list pair for 2 and 3. The two must agree, or the memory is
        // read as the wrong type.
        const auto bytes =
            MarshalFilter(s.kind < 2 ? static_cast<const void*>(s.list) : &pair, s.kind);
        ASSERT_TRUE(bytes);
        filter.Load(*bytes);
    }
    EXPECT_EQ(filter.Test(GetParam().vendor, GetParam().product), GetParam().filtered);
}

// A later vendor list replaces the earlier one: 1A2B is first excluded, then included, and passes.
// Product lists count only under an inclusive vendor list, so with 9999 excluded, product 3 of
// 1A2B passes although only 0001 is listed. The case names become test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Filters,
    testing::Values(
        FilterCase{"NoFilter", {}, 0x5E6F, 1, false},
        FilterCase{"IncludeOthers", {{0, nullptr, u"1A2B;3C4D"}}, 0x5E6F, 1, true},
        FilterCase{"IncludeListed", {{0, nullptr, u"1A2B;3C4D"}}, 0x3C4D, 1, false},
        FilterCase{"ExcludeListed", {{1, nullptr, u"5E6F"}}, 0x5E6F, 1, true},
        FilterCase{"ExcludeOthers", {{1, nullptr, u"5E6F"}}, 0x1A2B, 1, false},
        FilterCase{"LaterVendorListWins",
                   {{1, nullptr, u"1A2B"}, {0, nullptr, u"1A2B"}},
                   0x1A2B,
                   1,
                   false},
        FilterCase{"ProductIncluded",
                   {{0, nullptr, u"1A2B"}, {2, u"1A2B", u"0001;0002"}},
                   0x1A2B,
                   2,
                   false},
        FilterCase{
            "ProductNotIncluded", {{0, nullptr, u"1A2B"}, {2, u"1A2B", u"0001"}}, 0x1A2B, 3, true},
        FilterCase{
            "ProductExcluded", {{0, nullptr, u"1A2B"}, {3, u"1A2B", u"0003"}}, 0x1A2B, 3, true},
        FilterCase{"ProductFilterNeedsInclusiveVendors",
                   {{1, nullptr, u"9999"}, {2, u"1A2B", u"0001"}},
                   0x1A2B,
                   3,
                   false}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(Filters, RefuseBadIds)
{
    // 0 and FFFF are refused as ids although they are valid hex. One bad entry refuses the whole
    // list, as "12;zz" shows, and so does a list without entries.
    for (const char16_t* bad : {u"0", u"FFFF", u"12345", u";", u"12;zz"})
    {
        EXPECT_FALSE(MarshalFilter(bad, 0)) << std::u16string(bad).size();
    }
    VendorProductFilterArgument pair{u"FFFF", u"1"};
    EXPECT_FALSE(MarshalFilter(&pair, 2));
    pair = {nullptr, u"1"};
    EXPECT_FALSE(MarshalFilter(&pair, 3));
    EXPECT_FALSE(MarshalFilter(nullptr, 0));
}

TEST(EventRecords, HoldTheirFieldsAtFixedOffsets)
{
    // The offsets are part of the record's contract: 8 + 2048 = 2056, 2056 + 2048 = 4104, and 16
    // bytes for the root path lead to 4120. A field that is added, resized or moved breaks these
    // checks.
    EXPECT_EQ(offsetof(DeviceChangeEvent, InterfaceID), 8u);
    EXPECT_EQ(offsetof(DeviceChangeEvent, DeviceID), 2056u);
    EXPECT_EQ(offsetof(DeviceChangeEvent, VolumeRootPath), 4104u);
    EXPECT_EQ(offsetof(DeviceChangeEvent, SerialNumber), 4120u);
    const DeviceChangeEvent e = MakeEvent(7, 0, {}, u"RW512", u"E:\\", std::u16string(300, u's'));
    EXPECT_EQ(std::u16string(e.DeviceID), u"RW512");
    EXPECT_EQ(std::u16string(e.VolumeRootPath), u"E:\\");
    EXPECT_EQ(std::u16string(e.SerialNumber), u""); // too long for its field: none, not a cut one
    struct Case
    {
        const char16_t* guid;
        std::int32_t type;
    };
    // The class GUID is matched without regard to case, and an unknown one gives 0.
    for (const Case& c : {Case{u"{a5dcbf10-6530-11d2-901f-00c04fb951ed}", 1},
                          Case{u"{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}", 8},
                          Case{u"{00000000-0000-0000-0000-000000000001}", 0}})
    {
        EXPECT_EQ(InterfaceTypeOf(c.guid), c.type);
    }
}

struct DeliveredCodes
{
    std::vector<std::int32_t> codes;
    // The user pointer must be set before the first delivery, since it is cast and used here
    // without a null check.
    static std::int32_t Callback(void* user, std::int32_t message, const DeviceChangeEvent* e,
                                 std::int32_t)
    {
        EXPECT_EQ(message, PLUGWATCH_MESSAGE);
        static_cast<DeliveredCodes*>(user)->codes.push_back(e->EventCode);
        return 0;
    }
};

TEST(EventSinks, DeliverByTheFlagsAndTheEnabledState)
{
    std::vector<std::u16string> lines;
    // The observer refers to the local list, so it has to be taken off again before the test
    // returns.
    SetLogObserver([&](int, const std::u16string& line) { lines.push_back(line); });
    CDeviceChangeEventSink sink;
    DeliveredCodes delivered;
    sink.Deliver(MakeEvent(3), 0);
    EXPECT_EQ(lines.back(),
              u"Plugwatch.CDeviceChangeEventSink: callback *absent -> *not delivered");
    sink.SetCallback(&DeliveredCodes::Callback);
    sink.SetUserData(&delivered);
    sink.Deliver(MakeEvent(3), 0);
    // Being filtered outweighs being forced: the event is not delivered even with both flags set.
    sink.Deliver(MakeEvent(4), kDeliverFiltered | kDeliverForced);
    EXPECT_EQ(lines.back(), u"Plugwatch.CDeviceChangeEventSink: event *filtered -> *not delivered");
    sink.SetEnabled(false);
    sink.Deliver(MakeEvent(4), 0);
    EXPECT_EQ(lines.back(),
              u"Plugwatch.CDeviceChangeEventSink: callback *disabled -> *not delivered");
    // Force does overcome a disabled sink.
    sink.Deliver(MakeEvent(4), kDeliverForced);
    EXPECT_EQ(lines.back(),
              u"Plugwatch.CDeviceChangeEventSink: callback *disabled -> delivered *forcedly");
    // Code 4 was offered three times and arrives once, from the forced delivery.
    EXPECT_EQ(delivered.codes, (std::vector<std::int32_t>{3, 4}));
    SetLogObserver(nullptr);
}
} // namespace
} // namespace Plugwatch
