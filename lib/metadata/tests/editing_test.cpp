/*
 * Tests tag edits, the cache of album art and the lookup of file metadata through the service's
 * functions. An edit test copies a media file below the test root, fills a record, edits the file
 * and then reads it back with TagLib or ffprobe, so that a mistake shared by the service's own
 * reader and writer cannot hide. Refused edits are checked by comparing the file before and after.
 * The cache tests count the files below ThumbCache and measure how deep they lie, and the lookup
 * is tested on a made-up result.
 */
#include "lib/metadata/CacheDepth.h"
#include "lib/metadata/Tagwell.h"
#include "lib/metadata/tests/tagwell_fixture.h"
#include "testing/sqlite3_tool.h"

#include <QByteArray>
#include <QImage>
#include <sys/stat.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

namespace tagwell::testing
{
namespace
{
// The numbers stay 0 when the file has none, which is also what TagLib answers for a missing year
// or track.
struct Tags
{
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    unsigned year = 0;
    unsigned track = 0;
};

// The file's tags as TagLib reads them, without the service.
Tags TagsOf(const std::filesystem::path& file)
{
    TagLib::FileRef tags(file.c_str());
    if (tags.isNull() || tags.tag() == nullptr)
    {
        // Reports without leaving the function, since the ASSERT macros cannot be used where a
        // value is returned. The empty tags then fail the caller's checks as well.
        ADD_FAILURE() << "TagLib cannot read " << file;
        return {};
    }
    const TagLib::Tag* tag = tags.tag();
    // The argument true asks for UTF-8, the encoding of the texts they are compared with.
    return {tag->title().to8Bit(true),
            tag->artist().to8Bit(true),
            tag->album().to8Bit(true),
            tag->genre().to8Bit(true),
            tag->year(),
            tag->track()};
}

// The pictures of an MP3 file's ID3v2 tag, read with TagLib.
std::vector<TagLib::ByteVector> PicturesOf(const std::filesystem::path& file)
{
    TagLib::MPEG::File mpeg(file.c_str());
    std::vector<TagLib::ByteVector> pictures;
    if (mpeg.hasID3v2Tag())
    {
        for (TagLib::ID3v2::Frame* frame : mpeg.ID3v2Tag()->frameList("APIC"))
        {
            // The cast rests on the list holding only frames with the APIC identifier. The picture
            // is taken by value, because the frames belong to the file object and go with it at
            // the end of the function.
            pictures.push_back(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)->picture());
        }
    }
    return pictures;
}

// The size is taken from the array's type, so it cannot disagree with the field. A plain pointer
// would not compile.
template <std::size_t N>
void Set(WCHAR (&field)[N], const std::u16string& text)
{
    platform::base::CopyToBuffer(field, N, text);
}

// The values differ from those in the media files (for song.mp3 "Title mp3", Rock, 2004 and track
// 3), so a tag that was not written cannot pass for a new one. Without a cover the record asks for
// no picture.
MetadataRecord Edited(const std::u16string& cover = u"")
{
    MetadataRecord record{};
    Set(record.title, u"New Title");
    Set(record.artist, u"New Artist");
    Set(record.album, u"New Album");
    Set(record.genre, u"Jazz");
    Set(record.albumArtPath, cover);
    record.productYear = 1999;
    record.trackNumber = 7;
    return record;
}

std::size_t FilesBelow(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    std::error_code ignored;
    // With an error code in place of an exception, a folder that does not exist gives the end
    // iterator at once. A cache that was never made therefore counts as 0 files, the same as an
    // empty one.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); ++it)
    {
        count += it->is_regular_file() ? 1 : 0;
    }
    return count;
}

class EditedFile : public TagwellTest, public ::testing::WithParamInterface<AudioFixture>
{
};

TEST_P(EditedFile, CarriesTheNewTagsAsTagLibAndFfprobeReadThem)
{
    const auto file = CopyMedia(GetParam().name, Music());
    MetadataRecord record = Edited();
    EditOptions options{};
    ASSERT_EQ(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, &options),
              S_OK);
    const Tags tags = TagsOf(file);
    EXPECT_EQ(tags.title, "New Title");
    EXPECT_EQ(tags.artist, "New Artist");
    EXPECT_EQ(tags.album, "New Album");
    EXPECT_EQ(tags.genre, "Jazz");
    EXPECT_EQ(tags.year, 1999u);
    EXPECT_EQ(tags.track, 7u);
    // Where the fixture is marked as not editable, the service goes on answering the file name as
    // the title, although TagLib and ffprobe find the new tags in the file.
    EXPECT_EQ(Narrow(Read(file).title),
              GetParam().editable ? "New Title" : file.filename().string())
        << "the edit is a change the cache sees";
    // Another reader finds the new tags alone, not old ones left beside them.
    std::map<std::string, std::string> probe = Probe(file);
    EXPECT_EQ(probe["tag:title"], "New Title");
    EXPECT_EQ(probe["tag:artist"], "New Artist");
    EXPECT_EQ(probe["tag:album"], "New Album");
    EXPECT_EQ(probe["tag:genre"], "Jazz");
    // Only the start is compared, since a date may go on with month and day and a track number
    // with a total.
    EXPECT_EQ(probe["tag:date"].substr(0, 4), "1999");
    EXPECT_EQ(probe["tag:track"].substr(0, 1), "7");
}

// Each test is named by its file's extension without the dot, "mp3" for song.mp3, so two fixtures
// with the same extension would clash.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EditedFile,
    ::testing::Values(AudioFixtures()[0], AudioFixtures()[1], AudioFixtures()[2],
                      AudioFixtures()[3], AudioFixtures()[4]),
    [](const ::testing::TestParamInfo<AudioFixture>& info)
    { return std::filesystem::path(info.param.name).extension().string().substr(1); });

TEST_F(TagwellTest, KeptTagsAndNumbersOutOfRangeStayAsTheFileHasThem)
{
    const auto file = CopyMedia("song.mp3", Music());
    MetadataRecord record = Edited();
    // Neither number is accepted: 3000 is out of range as a year and 0 as a track. The edit still
    // succeeds, and the file keeps its own 2004 and 3.
    record.productYear = 3000;
    record.trackNumber = 0;
    EditOptions options{};
    // The record still holds a new title and genre; the flags alone keep them out of the file.
    options.keepTitle = 1;
    options.keepGenre = 1;
    ASSERT_EQ(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, &options),
              S_OK);
    const Tags tags = TagsOf(file);
    EXPECT_EQ(tags.title, "Title mp3");
    EXPECT_EQ(tags.genre, "Rock");
    EXPECT_EQ(tags.artist, "New Artist");
    EXPECT_EQ(tags.year, 2004u);
    EXPECT_EQ(tags.track, 3u);
}

TEST_F(TagwellTest, AJpegCoverGoesInAsItIs)
{
    const auto file = CopyMedia("song.mp3", Music());
    const auto cover = CopyMedia(kJpegCoverName, m_root.Root() / "pictures");
    MetadataRecord record = Edited(Wide(cover));
    EditOptions options{};
    ASSERT_EQ(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, &options),
              S_OK);
    const auto pictures = PicturesOf(file);
    ASSERT_EQ(pictures.size(), 1u);
    // Built with an explicit size, because image data contains zero bytes at which a plain C
    // string would end. Equal bytes show that the picture was not encoded again.
    EXPECT_EQ(std::string(pictures[0].data(), pictures[0].size()), ImageOf(cover).bytes);
}

TEST_F(TagwellTest, ALargePngCoverIsScaledAndTheCallersPathIsLeftAlone)
{
    const auto file = CopyMedia("song.mp3", Music());
    const auto cover = CopyMedia(kPngName, m_root.Root() / "pictures");
    MetadataRecord record = Edited(Wide(cover));
    EditOptions options{};
    ASSERT_EQ(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, &options),
              S_OK);
    // The edit works with a scaled copy of the image, and the record must not be left pointing to
    // it, since that copy is deleted before the call returns.
    EXPECT_EQ(Narrow(record.albumArtPath), cover.string())
        << "the caller's image, not a deleted copy";
    EXPECT_TRUE(std::filesystem::exists(cover));
    const auto pictures = PicturesOf(file);
    ASSERT_EQ(pictures.size(), 1u);
    // The format is named, so a picture put in as PNG would not load, and the width below would be
    // 0 and not 200.
    const QImage scaled = QImage::fromData(
        QByteArray(pictures[0].data(), static_cast<qsizetype>(pictures[0].size())), "JPEG");
    EXPECT_EQ(scaled.width(), 200);
    EXPECT_EQ(scaled.height(), 200);
    EXPECT_EQ(FilesBelow(Base() / "ThumbCache"), 0u) << "the scaled copy is gone";
}

struct Refused
{
    const char* name;
    // Makes the file to be refused at the path it is given; the folder is already there.
    void (*make)(const std::filesystem::path&);
};

class RefusedEdit : public TagwellTest, public ::testing::WithParamInterface<Refused>
{
};

TEST_P(RefusedEdit, ReportsTheFailureAndLeavesTheFileAlone)
{
    const auto file = Music() / "song.mp3";
    std::filesystem::create_directories(Music());
    GetParam().make(file);
    // Taken after the file is made and before the edit, so any difference found later comes from
    // the edit alone.
    const FileImage before = ImageOf(file);
    MetadataRecord record = Edited();
    EditOptions options{};
    EXPECT_TRUE(
        FAILED(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, &options)));
    EXPECT_EQ(ImageOf(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedEdit,
    ::testing::Values(Refused{"ReadOnly",
                              [](const std::filesystem::path& file)
                              {
                                  std::filesystem::copy_file(MediaFolder() / "song.mp3", file);
                                  ::chmod(file.c_str(), 0444);
                              }},
                      Refused{"ZeroLength",
                              [](const std::filesystem::path& file) { std::ofstream{file}; }},
                      Refused{"Text", [](const std::filesystem::path& file)
                              { std::ofstream(file) << "no audio\n"; }},
                      Refused{"TruncatedAfterItsTag",
                              [](const std::filesystem::path& file)
                              {
                                  // Keeps the first 40 bytes of a good song, so the file begins
                                  // like an MP3 and breaks off almost at once. Unlike the text
                                  // file, it cannot be told from a real one by its first bytes.
                                  std::ofstream(file, std::ios::binary)
                                      << ImageOf(MediaFolder() / "song.mp3").bytes.substr(0, 40);
                              }}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

TEST_F(TagwellTest, EditingAMissingFileFailsAndMakesNone)
{
    const auto file = Music() / "missing.mp3";
    MetadataRecord record = Edited();
    EXPECT_TRUE(
        FAILED(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, nullptr)));
    // Opening a file for writing can create it, so the edit has to fail before it gets that far.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TagwellTest, AlbumArtIsCachedOnceAndFoundAgain)
{
    // The song has no picture of its own, so one is put in first by an edit; the album art asked
    // for below can then only be that cover.
    const auto file = CopyMedia("song.mp3", Music());
    const auto cover = CopyMedia(kJpegCoverName, m_root.Root() / "pictures");
    MetadataRecord record = Edited(Wide(cover));
    EditOptions options{};
    ASSERT_EQ(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, &options),
              S_OK);
    ASSERT_EQ(NMetadata_GetAlbumArt(m_hManager, 0, Wide(file).c_str()), S_OK);
    // Checked with ASSERT, because the loop below would pass without a single comparison if the
    // cache were empty.
    ASSERT_EQ(FilesBelow(Base() / "ThumbCache"), 1u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Base() / "ThumbCache"))
    {
        if (entry.is_regular_file())
        {
            EXPECT_EQ(ImageOf(entry.path()).bytes, ImageOf(cover).bytes);
        }
    }
    // The whole output is compared, so a second row in the table would fail here just as a
    // different value would.
    EXPECT_EQ(Sqlite(Database(), "SELECT extractFrom FROM tAlbumArt;"), "3\n");
    ASSERT_EQ(NMetadata_GetAlbumArt(m_hManager, 0, Wide(file).c_str()), S_OK);
    EXPECT_EQ(FilesBelow(Base() / "ThumbCache"), 1u) << "found again, not extracted again";
}

struct Depth
{
    // The setting is text as it stands in the ini file; levels is the number of folders expected
    // from it, which differs where the setting is out of range.
    const char* setting;
    std::size_t levels;
};

class CacheDepth : public TagwellTest, public ::testing::WithParamInterface<Depth>
{
};

TEST_P(CacheDepth, PlacesCachedImagesThatManyFoldersDeep)
{
    // Written before the manager is made, so the setting is in place for all its work. The manager
    // has a base folder of its own, which keeps its cache apart from that of the fixture's
    // manager.
    std::ofstream(m_root.ProgramFolder() / "DUdazoVodiv.ini")
        << "[Thumbnail]\nCacheDepth=" << GetParam().setting << "\n";
    void* manager = NMetadata_Create(Wide(m_root.Root() / "other").c_str());
    ASSERT_NE(manager, nullptr);
    const auto file = CopyMedia("song.mp3", Music());
    const auto cover = CopyMedia(kJpegCoverName, m_root.Root() / "pictures");
    MetadataRecord record = Edited(Wide(cover));
    EditOptions options{};
    ASSERT_EQ(NMetadata_EditMetadata(manager, nullptr, Wide(file).c_str(), &record, &options),
              S_OK);
    ASSERT_EQ(NMetadata_GetAlbumArt(manager, 0, Wide(file).c_str()), S_OK);
    NMetadata_Destroy(manager);
    const auto cache = m_root.Root() / "other" / "ThumbCache";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
    {
        if (entry.is_regular_file())
        {
            const auto relative = std::filesystem::relative(entry.path(), cache);
            // The path relative to the cache has one part for each folder and one for the file
            // name, so a depth of 5 gives 6 parts.
            EXPECT_EQ(static_cast<std::size_t>(std::distance(relative.begin(), relative.end())),
                      GetParam().levels + 1)
                << relative;
        }
    }
}

// The settings 9 and 0 are not accepted as depths and fall back to 2 folders.
INSTANTIATE_TEST_SUITE_P(Settings, CacheDepth,
                         ::testing::Values(Depth{"1", 1}, Depth{"5", 5}, Depth{"9", 2},
                                           Depth{"0", 2}),
                         [](const ::testing::TestParamInfo<Depth>& info)
                         { return std::string("Setting") + info.param.setting; });

// The depth is kept between stores, but a file rewritten at once, with the
// same size and maybe the same times, is still read anew.
TEST_F(TagwellTest, TheCacheDepthFollowsItsFileAsItChanges)
{
    const auto ini = m_root.ProgramFolder() / "DUdazoVodiv.ini";
    // Every setting is one digit long, so the file has the same size each time and its size cannot
    // give the change away. The 9 after the 4 must give the default 2 and not the depth kept from
    // before.
    for (const auto& [setting, depth] :
         std::vector<std::pair<std::string, int>>{{"3", 3}, {"4", 4}, {"9", 2}, {"1", 1}})
    {
        std::ofstream(ini) << "[Thumbnail]\nCacheDepth=" << setting << "\n";
        EXPECT_EQ(ReadCacheDepth(), depth) << setting;
        // The second call finds the file unchanged and has to give the same answer from the kept
        // depth.
        EXPECT_EQ(ReadCacheDepth(), depth) << setting;
    }
    // A deleted file counts as a change too: the depth goes back to 2 and does not stay at the
    // last value, 1.
    std::filesystem::remove(ini);
    EXPECT_EQ(ReadCacheDepth(), 2);
}

TEST_F(TagwellTest, AFileWithoutPictureGivesNoAlbumArt)
{
    const auto file = CopyMedia("song.mp3", Music());
    // The failure must leave nothing in the cache, not even an empty file that a later call could
    // take for a picture.
    EXPECT_EQ(NMetadata_GetAlbumArt(m_hManager, 0, Wide(file).c_str()), E_FAIL);
    EXPECT_EQ(FilesBelow(Base() / "ThumbCache"), 0u);
}

// A lookup result of name and value pairs, as the identification service
// answers.
class CFakeResult : public IFileLookUpResult
{
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the reference counts are constant and Release never
    // deletes it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetCount(LONG* count) override
    {
        *count = 4;
        return S_OK;
    }
    HRESULT GetName(LONG index, BSTR* name) override
    {
        // The names and the values below are matched by index, and GetCount has to agree with
        // their number, since the index is not checked. Each call allocates a new string, which
        // under the rules of COM the caller has to free.
        static const char16_t* kNames[] = {u"ALBUM", u"ARTIST", u"TITLE", u"NUMBER"};
        *name = platform::com::AllocBstr(kNames[index]);
        return S_OK;
    }
    HRESULT GetValue(LONG index, BSTR* value) override
    {
        static const char16_t* kValues[] = {u"An Album", u"An Artist", u"A Title", u"4"};
        *value = platform::com::AllocBstr(kValues[index]);
        return S_OK;
    }
};

TEST(FileMetadata, AnswersTheValueAskedForNotTheLastOne)
{
    CFakeResult result;
    WCHAR buffer[64] = {};
    // ARTIST is the second of four pairs, so a search that ran on after the match would end with
    // "4", the value of NUMBER. The name is given in lower case to show that case does not matter.
    ASSERT_EQ(PickLookupValue(&result, u"artist", buffer, 64), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"An Artist");
    // Without a name the first pair is the answer, here ALBUM.
    ASSERT_EQ(PickLookupValue(&result, nullptr, buffer, 64), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"An Album");
    EXPECT_EQ(PickLookupValue(&result, u"YEAR", buffer, 64), E_FAIL);
}

TEST_F(TagwellTest, TheFileIdentificationServiceIsNotAvailable)
{
    const auto file = CopyMedia("song.mp3", Music());
    WCHAR buffer[32];
    // Filled with x so that the check below proves the failing call wrote an empty text; in a
    // zeroed buffer an untouched one would look the same.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_TRUE(
        FAILED(NMetadata_GetFileMetadata(m_hManager, Wide(file).c_str(), u"TITLE", buffer, 32)));
    EXPECT_EQ(buffer[0], 0);
    // A missing path is told apart from the unavailable service by its own error code.
    EXPECT_EQ(NMetadata_GetFileMetadata(m_hManager, nullptr, nullptr, buffer, 32), E_INVALIDARG);
}
} // namespace
} // namespace tagwell::testing
