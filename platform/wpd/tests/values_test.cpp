/*
 * Checks the portable-device value layer, the object-id text forms, the format-code lookup and the
 * vendor-command transfer phases through their public calls. Values go out to a PROPVARIANT and
 * back, while ids are compared as literal text in one or both directions. The transfer test
 * replaces the device with two callbacks and drives one phase from start through reads to its end,
 * so its steps depend on their order.
 */
#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/values.h"
#include "platform/wpd/vendor_commands.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace wpd = platform::wpd;

namespace
{
class WpdValuesTest : public ::testing::Test
{
    corvana::testing::ScopedRoot m_root;
};

TEST_F(WpdValuesTest, EveryValueSurvivesTheRoundTripThroughPropVariant)
{
    // One entry for each of the 13 alternatives of Value, in the order the variant declares them,
    // so the index printed on a failure is also the position in this array. A new alternative
    // needs an entry here to be covered.
    const wpd::Value values[] = {
        wpd::Value{},
        wpd::Value{true},
        wpd::Value{std::int32_t{-5}},
        wpd::Value{std::uint32_t{7}},
        wpd::Value{std::uint64_t{1} << 40},
        wpd::Value{2.5},
        wpd::Value{wpd::DateValue{44000.5}},
        wpd::Value{wpd::ErrorValue{wpd::HR_BUSY}},
        wpd::Value{std::u16string(u"n\u00e4me")},
        wpd::Value{wpd::WPD_CONTENT_TYPE_AUDIO},
        wpd::Value{wpd::Strings{u"o1", u"", u"o3"}},
        wpd::Value{wpd::Bytes{1, 2, 3}},
        wpd::Value{wpd::Numbers{1, 2, 3}},
    };
    for (const wpd::Value& value : values)
    {
        // ToPropVariant overwrites the record without freeing what it held, so each pass has its
        // own record and clears it before the next.
        PROPVARIANT pv;
        ASSERT_TRUE(wpd::ToPropVariant(value, &pv));
        auto back = wpd::FromPropVariant(pv);
        ASSERT_TRUE(back);
        // The value read back is a copy that shares no memory with pv, so it stays valid after the
        // clear below.
        EXPECT_EQ(*back, value) << value.index();
        EXPECT_EQ(wpd::PropVariantClear(&pv), S_OK);
        EXPECT_EQ(pv.vt, PVT_EMPTY);
    }
}

TEST_F(WpdValuesTest, UnsignedReadsAcceptEitherWidthWhenTheValueFits)
{
    wpd::ValueSet set;
    set.Set(wpd::WPD_OBJECT_SIZE, std::uint32_t{12});
    set.Set(wpd::WPD_STORAGE_CAPACITY, std::uint64_t{1} << 33);
    // 12 is stored as 32 bits and widened on reading. 1 << 33 is 8589934592, above 0xFFFFFFFF, so
    // the narrow read gives nothing rather than a truncated number. A number is not turned into
    // text either.
    EXPECT_EQ(set.UInt64(wpd::WPD_OBJECT_SIZE), 12u);
    EXPECT_EQ(set.UInt32(wpd::WPD_STORAGE_CAPACITY), std::nullopt);
    EXPECT_EQ(set.String(wpd::WPD_OBJECT_SIZE), std::nullopt);
}

TEST_F(WpdValuesTest, ObjectIdsAndDerivedPersistentIdsParseBack)
{
    EXPECT_EQ(wpd::HandleObjectId(0x1A), u"o1A");
    EXPECT_EQ(wpd::StorageObjectId(0x10001), u"s10001");
    // Hex digits are written in upper case but read in either case. The leading letter is part of
    // the id: a storage id does not parse as a handle.
    EXPECT_EQ(wpd::ParseHandleObjectId(u"o1a"), 0x1Au);
    EXPECT_EQ(wpd::ParseHandleObjectId(u"s10001"), std::nullopt);
    EXPECT_EQ(wpd::ParseStorageObjectId(u"sZ"), std::nullopt);

    // The storage id becomes eight hex digits in braces, and each name follows after a backslash:
    // 0x10001 gives {00010001}.
    const std::u16string puid = wpd::DerivedPersistentId(0x10001, {u"Music", u"a b.mp3"});
    EXPECT_EQ(puid, u"{00010001}\\Music\\a b.mp3");
    auto path = wpd::ParseDerivedPersistentId(puid);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->storageId, 0x10001u);
    EXPECT_EQ(path->names, (std::vector<std::u16string>{u"Music", u"a b.mp3"}));
    // Two backslashes in a row would make an empty name, which is refused. So is a whole GUID in
    // braces, which keeps ids of that form apart from derived ones.
    EXPECT_FALSE(wpd::ParseDerivedPersistentId(u"{00010001}\\\\x"));
    EXPECT_FALSE(wpd::ParseDerivedPersistentId(u"{00000019-0001-0001-0000-000000000000}"));
}

TEST_F(WpdValuesTest, FormatCodesComeBackOutOfTheirGuids)
{
    EXPECT_EQ(wpd::MtpFormatCode(wpd::WPD_OBJECT_FORMAT_MP3), 0x3009);
    // Zero means that the GUID carries no format code.
    EXPECT_EQ(wpd::MtpFormatCode(wpd::WPD_CONTENT_TYPE_AUDIO), 0);
}

// Starts a command the way the vendor-command layer reads it: the key's fmtid is the category and
// its pid the command id. Callers add the parameters of the particular command.
wpd::ValueSet Command(const PROPERTYKEY& command)
{
    wpd::ValueSet set;
    set.Set(wpd::WPD_PROPERTY_COMMON_COMMAND_CATEGORY, command.fmtid);
    set.Set(wpd::WPD_PROPERTY_COMMON_COMMAND_ID, command.pid);
    return set;
}

TEST_F(WpdValuesTest, VendorCommandsHandOutAPartialReadPieceByPieceAndEndThePhase)
{
    // The first callback stands in for a partial read and returns exactly count bytes; the second
    // answers a sample request with a device error. The last argument comes back below as the
    // optimal buffer size.
    wpd::VendorCommands commands(
        [](std::uint32_t handle, std::uint64_t offset, std::uint64_t count, wpd::Bytes& data)
        {
            data.assign(static_cast<std::size_t>(count),
                        static_cast<std::uint8_t>(handle + offset));
            return S_OK;
        },
        [](std::uint32_t, wpd::Bytes&) { return wpd::MtpResponse(0xA801); }, 512);
    wpd::ValueSet start = Command(wpd::WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ);
    start.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_CODE, std::uint32_t{0x101B});
    start.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS, wpd::Numbers{3, 4, 10});
    wpd::ValueSet results;
    ASSERT_EQ(commands.Send(start, results), S_OK);
    EXPECT_EQ(results.Error(wpd::WPD_PROPERTY_COMMON_HRESULT), S_OK);
    EXPECT_EQ(results.UInt32(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE), 10u);
    EXPECT_EQ(results.UInt32(wpd::WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE), 512u);
    // Copied out because results is passed to every later Send. The context ties the reads and the
    // end command to the phase just opened.
    const std::u16string context = *results.String(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);

    // Ten bytes asked for six at a time come as 6, then the remaining 4, then an empty list.
    // Reading past the end is a success with no data, not an error.
    for (std::size_t expected : {6u, 4u, 0u})
    {
        wpd::ValueSet read = Command(wpd::WPD_COMMAND_MTP_EXT_READ_DATA);
        read.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context);
        read.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, std::uint64_t{6});
        ASSERT_EQ(commands.Send(read, results), S_OK);
        EXPECT_EQ(results.ByteList(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_DATA)->size(), expected);
    }
    wpd::ValueSet end = Command(wpd::WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER);
    end.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context);
    ASSERT_EQ(commands.Send(end, results), S_OK);
    EXPECT_EQ(results.Error(wpd::WPD_PROPERTY_COMMON_HRESULT), S_OK);
    // Reading everything is not what this checks alone: the count is taken after the explicit end
    // command.
    EXPECT_EQ(commands.OpenPhases(), 0u);

    wpd::ValueSet sample = Command(wpd::WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ);
    sample.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_CODE, std::uint32_t{0x9803});
    sample.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS, wpd::Numbers{3, 0xDC86});
    ASSERT_EQ(commands.Send(sample, results), S_OK);
    // Send itself succeeds although the callback failed; the device's error travels in the result
    // set. Callers must therefore look at both.
    EXPECT_EQ(results.Error(wpd::WPD_PROPERTY_COMMON_HRESULT), wpd::MtpResponse(0xA801));
}
} // namespace
