// A media page's refresh after the start: the PC's library is read again
// from its folders, so songs, photos and videos added or removed since the
// managers were made show, through the real category library and the
// metadata service.

#include "app/settings/tests/media_fixture.h"
#include "app/shell/main/PageStore.h"

namespace page_refresh_test
{
using namespace tsy_settings_test;
using PageRefreshTest = MediaTest;

TEST_F(PageRefreshTest, ARescanShowsTheFilesAddedAndRemovedSinceTheStart)
{
    ASSERT_TRUE(Profiles().Load());
    PutMedia(MediaFile::Song, Music() / "Album One/a.mp3");
    PutMedia(MediaFile::Song, Music() / "Album One/b.mp3");
    PutMedia(MediaFile::Picture, Pictures() / "Holiday/1.jpg");
    PutMedia(MediaFile::Video, Videos() / "clip.mp4");
    CreatePCManagers();

    stdfs::remove(Music() / "Album One/a.mp3");
    PutMedia(MediaFile::Song, Music() / "Album Two/c.mp3");
    PutMedia(MediaFile::Song, Music() / "Album Two/d.mp3");
    PutMedia(MediaFile::Picture, Pictures() / "Holiday/2.jpg");
    PutMedia(MediaFile::Picture, Pictures() / "apple/3.jpg");
    stdfs::remove(Videos() / "clip.mp4");
    PutMedia(MediaFile::Video, Videos() / "Another clip.mp4");

    const struct Case
    {
        const char* name;
        INT32 kind;
        std::size_t section;
        bool counted;
        std::vector<std::u16string> shown;
    } cases[] = {
        {"music", enumMediaKind_Music, 0, true, {u"My Music(3)"}},
        {"photo albums",
         enumMediaKind_Photo,
         0,
         true,
         {u"Pictures(0)", u"apple(1)", u"Holiday(2)"}},
        {"photos", enumMediaKind_Photo, 1, true, {u"My Photos(3)"}},
        {"videos", enumMediaKind_Video, 1, false, {u"Another clip.mp4"}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(RescanMediaManager(GetMediaMgt(enumMediaSide_PC, c.kind))) << c.name;
        const MediaSections& sections = PC(c.kind).GetSections();
        ASSERT_GT(sections.size(), c.section) << c.name;
        EXPECT_EQ(ItemNames(*sections[c.section], c.counted), c.shown) << c.name;
    }
}

TEST_F(PageRefreshTest, AManagerThatWasNeverMadeIsNotRescanned)
{
    EXPECT_FALSE(RescanMediaManager(nullptr));
}
} // namespace page_refresh_test
