#include "lib/device/portable/MtpSeekDataStream.h"
#include "lib/device/portable/tests/portawrap_fixture.h"
#include "platform/wpd/object_ids.h"

#include <vector>

namespace
{
// cat.jpg holds 20,000 bytes of a known pattern; the phone reads in blocks of 4,096.
std::uint8_t PatternAt(std::uint64_t i, std::uint32_t seed)
{
    return static_cast<std::uint8_t>((i * 31 + seed * 7 + 3) & 0xFF);
}

class StreamTest : public PortawrapTest
{
protected:
    // The fixture's data pattern is seeded with the object's handle.
    std::uint32_t Seed()
    {
        return *platform::wpd::ParseHandleObjectId(
            *Phones().ObjectId("phone/Phone/Pictures/cat.jpg"));
    }
};

TEST_F(StreamTest, ASeekableStreamReadsBlocksOnceAndSeeksWithinTheObject)
{
    void* stream = nullptr;
    std::uint32_t optimal = 0;
    ASSERT_EQ(
        NWPD_StreamCreate(m_handle, Puid("Phone/Pictures/cat.jpg").c_str(), &stream, &optimal), 0);
    EXPECT_EQ(optimal, 4096u);
    EXPECT_EQ(NWPD_IsBusy(m_handle), 0); // this thread holds it: the resource is recursive

    Phones().ResetCounters("phone");
    std::vector<std::uint8_t> data(10);
    std::uint64_t position = 0;
    ASSERT_EQ(NWPD_Seek(m_handle, stream, 4090, 0, 0, &position), 0);
    std::uint32_t read = 0;
    ASSERT_EQ(NWPD_Read(m_handle, stream, 0, data.data(), 10, &read), 0);
    ASSERT_EQ(read, 10u);
    for (std::uint64_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(data[i], PatternAt(4090 + i, Seed()));
    }
    const auto commands = Phones().Commands("phone");
    EXPECT_EQ(commands, 3u); // the two blocks in one partial read: start, read, end
    NWPD_Seek(m_handle, stream, 4090, 0, 0, nullptr);
    ASSERT_EQ(NWPD_Read(m_handle, stream, 0, data.data(), 10, &read), 0);
    EXPECT_EQ(Phones().Commands("phone"), commands); // served from the cache
    EXPECT_EQ(Phones().OpenVendorPhases("phone"), 0u);

    ASSERT_EQ(NWPD_Seek(m_handle, stream, 0, 0, 2, &position), 0);
    EXPECT_EQ(position, 20000u);
    ASSERT_EQ(NWPD_Read(m_handle, stream, 0, data.data(), 10, &read), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_NE(NWPD_Seek(m_handle, stream, 20001, 0, 0, &position), 0);
    ASSERT_EQ(NWPD_StreamDestory(m_handle, stream), 0);
}

TEST_F(StreamTest, ALongSequentialReadKeepsOnlyAFewBlocks)
{
    auto backend = platform::wpd::Backend();
    backend->RefreshDeviceList();
    auto device = backend->CreateDevice();
    ASSERT_EQ(device->Open(Phones().DeviceId("phone"), platform::wpd::ValueSet()), S_OK);
    Portawrap::CMtpSeekDataStream stream(
        *device, *Phones().ObjectId("phone/Phone/Pictures/cat.jpg"), 20000, 1000);
    std::vector<std::uint8_t> data(20000);
    ULONG total = 0;
    while (total < data.size())
    {
        ULONG read = 0;
        ASSERT_EQ(stream.Read(data.data() + total, 700, &read), S_OK);
        total += read;
        EXPECT_LE(stream.CachedBlocks(), Portawrap::CMtpSeekDataStream::kMaxBlocks);
    }
    for (std::uint64_t i = 0; i < data.size(); i += 997)
    {
        EXPECT_EQ(data[i], PatternAt(i, Seed()));
    }
    ULONG read = 1;
    EXPECT_EQ(stream.Read(data.data(), 10, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
}

TEST_F(StreamTest, MusicIsNotOpenedAsAStream)
{
    void* stream = nullptr;
    EXPECT_EQ(
        NWPD_StreamCreate(m_handle, Puid("Phone/Music/Artist/one.mp3").c_str(), &stream, nullptr),
        0x700C);
}
} // namespace
