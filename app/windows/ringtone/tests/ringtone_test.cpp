// The ringtone editor over a real PC music folder: files made with ffmpeg
// (some without tags, names beyond ASCII, two albums of one name by
// different artists), read through the media library and the metadata
// service; the preview facade over the stand-in playback engine; the
// window on the offscreen display.

#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/tests/media_fixture.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/ringtone/CRingtoneEditWnd.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/module/library.h"
#include "platform/ui/controls/tree_view.h"
#include "testing/media/media_fixtures.h"

#include <thread>

namespace
{
using namespace tsy_settings_test;
using namespace platform::ui;

struct Song
{
    std::string file;  // below the music folder
    std::string title; // no tags at all when empty
    std::string artist;
    std::string album;
};

// Two albums called "Hits" by different artists, "Hits" and "hits" of one
// artist, a song without an artist, one without any tag.
const std::vector<Song> kSongs = {
    {"Ávila/uno.mp3", "Uno", "Ávila", "Hits"},
    {"Ávila/dos.mp3", "Dos", "Ávila", "hits"},
    {"Björk/trés.mp3", "Trés", "Björk", "Hits"},
    {"Björk/Post/ñandú.mp3", "Ñandú", "Björk", "Post"},
    {"loose/nobody.mp3", "Nobody's", "", "Strays"},
    {"loose/bare.mp3", "", "", ""},
};

void MakeSong(const Song& song, const stdfs::path& path)
{
    stdfs::create_directories(path.parent_path());
    std::vector<std::string> args = {
        "ffmpeg",   "-v",         "error", "-y",
        "-f",       "lavfi",      "-i",    "sine=frequency=440:sample_rate=44100:duration=0.5",
        "-codec:a", "libmp3lame", "-b:a",  "64k"};
    if (!song.title.empty())
    {
        for (const std::string& tag : {"title=" + song.title, "artist=" + song.artist,
                                       "album=" + song.album, std::string("genre=Rock")})
        {
            args.push_back("-metadata");
            args.push_back(tag);
        }
    }
    args.push_back(path.string());
    const std::string output = corvana::testing::Run(args);
    ASSERT_EQ(output.find("<failed>"), std::string::npos) << output;
}

std::u16string Name(const CAssembledDataBase& group)
{
    return group.Name();
}

std::vector<std::u16string> Titles(const CAssembledDataBase& group)
{
    std::vector<std::u16string> titles;
    for (const SongEntry* song : group.Songs())
    {
        titles.push_back(song->tags->m_strTitle);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

class RingtoneTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        platform::ui::EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
        ASSERT_TRUE(Profiles().Load());
    }
    void TearDown() override
    {
        FreeResourceModules(&m_resources);
        MediaTest::TearDown();
    }
    // The music folder of the songs, linked to the media player's library.
    void MakeLibrary(const std::vector<Song>& songs)
    {
        for (const Song& song : songs)
        {
            MakeSong(song,
                     Music() / stdfs::path(reinterpret_cast<const char8_t*>(song.file.c_str())));
        }
        stdfs::create_directories(Music() / "Playlists");
        CreatePCManagers();
        ASSERT_TRUE(SetMusicLinkLibrary(kLinkWindowsMediaPlayer, &PC(enumMediaKind_Music)));
    }
    stdfs::path SongPath(const Song& song) const
    {
        return Music() / stdfs::path(reinterpret_cast<const char8_t*>(song.file.c_str()));
    }

    // The tags the library keeps for each song (title, album, artist,
    // genre), by file name.
    using LibraryTags = std::map<std::string, std::vector<std::u16string>>;
    LibraryTags ReadLibraryTags()
    {
        std::vector<std::unique_ptr<SongTags>> songs;
        EXPECT_TRUE(LoadSongItems(&songs));
        LibraryTags tags;
        for (const auto& song : songs)
        {
            auto& texts = tags[stdfs::path(U8(song->m_strFullPath)).filename().string()];
            for (INT32 f = 0; f < 4; ++f)
            {
                texts.emplace_back();
                EXPECT_TRUE(PC(enumMediaKind_Music).GetItemExtText(song->m_id, f, &texts.back()));
            }
        }
        return tags;
    }
    // Another writer's genre on every song, as the library keeps it.
    void SetLibraryGenres(const std::u16string& genre)
    {
        std::vector<std::unique_ptr<SongTags>> songs;
        ASSERT_TRUE(LoadSongItems(&songs));
        for (const auto& song : songs)
        {
            WCHAR block[4][MAX_PATH] = {};
            std::copy(genre.begin(), genre.end(), block[3]);
            PC(enumMediaKind_Music).SetItemExtAttributes(song->m_id, block);
        }
    }
    static void LoadAndCompose(CCompositeWrapperBusiness* model)
    {
        model->Init();
        model->SongLoader()->Load(&model->Songs());
        model->Compose();
    }

    CResModule m_resources;
};

TEST_F(RingtoneTest, SongsAreGroupedByArtistThenAlbumAndSavingBlanksNoTag)
{
    MakeLibrary(kSongs);
    SetLibraryGenres(u"Pop");
    CCompositeWrapperBusiness model;
    LoadAndCompose(&model);
    ASSERT_EQ(model.Songs().size(), kSongs.size());

    struct Album
    {
        std::u16string name;
        std::vector<std::u16string> titles;
    };
    struct Artist
    {
        std::u16string name;
        std::vector<std::u16string> titles;
        std::vector<Album> albums;
    };
    // Code-unit order: the empty name first, "Björk" before "Ávila". The
    // metadata service titles an untagged file by its name.
    const std::vector<Artist> expected = {
        {u"", {u"Nobody's", u"bare.mp3"}, {{u"", {u"bare.mp3"}}, {u"Strays", {u"Nobody's"}}}},
        {u"Björk", {u"Trés", u"Ñandú"}, {{u"Hits", {u"Trés"}}, {u"Post", {u"Ñandú"}}}},
        {u"Ávila", {u"Dos", u"Uno"}, {{u"Hits", {u"Dos", u"Uno"}}, {u"hits", {u"Dos", u"Uno"}}}},
    };
    const std::vector<ArtistNode>& nodes = model.ArtistNodes();
    ASSERT_EQ(nodes.size(), expected.size());
    for (std::size_t a = 0; a < expected.size(); ++a)
    {
        SCOPED_TRACE(U8(expected[a].name));
        EXPECT_EQ(Name(nodes[a].artist), expected[a].name);
        EXPECT_EQ(Titles(nodes[a].artist), expected[a].titles);
        ASSERT_EQ(nodes[a].albums.size(), expected[a].albums.size());
        for (std::size_t b = 0; b < expected[a].albums.size(); ++b)
        {
            EXPECT_EQ(Name(nodes[a].albums[b]), expected[a].albums[b].name);
            EXPECT_EQ(Titles(nodes[a].albums[b]), expected[a].albums[b].titles);
        }
    }
    model.Uninit();

    // The completed tags reached the library; the genre the loader never
    // reads stays the library's own.
    LibraryTags written = ReadLibraryTags();
    ASSERT_EQ(written.size(), kSongs.size());
    for (const Song& song : kSongs)
    {
        const std::string name =
            stdfs::path(reinterpret_cast<const char8_t*>(song.file.c_str())).filename().string();
        SCOPED_TRACE(name);
        const std::u16string title = song.title.empty() ? U16(name) : U16(song.title);
        EXPECT_EQ(written[name],
                  (std::vector<std::u16string>{title, U16(song.album), U16(song.artist), u"Pop"}));
    }

    // The metadata service titles a song whose file went by its name and
    // gives it no other tag: the library keeps the ones it had.
    const Song& broken = kSongs[0];
    stdfs::remove(SongPath(broken));
    CCompositeWrapperBusiness again;
    LoadAndCompose(&again);
    again.Uninit();
    written["uno.mp3"][0] = u"uno.mp3";
    EXPECT_EQ(ReadLibraryTags(), written);

    // The song files themselves keep every tag they had.
    for (const Song& song : kSongs)
    {
        if (&song == &broken)
        {
            continue;
        }
        SCOPED_TRACE(song.file);
        const auto tags = corvana::testing::Probe(SongPath(song));
        const auto tag = [&](const char* key)
        {
            const auto found = tags.find(key);
            return found == tags.end() ? std::string() : found->second;
        };
        EXPECT_EQ(tag("tag:title"), song.title);
        EXPECT_EQ(tag("tag:artist"), song.artist);
        EXPECT_EQ(tag("tag:album"), song.album);
        EXPECT_EQ(tag("tag:genre"), song.title.empty() ? "" : "Rock");
    }
}
} // namespace
