/*
 * Checks how object data is read through streams, and how thumbnails travel between PC files and
 * the phone. The simulated phone fills its objects with bytes computed from position and object
 * handle, so the expected content is computed here as well. An open stream holds the device for
 * its thread until it is destroyed, which is why a second thread is used to ask whether the device
 * is busy. The phone's counters of commands and open phases show what was really sent and whether
 * each started transfer was ended.
 */
#include "lib/device/portable/MtpSeekDataStream.h"
#include "lib/device/portable/tests/portawrap_fixture.h"
#include "platform/wpd/object_ids.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

namespace
{
// cat.jpg holds 20,000 bytes of a known pattern; the phone reads in blocks of 4,096.
std::uint8_t PatternAt(std::uint64_t i, std::uint32_t seed)
{
    // Has to agree with the phone's formula byte for byte. For i = 10 and seed = 2 the sum is 310
    // + 14 + 3 = 327, and its low eight bits are 71.
    return static_cast<std::uint8_t>((i * 31 + seed * 7 + 3) & 0xFF);
}

class StreamTest : public PortawrapTest
{
protected:
    // The fixture's data pattern is seeded with the object's handle (its
    // thumbnail with the handle + 1, its sample with the handle + 2).
    std::uint32_t Seed(const std::string& path = "Phone/Pictures/cat.jpg")
    {
        // Both lookups are dereferenced unchecked, so the path must name an object the phone has.
        return *platform::wpd::ParseHandleObjectId(*Phones().ObjectId("phone/" + path));
    }

    static std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed)
    {
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            data[i] = PatternAt(i, seed);
        }
        return data;
    }

    // Everything a stream of that mode gives, or nullopt with the failure.
    std::optional<std::vector<std::uint8_t>>
    ReadAll(const std::u16string& reference, std::int32_t mode, DeviceResult* failure = nullptr)
    {
        void* stream = nullptr;
        const DeviceResult opened =
            NWPD_StreamCreateEx(m_handle, reference.c_str(), &stream, nullptr, mode);
        // The result is handed out on success too, so a caller can compare it with 0 as with an
        // error code.
        if (failure)
        {
            *failure = opened;
        }
        if (opened != 0)
        {
            return std::nullopt;
        }
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> chunk(1000);
        std::uint32_t read = 0;
        // A read may give less than the 1000 bytes asked for, so only the bytes reported are kept.
        // Zero bytes mark the end: 20,000 bytes take at least twenty reads and then an empty one.
        // An error also ends the loop and shows as short data.
        while (NWPD_Read(m_handle, stream, 256, chunk.data(), 1000, &read) == 0 && read > 0)
        {
            data.insert(data.end(), chunk.begin(), chunk.begin() + read);
        }
        // Destroying the stream also lets the device go, so it has to happen before a caller asks
        // BusyElsewhere.
        EXPECT_EQ(NWPD_StreamDestory(m_handle, stream), 0);
        return data;
    }

    // What another thread sees of the device's transfer resource.
    DeviceResult BusyElsewhere()
    {
        // The device's resource is recursive and would look free to the thread that holds it.
        // std::launch::async guarantees another thread, and get() waits for its answer.
        return std::async(std::launch::async, [this] { return NWPD_IsBusy(m_handle); }).get();
    }

    static std::vector<std::uint8_t> ReadPc(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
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

    // Reset after the stream is open, so that the commands of opening it are not counted.
    Phones().ResetCounters("phone");
    std::vector<std::uint8_t> data(10);
    std::uint64_t position = 0;
    // Ten bytes from 4090 cross the block border at 4096: six come from the first block and four
    // from the second.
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
    EXPECT_EQ(NWPD_Seek(m_handle, stream, 4090, 0, 0, nullptr), 0);
    ASSERT_EQ(NWPD_Read(m_handle, stream, 0, data.data(), 10, &read), 0);
    EXPECT_EQ(Phones().Commands("phone"), commands); // served from the cache
    EXPECT_EQ(Phones().OpenVendorPhases("phone"), 0u);

    // Origin 2 counts from the end. Position 20000, just behind the last byte, is allowed and
    // reads zero bytes with success; 20001 is refused.
    ASSERT_EQ(NWPD_Seek(m_handle, stream, 0, 0, 2, &position), 0);
    EXPECT_EQ(position, 20000u);
    ASSERT_EQ(NWPD_Read(m_handle, stream, 0, data.data(), 10, &read), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_NE(NWPD_Seek(m_handle, stream, 20001, 0, 0, &position), 0);
    ASSERT_EQ(NWPD_StreamDestory(m_handle, stream), 0);
}

TEST_F(StreamTest, ALongSequentialReadKeepsOnlyAFewBlocks)
{
    // Works on the stream class directly instead of through the NWPD calls, because the number of
    // cached blocks can be seen only there.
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
        // After 28 full reads of 700 bytes, 400 are left, so the last request is larger than the
        // rest and must stop at the object's end.
        ASSERT_EQ(stream.Read(data.data() + total, 700, &read), S_OK);
        total += read;
        // Checked after each read, since a cache that grew in between and shrank later would pass
        // a single check at the end.
        EXPECT_LE(stream.CachedBlocks(), Portawrap::CMtpSeekDataStream::kMaxBlocks);
    }
    for (std::uint64_t i = 0; i < data.size(); i += 997)
    {
        EXPECT_EQ(data[i], PatternAt(i, Seed()));
    }
    // Starts at 1 so that the 0 below must have been written by the stream. At the end it answers
    // S_FALSE, not S_OK with no data.
    ULONG read = 1;
    EXPECT_EQ(stream.Read(data.data(), 10, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
}

TEST_F(StreamTest, MusicIsNotOpenedAsAStream)
{
    void* stream = nullptr;
    // The code is the one an invalid mode gets in the next test.
    EXPECT_EQ(
        NWPD_StreamCreate(m_handle, Puid("Phone/Music/Artist/one.mp3").c_str(), &stream, nullptr),
        0x700C);
}

TEST_F(StreamTest, EachModeOpensTheDataThumbnailOrAlbumArtItNames)
{
    const std::u16string cat = Puid("Phone/Pictures/cat.jpg");
    const std::u16string song = Puid("Phone/Music/Artist/one.mp3");
    const std::u16string album = Puid("Phone/Albums/First Album.alb");
    // The art is the album object's thumbnail, hence the handle + 1. Mode 4 finds it by the
    // album's id, mode 5 by the album's name and mode 6 by a song on the album, and all three must
    // give these same bytes.
    const auto albumArt = Pattern(128, Seed("Phone/Albums/First Album.alb") + 1);
    struct Case
    {
        std::u16string reference;
        std::int32_t mode;
        DeviceResult result;
        std::vector<std::uint8_t> data;
    };
    // Modes 1 to 6 exist; 0 and 7 are refused with 0x700C. Missing album art gives 0x7004, an
    // unknown object 0x7019.
    const Case cases[] = {
        {cat, 1, 0, Pattern(20000, Seed())},
        {cat, 2, 0, Pattern(600, Seed() + 1)},
        {cat, 3, 0, Pattern(20000, Seed())},
        // A picture without thumbnail resource: its MTP representative sample.
        {Puid("Phone/Pictures/dog.jpg"), 2, 0, Pattern(300, Seed("Phone/Pictures/dog.jpg") + 2)},
        {album, 4, 0, albumArt},
        {u"First Album", 5, 0, albumArt},
        {song, 6, 0, albumArt},
        {u"No Such Album", 5, 0x7004, {}},
        {Puid("Phone/Music/readme.txt"), 6, 0x7004, {}},
        {u"{unknown}", 1, 0x7019, {}},
        {cat, 7, 0x700C, {}},
        {cat, 0, 0x700C, {}},
    };
    for (const Case& c : cases)
    {
        DeviceResult failure = 0;
        const auto data = ReadAll(c.reference, c.mode, &failure);
        EXPECT_EQ(failure, c.result) << c.mode;
        if (c.result == 0)
        {
            ASSERT_TRUE(data);
            EXPECT_EQ(*data, c.data) << c.mode;
        }
        // A failed opening must let the device go as well, so this is checked for the error cases
        // too.
        EXPECT_EQ(BusyElsewhere(), 0) << c.mode;
    }
    EXPECT_EQ(Phones().OpenVendorPhases("phone"), 0u);
}

TEST_F(StreamTest, AStreamHoldsTheDeviceUntilItIsDestroyed)
{
    void* stream = nullptr;
    ASSERT_EQ(
        NWPD_StreamCreateEx(m_handle, Puid("Phone/Pictures/dog.jpg").c_str(), &stream, nullptr, 2),
        0);
    EXPECT_EQ(BusyElsewhere(), 0x7017);
    // The sample's stream reads forward only.
    EXPECT_EQ(NWPD_Seek(m_handle, stream, 0, 0, 0, nullptr), 0x7004);
    // The phase in which the phone sends the sample stays open as long as the stream does, and the
    // failed seek does not end it. Destroying the stream must.
    EXPECT_EQ(Phones().OpenVendorPhases("phone"), 1u);
    ASSERT_EQ(NWPD_StreamDestory(m_handle, stream), 0);
    EXPECT_EQ(Phones().OpenVendorPhases("phone"), 0u);
    EXPECT_EQ(BusyElsewhere(), 0);

    // An empty object has no blocks to read, and the device is let go.
    ASSERT_TRUE(Phones().AddFile("phone/Card/DCIM/empty.jpg", ""));
    EXPECT_EQ(NWPD_StreamCreate(m_handle, Puid("Card/DCIM/empty.jpg").c_str(), &stream, nullptr),
              0x7011);
    EXPECT_EQ(BusyElsewhere(), 0);
}

TEST_F(StreamTest, ThumbnailsAreCopiedBetweenPcFilesAndTheObject)
{
    std::filesystem::create_directories(PcFolder());
    const std::u16string dog = Puid("Phone/Pictures/dog.jpg");
    const std::string got = PcFolder() + "/dog-thumb.jpg";
    ASSERT_EQ(NWPD_GetThumbnail(m_handle, dog.c_str(), Wide(got).c_str()), 0);
    EXPECT_EQ(ReadPc(got), Pattern(300, Seed("Phone/Pictures/dog.jpg") + 2));

    // 100,000 bytes: more than one copy buffer.
    const auto picture = Pattern(100000, 9);
    const std::string source = PcFolder() + "/new-thumb.jpg";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()),
               static_cast<std::streamsize>(picture.size()));
    ASSERT_EQ(NWPD_SetThumbnail(m_handle, Wide(source).c_str(), dog.c_str()), 0);
    ASSERT_EQ(NWPD_GetThumbnail(m_handle, dog.c_str(), Wide(got).c_str()), 0);
    // A thumbnail that has been set takes the place of the sample that was read before.
    EXPECT_EQ(ReadPc(got), picture);
    EXPECT_EQ(BusyElsewhere(), 0);

    // A missing target folder is not created. The two directions have codes of their own: 0x701D
    // for a PC file that cannot be written, 0x701C for one that cannot be opened.
    EXPECT_EQ(NWPD_GetThumbnail(m_handle, dog.c_str(), Wide(PcFolder() + "/none/t.jpg").c_str()),
              0x701D);
    EXPECT_EQ(NWPD_SetThumbnail(m_handle, Wide(PcFolder() + "/none.jpg").c_str(), dog.c_str()),
              0x701C);
    // A thumbnail that cannot be read leaves the PC file as it was.
    EXPECT_NE(
        NWPD_GetThumbnail(m_handle, Puid("Phone/Music/readme.txt").c_str(), Wide(got).c_str()), 0);
    EXPECT_EQ(ReadPc(got), picture);
    // Only dog-thumb.jpg and new-thumb.jpg may be here; a temporary file left by a failed call
    // would be a third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PcFolder()),
                            std::filesystem::directory_iterator()),
              2);
}
} // namespace
