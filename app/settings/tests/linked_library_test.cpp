// The PC music library's linked media player read behind the first tree:
// the first tree has the player's section without its lists, the read on
// its own thread (or on the caller's, for one that needs the lists whole)
// brings every song and playlist in, the session's other users wait for
// it, and a manager closed while it runs waits for its end.

#include "app/settings/ExternLibrary.h"
#include "media_fixture.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace tsy_settings_test
{
namespace
{
using namespace std::chrono_literals;

constexpr int kSongs = 240;

class LinkedLibraryTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Profiles().Load());
        const stdfs::path first = PutMedia(MediaFile::Song, Music() / "Album 0/Song 0.mp3");
        for (int i = 1; i < kSongs; ++i)
        {
            const stdfs::path song = Music() / ("Album " + std::to_string(i / 40)) /
                                     ("Song " + std::to_string(i) + ".mp3");
            stdfs::create_directories(song.parent_path());
            stdfs::create_hard_link(first, song);
        }
        // The player's playlist of two songs, as a user of it keeps it.
        stdfs::create_directories(Music() / "Playlists");
        std::ofstream(Music() / "Playlists/Mix.xspf")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <title>Mix</title>\n"
               "  <trackList>\n"
               "    <track><location>../Album 1/Song 41.mp3</location></track>\n"
               "    <track><location>../Album 2/Song 82.mp3</location></track>\n"
               "  </trackList>\n</playlist>\n";
        ASSERT_TRUE(SetMusicLinkLibrary(kLinkWindowsMediaPlayer, nullptr));
    }
    static CComMediaMgt* PCMusic() { return GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music); }
    // The player's lists as the music tree shows them, with their counts.
    static std::vector<std::u16string> PlayerLists()
    {
        const MediaSections& sections = PCMusic()->GetSections();
        return sections.size() == 2 ? ItemNames(*sections[1], true)
                                    : std::vector<std::u16string>{u"no player section"};
    }
    static void OpenBehind()
    {
        CreatePCMediaMgts(CacheScanMode::BeforeTree, LinkedLibraryRead::Behind);
    }
};

TEST_F(LinkedLibraryTest, TheFirstTreeWaitsForThePlayerWhoseReadBringsEverySongIn)
{
    // Read with the opening, as before: what the tree must come to.
    CreatePCMediaMgts(CacheScanMode::BeforeTree);
    ASSERT_NE(PCMusic(), nullptr);
    EXPECT_FALSE(PCMusic()->IsLinkedLibraryPending());
    const std::vector<std::u16string> whole = PlayerLists();
    ASSERT_EQ(whole, (std::vector<std::u16string>{u"Music(240)", u"Mix(2)"}));

    OpenBehind();
    CComMediaMgt& music = *PCMusic();
    EXPECT_TRUE(music.IsLinkedLibraryPending());
    EXPECT_EQ(ItemNames(*music.GetSections()[0], true),
              std::vector<std::u16string>{u"My Music(240)"})
        << "the library's own folder is whole at once";
    EXPECT_EQ(PlayerLists(), std::vector<std::u16string>{}) << "its section waits, empty";

    std::atomic<bool> told{false};
    std::thread::id teller;
    ASSERT_TRUE(music.StartLinkedLibraryRead(
        [&]
        {
            teller = std::this_thread::get_id();
            told = true;
        }));
    EXPECT_FALSE(music.StartLinkedLibraryRead({})) << "one read a session";
    const auto bound = std::chrono::steady_clock::now() + 60s;
    while (!told && std::chrono::steady_clock::now() < bound)
    {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(told);
    EXPECT_FALSE(music.IsLinkedLibraryReading()) << "its end is told once the read has ended";
    EXPECT_NE(teller, std::this_thread::get_id()) << "told on the read's own thread";
    EXPECT_EQ(PlayerLists(), std::vector<std::u16string>{}) << "the tree is the caller's to build";
    EXPECT_TRUE(music.IsLinkedLibraryPending()) << "until a tree shows the lists";
    music.BuildGroupTree();
    EXPECT_FALSE(music.IsLinkedLibraryPending());
    EXPECT_EQ(PlayerLists(), whole);
    music.WaitForLinkedLibrary();
    EXPECT_FALSE(music.StartLinkedLibraryRead({})) << "nothing left to read";
}

TEST_F(LinkedLibraryTest, ACallerThatNeedsThePlayerWholeReadsOrWaitsForIt)
{
    // Not started yet, it is read on the caller's thread; started, waited for.
    for (const bool started : {false, true})
    {
        SCOPED_TRACE(started ? "read running" : "read not started");
        OpenBehind();
        if (started)
        {
            ASSERT_TRUE(PCMusic()->StartLinkedLibraryRead({}));
        }
        PCMusic()->WaitForLinkedLibrary();
        EXPECT_TRUE(PCMusic()->IsLinkedLibraryPending());
        PCMusic()->BuildGroupTree();
        EXPECT_FALSE(PCMusic()->IsLinkedLibraryPending());
        EXPECT_EQ(PlayerLists(), (std::vector<std::u16string>{u"Music(240)", u"Mix(2)"}));
    }

    // A switch of the link meanwhile finds the player read, and lists the
    // other library's playlists alone.
    OpenBehind();
    ASSERT_TRUE(PCMusic()->StartLinkedLibraryRead({}));
    ASSERT_TRUE(SetMusicLinkLibrary(kLinkITunes, PCMusic()));
    EXPECT_FALSE(PCMusic()->IsLinkedLibraryPending());
    EXPECT_EQ(PCMusic()->GetSections()[1]->m_strName, u"iTunes");
    EXPECT_EQ(PlayerLists(), std::vector<std::u16string>{}) << "no iTunes playlists here";
}

TEST_F(LinkedLibraryTest, ClosingTheLibraryDuringTheReadWaitsForItsEnd)
{
    for (const bool started : {true, false})
    {
        SCOPED_TRACE(started ? "read running" : "read not started");
        OpenBehind();
        if (started)
        {
            ASSERT_TRUE(PCMusic()->StartLinkedLibraryRead({}));
        }
        DestoryShelverPC();
        EXPECT_EQ(PCMusic(), nullptr);
    }
}
} // namespace
} // namespace tsy_settings_test
