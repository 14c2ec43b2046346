// The phone copy item's sizes, names, the disk its source lies on and the
// properties it hands to a portable device, on its own objects.

#include "lib/common/PathHelpers.h"
#include "lib/transfer/FerrymixInfo.h"
#include "lib/transfer/PC2PhoneItem.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace
{
// The longer side of the source becomes the width, so a portrait photo comes out landscape:
// 3000x4000 gives 640x480, as 4000x3000 does. A photo already inside the limits is turned but not
// enlarged, and with a long limit of 0, 200x300 still gives 300x200.
TEST(PhoneItemSizes, PhotosAreFittedLandscape)
{
    struct Case
    {
        std::int32_t w, h, longLimit, shortLimit, outW, outH;
    };
    for (const Case& c :
         {Case{4000, 3000, 640, 480, 640, 480}, Case{3000, 4000, 640, 480, 640, 480},
          Case{300, 200, 640, 480, 300, 200}, Case{200, 300, 0, 480, 300, 200}})
    {
        std::int32_t w = 0, h = 0;
        CPC2PhoneItem::FitPhotoSize(c.w, c.h, c.longLimit, c.shortLimit, w, h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

// Width and height are passed in as the source size and come back fitted to 320x240. 1920x1080 is
// limited by the width: 1080 * 320 / 1920 = 180. 720x576 is limited by the height, and its width
// comes out as 304, not the exact 300. A size with a zero side is left as it was.
TEST(PhoneItemSizes, VideosKeepTheirRatioInTheBox)
{
    struct Case
    {
        std::int32_t w, h;
        double aspect;
        std::int32_t outW, outH;
    };
    for (const Case& c : {Case{720, 576, 0, 304, 240}, Case{1920, 1080, 0, 320, 180},
                          Case{640, 480, 4.0 / 3, 320, 240}, Case{0, 480, 0, 0, 480}})
    {
        std::int32_t w = c.w, h = c.h;
        CPC2PhoneItem::FitVideoSize(320, 240, c.aspect, w, h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

// The extension is rewritten in place and the return value is its code. Known ones are lowercased,
// some replaced by another format (.flac becomes .mp3), and an unknown one stays as it is with
// code 0.
TEST(TransferNames, ExtensionsCodesAndRatios)
{
    struct Case
    {
        std::int32_t kind;
        const char16_t* in;
        const char16_t* out;
        std::int32_t code;
    };
    for (const Case& c :
         {Case{3, u".avi", u".mp4", 1}, Case{3, u".3GP", u".3gp", 6}, Case{2, u".WAV", u".wav", 13},
          Case{2, u".flac", u".mp3", 2}, Case{1, u".png", u".png", 14},
          Case{1, u".gif", u".jpg", 9}, Case{4, u".xyz", u".xyz", 0}})
    {
        // The copy below brings no terminator; the zeros set here end the text.
        WCHAR extension[32] = {};
        std::copy_n(c.in, std::u16string_view(c.in).size(), extension);
        EXPECT_EQ(NormalizeExtension(c.kind, extension), c.code);
        EXPECT_EQ(std::u16string(extension), c.out);
    }
    // Errors 8 and 14 share the code 0x329A; the other six each have their own.
    for (auto [error, code] : {std::pair{5u, 0x329D},
                               {8u, 0x329A},
                               {14u, 0x329A},
                               {32u, 0x329B},
                               {33u, 0x329C},
                               {112u, 0x3299},
                               {206u, 0x329E},
                               {2u, 0x3295}})
    {
        EXPECT_EQ(MapMoveError(error), code) << error;
    }
    std::int32_t a = 1920, b = 1080;
    // Both terms are divided by their greatest common divisor, here 120.
    ReduceRatio(a, b);
    EXPECT_EQ(a, 16);
    EXPECT_EQ(b, 9);
    a = 0;
    b = 7;
    // The divisor of 0 and 7 is 7, which would turn b into 1; a zero term must leave b alone.
    ReduceRatio(a, b);
    EXPECT_EQ(b, 7);
    GUID format{};
    EXPECT_FALSE(MimeToObjectFormat(u"", format));
    // The type is matched whatever its letter case. A failed lookup ends the test here, before the
    // format is read.
    ASSERT_TRUE(MimeToObjectFormat(u"Audio/MPEG", format));
    EXPECT_EQ(format.Data1, 0x3009u);
    ASSERT_TRUE(MimeToObjectFormat(u"text/plain", format));
    EXPECT_EQ(format.Data1, 0x3000u);
}

// Strings and class ids are the values held through a pointer to task memory, which the receiver
// of the properties must free. The type tags are not reset, so call this once per filled array.
void Clear(DevicePropertyEntry* entries, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        PROPVARIANT& v = entries[i].value;
        if (v.vt == PVT_LPWSTR)
        {
            platform::com::CoTaskMemFree(v.pwszVal);
        }
        else if (v.vt == PVT_CLSID)
        {
            platform::com::CoTaskMemFree(v.puuid);
        }
    }
}

// Each source's disk answer is its own path's, whichever folder or file
// system was asked before it, and the same when asked again.
TEST(PhoneItemSources, FixedDiskAnswerFollowsEachFilesFolder)
{
    corvana::testing::ScopedRoot root;
    CFerrymixInfo info(nullptr, nullptr, 0, nullptr);
    const std::filesystem::path disk = root.Root() / "Music";
    std::filesystem::create_directories(disk);
    std::ofstream(disk / "Song.mp3") << "x";
    const std::u16string song = platform::fs::WideFromPath(disk / "Song.mp3");
    // Gone.mp3 is missing from a folder that exists; for Such.mp3 below, the folder is missing
    // too.
    const std::u16string missing = platform::fs::WideFromPath(disk / "Gone.mp3");
    const std::u16string elsewhere = platform::fs::WideFromPath(root.Root() / "No" / "Such.mp3");
    // Disk and kernel paths alternate, so an answer remembered from the previous folder would show
    // up as a mismatch. The song and the status file come round a second time.
    for (const std::u16string& path :
         {song, std::u16string(u"/proc/self/status"), missing, std::u16string(u"/proc/self/limits"),
          elsewhere, song, std::u16string(u"/proc/self/status")})
    {
        // The free function gives the expected answer, so the loop holds whatever kind of disk the
        // test root lies on.
        EXPECT_EQ(info.IsFixedDrive(path.c_str()), ::IsFixedDrive(path.c_str()) != FALSE)
            << platform::fs::PathFromWide(path);
    }
    EXPECT_FALSE(info.IsFixedDrive(u"/proc/self/status")) << "a kernel file system";
}

// The portable-device library asks for the count, then for the properties;
// a receiver whose array is too small only learns the count.
TEST(PhoneItemProperties, WrittenOnlyIntoAReceiverOfTheRightSize)
{
    corvana::testing::ScopedRoot root;
    CFerrymixInfo info(nullptr, nullptr, 0, nullptr);
    TransferItemDesc desc{};
    desc.lDirection = 1;
    desc.llSourceSize = 10;
    const std::u16string source = u"/none/Song.mp3";
    std::copy(source.begin(), source.end(), desc.wszSrcFullPath);
    CPC2PhoneItem item(1, &info, desc, 5, 1);
    EXPECT_FALSE(item.Init()); // no metadata service here

    std::int32_t count = 0;
    // The first argument carries the receiving array and the second a pointer to the count, both
    // as integers. A null array asks for the count alone.
    EXPECT_FALSE(item.OnDeviceEvent(0x7106, 0, reinterpret_cast<std::int64_t>(&count)));
    EXPECT_EQ(count, DEVICE_PROPERTY_COUNT);

    DevicePropertyEntry small[5] = {};
    // The count goes in as the room in the array and comes back as the room needed.
    count = 5;
    item.OnDeviceEvent(0x7106, reinterpret_cast<std::int64_t>(small),
                       reinterpret_cast<std::int64_t>(&count));
    EXPECT_EQ(count, DEVICE_PROPERTY_COUNT);
    for (const DevicePropertyEntry& entry : small)
    {
        EXPECT_EQ(entry.value.vt, PVT_EMPTY);
    }

    DevicePropertyEntry full[DEVICE_PROPERTY_COUNT] = {};
    count = DEVICE_PROPERTY_COUNT;
    item.OnDeviceEvent(0x7106, reinterpret_cast<std::int64_t>(full),
                       reinterpret_cast<std::int64_t>(&count));
    EXPECT_EQ(full[0].value.vt, PVT_LPWSTR); // the object name is always written
    // Written although Init failed above.
    EXPECT_EQ(full[4].value.vt, PVT_UI8);
    Clear(full, DEVICE_PROPERTY_COUNT);
}

TEST(PhoneItemProperties, EntriesFollowTheRecords)
{
    // FillProperties is static, so records filled by hand reach it without an item or a metadata
    // service.
    MetadataRecord metadata{};
    std::u16string title = u"Title";
    std::copy(title.begin(), title.end(), metadata.title);
    metadata.durationPrecise = 61.6;
    metadata.trackNumber = 3;
    metadata.isDRM = 1;
    auto streams = std::make_unique<StreamInfoRecord>();
    streams->general.version = MEDIA_RECORD_VERSION;
    std::u16string mime = u"audio/mpeg";
    std::copy(mime.begin(), mime.end(), streams->general.mimeType);
    streams->general.totalBitRate = 128000;
    streams->audio[0].version = MEDIA_RECORD_VERSION;
    streams->audio[0].numberOfChannels = 2;
    streams->audio[0].sampleRate = 44100;

    DevicePropertyEntry entries[DEVICE_PROPERTY_COUNT] = {};
    CPC2PhoneItem::FillProperties(entries, metadata, streams.get(), 2, u"Other.mp3");
    // The title in the metadata wins over the file name passed as the last argument.
    EXPECT_EQ(std::u16string(entries[0].value.pwszVal), u"Title");
    EXPECT_EQ(entries[1].value.vt, PVT_EMPTY); // no artist
    // 61.6 seconds become 62 whole seconds, given as 62000 milliseconds.
    EXPECT_EQ(entries[4].value.uhVal, 62000u);
    EXPECT_EQ(entries[6].value.ulVal, 3u);
    // A true VARIANT_BOOL is -1, not 1.
    EXPECT_EQ(entries[7].value.boolVal, -1);
    // The same format that the MIME lookup gives for audio/mpeg.
    EXPECT_EQ(entries[10].value.puuid->Data1, 0x3009u);
    EXPECT_EQ(entries[12].value.vt, PVT_EMPTY); // no picture or video stream
    EXPECT_EQ(entries[18].value.ulVal, 44100u);
    EXPECT_EQ(entries[19].value.ulVal, 128000u);
    Clear(entries, DEVICE_PROPERTY_COUNT);
}
} // namespace

#include "lib/transfer/RenderItems.h"
#include "platform/fs/paths.h"

#include <filesystem>
#include <fstream>

namespace
{
namespace stdfs = std::filesystem;

// Builds small file trees below a scoped root. The test framework makes a new fixture object for
// each test, so no files carry over between them.
class MoveRenderedFileTest : public ::testing::Test
{
protected:
    stdfs::path Put(const std::string& name, const std::string& text)
    {
        const stdfs::path path = m_root.Root() / name;
        stdfs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string Read(const stdfs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::u16string W(const stdfs::path& path) { return platform::fs::WideFromPath(path); }
    // Counts the .nbak files directly in the folder, which must exist, as the iterator throws
    // otherwise.
    std::size_t Backups(const stdfs::path& folder)
    {
        std::size_t count = 0;
        for (const auto& entry : stdfs::directory_iterator(folder))
        {
            count += entry.path().extension() == ".nbak" ? 1 : 0;
        }
        return count;
    }

    corvana::testing::ScopedRoot m_root;
};

TEST_F(MoveRenderedFileTest, ReplacesTheTargetAndDropsTheBackup)
{
    const stdfs::path rendered = Put("work/~1_2.tmp", "new");
    const stdfs::path target = Put("out/clip.mp3", "old");
    std::u16string message;
    // Target and original are the same path here, so the old file has to make way for the new one.
    // 0 means success.
    EXPECT_EQ(MoveRenderedFile(W(rendered), W(target), W(target), &message), 0u);
    EXPECT_EQ(Read(target), "new");
    EXPECT_FALSE(stdfs::exists(rendered));
    EXPECT_EQ(Backups(target.parent_path()), 0u);
}

TEST_F(MoveRenderedFileTest, NothingRenderedIsAFailureAndKeepsTheTarget)
{
    const stdfs::path target = Put("out/clip.mp3", "old");
    std::u16string message;
    // Neither the rendered file nor its folder exists. The call must return an error and a
    // message, with the old target intact and no backup left behind.
    EXPECT_NE(
        MoveRenderedFile(W(m_root.Root() / "work" / "none.tmp"), W(target), W(target), &message),
        0u);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Backups(target.parent_path()), 0u);
}

TEST_F(MoveRenderedFileTest, AFailedMoveRestoresTheOriginal)
{
    const stdfs::path rendered = Put("work/~1_2.tmp", "new");
    const stdfs::path original = Put("out/clip.mp3", "old");
    // The target's folder does not exist, so the rendered file cannot go there.
    const stdfs::path target = m_root.Root() / "missing" / "clip.mp3";
    // The original lies in another folder than the target, so it must be back under its own name
    // after the failure, and the rendered file must still be where it was.
    EXPECT_NE(MoveRenderedFile(W(rendered), W(target), W(original)), 0u);
    EXPECT_EQ(Read(original), "old");
    EXPECT_EQ(Read(rendered), "new");
    EXPECT_EQ(Backups(original.parent_path()), 0u);
}
} // namespace
