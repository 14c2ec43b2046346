// What the phone sends is read with care: the datasets of its answers and
// the persistent ids made of them.

#include "platform/wpd/object_ids.h"
#include "platform/wpd/ptp.h"

#include <gtest/gtest.h>

namespace wpd = platform::wpd;
namespace ptp = platform::wpd::ptp;

namespace
{
// Writes three elements, reads them back and then damages the list in several ways. The elements
// cover a fixed-size value, a string and an array, since the reader must work out each value's
// length from its type to find the next element.
TEST(Ptp, APropertyListIsReadWholeOrNotAtAll)
{
    ptp::Uint128 id{};
    id[0] = 0x2A;
    const std::vector<ptp::PropertyElement> elements = {
        {7, ptp::kPropPersistentUniqueId, ptp::kTypeUint128, ptp::Writer().U128(id).Take()},
        {7, ptp::kPropObjectFileName, ptp::kTypeString, ptp::Writer().String(u"a.mp3").Take()},
        {8, 0xDC8B, ptp::kTypeArray | ptp::kTypeUint16, ptp::Writer().U16Array({1, 2, 3}).Take()},
    };
    const wpd::Bytes list = ptp::WritePropertyList(elements);
    const auto read = ptp::ReadPropertyList(list);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        EXPECT_EQ((*read)[i].handle, elements[i].handle);
        EXPECT_EQ((*read)[i].property, elements[i].property);
        EXPECT_EQ((*read)[i].value, elements[i].value);
    }
    // Cut anywhere, or claiming more elements or values than it holds, a
    // list is refused.
    for (std::size_t size = 0; size < list.size(); ++size)
    {
        EXPECT_FALSE(ptp::ReadPropertyList(wpd::Bytes(list.begin(), list.begin() + size))) << size;
    }
    wpd::Bytes boastful = list;
    // The count is stored lowest byte first, so index 3 is its highest byte and 3 becomes a huge
    // number that the data cannot back.
    boastful[3] = 0x7F; // 0x7F000003 elements
    EXPECT_FALSE(ptp::ReadPropertyList(boastful));
    // The value is only an array count of 0xFFFFFFFF with no entries behind it; a reader must
    // check it against the bytes left.
    const wpd::Bytes longArray = ptp::WritePropertyList(
        {{8, 0xDC8B, ptp::kTypeArray | ptp::kTypeUint16, ptp::Writer().U32(0xFFFFFFFF).Take()}});
    EXPECT_FALSE(ptp::ReadPropertyList(longArray));
    // A type the reader does not know has no known length, so the rest of the list cannot be
    // located.
    const wpd::Bytes unknownType =
        ptp::WritePropertyList({{8, 0xDC8B, 0x0077, ptp::Writer().U32(1).Take()}});
    EXPECT_FALSE(ptp::ReadPropertyList(unknownType));
}

TEST(Ptp, ContainersCarryTheirHeaderAndParameters)
{
    const wpd::Bytes command = ptp::Block(ptp::kCommandBlock, ptp::kGetObjectPropValue, 0x80000001,
                                          {7, ptp::kPropPersistentUniqueId});
    const auto header = ptp::ReadHeader(command.data(), command.size());
    ASSERT_TRUE(header);
    // 12 bytes of header and two parameters of 4 bytes each make 20.
    EXPECT_EQ(header->length, 20u);
    EXPECT_EQ(header->type, ptp::kCommandBlock);
    EXPECT_EQ(header->code, ptp::kGetObjectPropValue);
    EXPECT_EQ(header->transaction, 0x80000001u);
    EXPECT_EQ(ptp::ParametersOf(command),
              (std::vector<std::uint32_t>{7, ptp::kPropPersistentUniqueId}));
    // One byte short of a whole header.
    EXPECT_FALSE(ptp::ReadHeader(command.data(), 11));
    // All 12 bytes are there, but the length field says 4.
    const wpd::Bytes tooShort = {4, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0};
    EXPECT_FALSE(ptp::ReadHeader(tooShort.data(), tooShort.size())) << "a length below a header's";
}

// The phone's own ids are written as Windows shows them and read back; a
// derived id is not taken for one.
TEST(Ptp, OwnPersistentIdsAreTheirBytesAsAGuid)
{
    std::array<std::uint8_t, 16> id{};
    id[0] = 0x2A;
    EXPECT_EQ(wpd::OwnPersistentId(id), u"{0000002A-0000-0000-0000-000000000000}");
    for (std::size_t i = 0; i < id.size(); ++i)
    {
        // Distinct bytes F0 to FF show the order: the first three groups are little-endian
        // integers, so F0 F1 F2 F3 reads F3F2F1F0, while the last eight bytes keep their order.
        id[i] = static_cast<std::uint8_t>(0xF0 + i);
    }
    const std::u16string text = wpd::OwnPersistentId(id);
    EXPECT_EQ(text, u"{F3F2F1F0-F5F4-F7F6-F8F9-FAFBFCFDFEFF}");
    EXPECT_EQ(wpd::ParseOwnPersistentId(text), id);
    // Both start with a brace like an own id, so the parser has to check the whole form.
    EXPECT_FALSE(wpd::ParseOwnPersistentId(u"{00010001}\\Music\\a.mp3"));
    EXPECT_FALSE(wpd::ParseOwnPersistentId(u"{00010001}"));
}
} // namespace
