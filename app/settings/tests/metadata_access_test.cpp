// The metadata and thumbnail access: single reads through the metadata
// service, and the worker that makes the thumbnails of queued pictures,
// paused while a sync runs.

#include "app/settings/MetadataAccess.h"
#include "media_fixture.h"
#include "platform/module/library.h"

#include <chrono>
#include <thread>

namespace tsy_settings_test
{
namespace
{
// The tests watch the thumbnail worker only through the files it leaves: Thumbnails() counts them,
// and WaitForThumbnails() repeats that count until it is high enough or time runs out. SetUp()
// registers the metadata libraries first, and a fatal failure there keeps the test body from
// running.
class MetadataAccessTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_TRUE(Profiles().Load());
        // The metadata framework and its nfile connector, as the installer
        // registers them.
        using PFN_Register = HRESULT (*)();
        for (const char16_t* server : {u"VDQ/HalMetadata.dll", u"Tapline.dll"})
        {
            auto registerServer = platform::module::GetProc<PFN_Register>(
                platform::module::LoadLibrary(server), "DllRegisterServer");
            // The null test comes first, so a missing export fails the check instead of being
            // called.
            ASSERT_TRUE(registerServer != nullptr && registerServer() == S_OK) << U8(server);
        }
        auto install = platform::module::GetProc<HRESULT (*)(BOOL, const WCHAR*)>(
            platform::module::LoadLibrary(u"Tapline.dll"), "DllInstall");
        ASSERT_TRUE(install != nullptr && install(TRUE, u"") == S_OK);
    }
    std::size_t Thumbnails()
    {
        std::size_t count = 0;
        std::error_code error;
        // With the error_code overloads, a ThumbCache folder that does not exist yet gives a count
        // of 0, not an exception.
        for (auto it = stdfs::recursive_directory_iterator(DataFolder() / "ThumbCache", error);
             !error && it != stdfs::recursive_directory_iterator(); it.increment(error))
        {
            count += it->is_regular_file() ? 1 : 0;
        }
        return count;
    }
    bool WaitForThumbnails(std::size_t count, std::chrono::milliseconds within)
    {
        const auto end = std::chrono::steady_clock::now() + within;
        while (Thumbnails() < count && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Counted once more after the loop, so a thumbnail made during the last sleep still
        // counts. More than the wanted number passes too; a test that needs an exact number must
        // compare it itself.
        return Thumbnails() >= count;
    }
};

TEST_F(MetadataAccessTest, QueuedPicturesGetThumbnailsAndSongsDoNot)
{
    CMetadataAccess* access = CMetadataAccess::GetInstance();
    ASSERT_NE(access, nullptr);
    const stdfs::path picture = PutMedia(MediaFile::Picture, Pictures() / "HOLIDAY.JPG");
    const stdfs::path song = PutMedia(MediaFile::Song, Music() / "song.MP3");
    // The picture stands last, behind a song and a six-character path, so entries that are passed
    // over must not end the walk through the list.
    ASSERT_TRUE(
        access->QueueThumbnailItems({U16(song.string()), u"/a.jpg", U16(picture.string())}));
    EXPECT_TRUE(WaitForThumbnails(1, std::chrono::seconds(20)));
    // The wait above ends at the first thumbnail. This pause gives a wrong second one time to
    // appear before the exact count.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Thumbnails(), 1u) << "songs and short paths are not queued";

    MetadataRecord record{};
    ASSERT_TRUE(TagThroughMetadataService(song, u"Title One", u"Album One"));
    ASSERT_TRUE(access->GetMetadata(U16(song.string()).c_str(), &record));
    EXPECT_EQ(std::u16string(record.title), u"Title One");
    EXPECT_FALSE(access->GetMetadata(nullptr, &record));
    EXPECT_FALSE(access->GetMetadata(u"CDRipPlaylist://a disc without its track", &record))
        << "a read the service refused";
    std::vector<std::unique_ptr<SongTags>> songs;
    // Each path needs its own time. The mismatch is refused as a whole, so the result list stays
    // empty.
    EXPECT_FALSE(access->GetMetadatas({U16(song.string()), u"/x.mp3"}, 0, {0.0}, {0, 0}, &songs))
        << "two paths, one time";
    EXPECT_TRUE(songs.empty());
}

TEST_F(MetadataAccessTest, APausedWorkerTakesNoWorkUntilResumed)
{
    CMetadataAccess* access = CMetadataAccess::GetInstance();
    ASSERT_NE(access, nullptr);
    access->Pause();
    access->Pause(); // at once: it is paused already
    const stdfs::path picture = PutMedia(MediaFile::Picture, Pictures() / "one.jpg");
    // Queued while paused: the entry has to be kept, since Resume() alone must lead to its
    // thumbnail below.
    access->QueueThumbnailItems({U16(picture.string())});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(Thumbnails(), 0u);
    access->Resume();
    EXPECT_TRUE(WaitForThumbnails(1, std::chrono::seconds(20)));
    access->Pause();
    CMetadataAccess::Uninit(); // ends a paused worker
    EXPECT_NE(CMetadataAccess::GetInstance(), nullptr) << "made again on the next use";
}
} // namespace
} // namespace tsy_settings_test
