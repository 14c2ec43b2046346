// The media-player playlist plug-in as the category library drives it:
// loaded by its file name and driven through its exports over the music
// folder of the test's own tree, whose "Playlists" folder holds the
// player's XSPF playlists. What the plug-in writes is checked with xmllint.

#include "lib/plugins/extplaylist/tests/external_playlist_api.h"
#include "platform/base/text.h"
#include "platform/config/registry.h"
#include "platform/fs/known_folders.h"
#include "testing/file_uri.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::ExternalPlaylistApi;

// As a signed 32-bit number this is -2147467259. Calls that return a 64-bit id answer with the
// same value sign-extended, which is why some checks below compare with 0xFFFFFFFF80004005 instead
// of this constant.
constexpr INT32 kFail = static_cast<INT32>(0x80004005);

// The plug-in is loaded at the first call and then shared by every test of the process. Its
// instances therefore outlive a single test unless they are destroyed, which is what TearDown
// does.
ExternalPlaylistApi& Api()
{
    static ExternalPlaylistApi api(u"Queuesmith.dll");
    return api;
}

std::u16string U16(const std::string& text)
{
    return platform::base::Utf8ToUtf16(text);
}

std::string U8(const WCHAR* text)
{
    return platform::base::Utf16ToUtf8(text);
}

// Binary mode returns the bytes exactly as stored, so a test can compare a file before and after a
// refused call. A file that cannot be opened gives an empty string and no error.
std::string ReadFile(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the missing parent folders first and replaces a file that is already there. The stream is
// a temporary that closes at the end of its statement, so the content is on disk when the plug-in
// looks next.
void WriteFile(const stdfs::path& path, const std::string& content)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

using corvana::testing::FileUri;

// Builds a playlist by joining strings. Title and creator go in without XML escaping, so callers
// must pass text free of markup characters. An empty one leaves its element out altogether, which
// is how a test gets a playlist without an author.
std::string Xspf(const std::string& title, const std::string& creator,
                 const std::vector<stdfs::path>& tracks)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n";
    if (!title.empty())
    {
        text += "  <title>" + title + "</title>\n";
    }
    if (!creator.empty())
    {
        text += "  <creator>" + creator + "</creator>\n";
    }
    text += "  <trackList>\n";
    for (const stdfs::path& track : tracks)
    {
        text += "    <track><location>" + FileUri(track) +
                "</location><duration>1000</duration></track>\n";
    }
    return text + "  </trackList>\n</playlist>\n";
}

// True when xmllint exits with zero, that is, when the file is well-formed XML and matches the
// RELAX NG schema. The single quotes let the shell pass paths with spaces or an ampersand, such as
// "Mix_Tape & Co.xspf", but a path must hold no single quote itself. Error output is dropped, so a
// failure shows only as false.
bool IsValidXspf(const stdfs::path& file)
{
    const std::string command = std::string(QUEUESMITH_XMLLINT_TOOL) + " --noout --relaxng '" +
                                CORVANA_SOURCE_DIR + "/lib/plugins/wmplaylist/tests/xspf.rng' '" +
                                file.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Gives each test its own folder tree and keeps count of the plug-in instances it opens.
// googletest builds a new fixture for each test, so the members never carry over, unlike the
// plug-in behind Api().
class QueuesmithTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_music = *platform::fs::GetKnownFolder(platform::fs::KnownFolder::Music, true);
        // Only the path is put together here. The folder appears when something is written into
        // it, so a test that needs it earlier has to create it.
        m_lists = m_music / "Playlists";
    }

    void TearDown() override
    {
        // Also runs after a failed ASSERT has left the test body. The instances go while m_root
        // still exists, because members are destroyed only after TearDown.
        for (UINT64 handle : m_handles)
        {
            EXPECT_EQ(Api().Destroy(handle), 0);
        }
    }

    // The content is "song " plus the file name, so sizes follow from names: a.mp3 holds "song
    // a.mp3", 10 bytes. The path is returned so that a test can create and name a song in one
    // step.
    stdfs::path Song(const stdfs::path& path)
    {
        WriteFile(path, "song " + path.filename().string());
        return path;
    }

    // An instance as the media-player category makes one.
    UINT64 Open(bool programMode, const char16_t* extensions = u".mp3;.wma;")
    {
        const UINT64 handle = Api().Create(0, 0, 0, extensions);
        EXPECT_NE(handle, 0u);
        // Noted at once, so TearDown destroys the instance whatever the rest of the test does.
        m_handles.push_back(handle);
        // Parameter 8 picks which playlists the instance lists: with "1" those whose creator is
        // the program, with "0" the others.
        EXPECT_EQ(Api().SetParam(handle, 8, programMode ? u"1" : u"0"), 0);
        EXPECT_EQ(Api().SetParam(handle, 10, u"Music"), 0);
        EXPECT_EQ(Api().SetParam(handle, 1, u".mp3"), kFail);
        // The category library also hands it values that are not texts.
        const BYTE flag = 1;
        // The value points at a single byte with no terminator behind it, so the id has to be
        // refused without reading the value as text.
        EXPECT_EQ(Api().SetParam(handle, 11, &flag), kFail);
        return handle;
    }

    // Property 0 is the collection's name and 2 its type text. The buffer starts zeroed, so a
    // failed call that writes nothing yields an empty string besides the recorded failure.
    static std::string CollectionText(UINT64 handle, UINT64 id, int property)
    {
        WCHAR out[MAX_PATH] = {};
        EXPECT_EQ(Api().GetCollectionProperty(handle, id, property, out), 0) << property;
        return U8(out);
    }

    static std::vector<std::string> Names(UINT64 handle)
    {
        std::vector<std::string> names;
        // The count comes before the ids because the indexes refer to the list as last counted.
        // Tests rely on this and call At right after Names without a count of their own.
        const int count = Api().GetCollectionCount(handle);
        for (int i = 0; i < count; ++i)
        {
            names.push_back(CollectionText(handle, Api().GetCollectionIDByIndex(handle, i), 0));
        }
        return names;
    }

    static std::vector<std::string> MediaPaths(UINT64 handle, UINT64 id)
    {
        std::vector<std::string> paths;
        // A refused collection answers with kFail, which is negative, so the loop does not run and
        // the result is empty.
        const int count = Api().GetMediaCount(handle, id);
        for (int i = 0; i < count; ++i)
        {
            WCHAR out[MAX_PATH] = {};
            // Property 1 is the full path of the item.
            EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, id, i, 1, out), 0);
            paths.push_back(U8(out));
        }
        return paths;
    }

    // The collection at the index after a fresh count.
    static UINT64 At(UINT64 handle, int index)
    {
        return Api().GetCollectionIDByIndex(handle, index);
    }

    // Looks in the "files" folder of the freedesktop trash layout. The name can be expected
    // unchanged because the test's own tree starts without trashed namesakes.
    bool InTrash(const std::string& name) const
    {
        return stdfs::exists(
            *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Trash" /
            "files" / name);
    }

    // Declared first, so it is built before the other members and destroyed after them. It is in
    // place before SetUp asks for the music folder.
    corvana::testing::ScopedRoot m_root{true};
    stdfs::path m_music;
    stdfs::path m_lists;
    std::vector<UINT64> m_handles;
};

TEST_F(QueuesmithTest, GeneralInfosAnswerThePlayersPresenceAndVersionByName)
{
    struct InfoCase
    {
        const char16_t* pszKey;
        const char* pszValue;
        INT32 nResult;
    };
    // Keys match regardless of letter case but only as a whole, so WMPAppExist2 is unknown. For an
    // unknown key the caller's value and result must stay as they were, which the markers "kept"
    // and 7 make visible.
    const InfoCase cases[] = {
        {u"WMPAppExist", "True", 0},       {u"wmpappexist", "True", 0},
        {u"WMPAppVersion", "12.0.0.0", 0}, {u"ITuneAppExist", "kept", 7},
        {u"WMPAppExist2", "kept", 7},
    };
    constexpr int kCount = std::size(cases);
    WCHAR keys[kCount][MAX_PATH] = {};
    WCHAR values[kCount][MAX_PATH] = {};
    INT32 results[kCount] = {};
    for (int i = 0; i < kCount; ++i)
    {
        // The added one copies the terminator as well, just as 5 covers the four letters of "kept"
        // and its end.
        std::copy_n(cases[i].pszKey, std::char_traits<char16_t>::length(cases[i].pszKey) + 1,
                    keys[i]);
        std::copy_n(u"kept", 5, values[i]);
        results[i] = 7;
    }
    // The call as a whole succeeds although two of the five keys are unknown; only the single
    // results tell them apart.
    ASSERT_EQ(Api().GetGeneralInfos(kCount, keys, values, results), 0);
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(U8(values[i]), cases[i].pszValue) << U8(keys[i]);
        EXPECT_EQ(results[i], cases[i].nResult) << U8(keys[i]);
    }
    EXPECT_EQ(Api().GetGeneralInfos(0, keys, values, results), kFail);
    EXPECT_EQ(Api().GetGeneralInfos(1, nullptr, values, results), kFail);
    EXPECT_EQ(Api().GetGeneralInfos(1, keys, values, nullptr), kFail);
}

// A handle of an instance that is gone never reaches a later instance, and
// a number the plug-in never gave out reaches none.
TEST_F(QueuesmithTest, StaleAndForeignHandlesAreRefused)
{
    const UINT64 live = Open(false);
    // Made without Open because the test destroys it itself; m_handles is left with the live
    // instances only.
    const UINT64 gone = Api().Create(0, 0, 0, u".mp3;");
    ASSERT_NE(gone, 0u);
    EXPECT_EQ(Api().Destroy(gone), 0);
    const UINT64 later = Open(false);
    EXPECT_NE(later, gone) << "handles are never given out twice";
    // The sum is larger than each of the three handles and so equals none of them: 5, 6 and 7
    // would give 19.
    for (const UINT64 handle : {gone, live + gone + later + 1})
    {
        // A dead handle counts as an empty library here, and destroying it again is no error,
        // while setting a parameter or asking for an id fails.
        EXPECT_EQ(Api().GetCollectionCount(handle), 0);
        EXPECT_EQ(Api().SetParam(handle, 8, u"1"), kFail);
        EXPECT_EQ(Api().GetCollectionIDByIndex(handle, 0), 0xFFFFFFFF80004005ull);
        EXPECT_EQ(Api().Destroy(handle), 0);
    }
    EXPECT_EQ(Api().GetCollectionCount(later), 1) << "the live ones still answer: Music";
}

TEST_F(QueuesmithTest, WithoutAMusicFolderThereIsNoPlayer)
{
    // A new tree without a music folder, then a file in its place.
    corvana::testing::ScopedRoot bare(true);
    WCHAR keys[1][MAX_PATH] = {u"WMPAppExist"};
    WCHAR values[1][MAX_PATH] = {};
    INT32 results[1] = {7};
    // With no music folder the call itself fails even for a known key, and the result entry keeps
    // its 7.
    EXPECT_EQ(Api().GetGeneralInfos(1, keys, values, results), kFail);
    EXPECT_EQ(results[0], 7);
    EXPECT_EQ(Api().Create(0, 0, 0, u".mp3;"), 0u);
    // Asking for the player and trying to create an instance must not make the folder as a side
    // effect.
    EXPECT_FALSE(stdfs::exists(bare.Root() / "home" / "Music"));
    // A plain file now bears the folder's name, so a check for mere existence would wrongly find a
    // player.
    WriteFile(bare.Root() / "home" / "Music", "not a folder");
    EXPECT_EQ(Api().GetGeneralInfos(1, keys, values, results), kFail);
    EXPECT_EQ(Api().Create(0, 0, 0, u".mp3;"), 0u);
}

TEST_F(QueuesmithTest, MusicComesFirstThenTheModesPlaylistsByName)
{
    const stdfs::path a = Song(m_music / "Artist" / "a.mp3");
    // The upper-case extension must still pass the filter ".mp3;.wma;", while cover.jpg fails it
    // and h.mp3 is left out for its hidden folder.
    const stdfs::path b = Song(m_music / "b.WMA");
    Song(m_music / "cover.jpg");
    Song(m_music / ".hidden" / "h.mp3");
    // The creator decides the mode. Zebra and apple, the latter with no creator at all, belong to
    // the user; Mine and Ours belong to the program, whose name is compared regardless of letter
    // case.
    WriteFile(m_lists / "1.xspf", Xspf("Zebra", "Someone", {a}));
    WriteFile(m_lists / "2.xspf", Xspf("apple", "", {b}));
    WriteFile(m_lists / "3.xspf", Xspf("Mine", "corvana tessaly", {a, b}));
    WriteFile(m_lists / "4.xspf", Xspf("Ours", "Corvana Tessaly", {}));
    WriteFile(m_lists / "broken.xspf", "<playlist><trackList>");
    WriteFile(m_lists / "notes.txt", "not a playlist");

    const UINT64 user = Open(false);
    // Titles sort with capital letters ahead of small ones, so Zebra comes before apple.
    EXPECT_EQ(Names(user), (std::vector<std::string>{"Music", "Zebra", "apple"}));
    EXPECT_EQ(MediaPaths(user, At(user, 0)), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(CollectionText(user, At(user, 1), 2), "WMPMusic");

    const UINT64 program = Open(true);
    EXPECT_EQ(Names(program), (std::vector<std::string>{"Music", "Mine", "Ours"}));
    EXPECT_EQ(CollectionText(program, At(program, 1), 2), "WMPTSY");
    EXPECT_EQ(MediaPaths(program, At(program, 1)),
              (std::vector<std::string>{a.string(), b.string()}));
    // A file that does not parse is listed by nobody and left as it was.
    EXPECT_EQ(ReadFile(m_lists / "broken.xspf"), "<playlist><trackList>");
}

TEST_F(QueuesmithTest, TheExtensionFilterTakesTheWholeListTheHostSends)
{
    Song(m_music / "a.mp3");
    Song(m_music / "b.ogg");
    Song(m_music / "c.flac");
    // Far more than 260 characters, the last extension at the very end.
    std::u16string list;
    for (int i = 0; i < 120; ++i)
    {
        list += u".x" + platform::base::Utf8ToUtf16(std::to_string(i)) + u";";
    }
    list += u".flac;";
    // The loop adds 10 entries of 4 characters, 90 of 5 and 20 of 6, which is 610; ".flac;" makes
    // it 616. Were the list cut at MAX_PATH, the one extension that matches a file would be lost.
    ASSERT_GT(list.size(), 600u);
    const UINT64 handle = Open(false, list.c_str());
    ASSERT_EQ(Api().GetCollectionCount(handle), 1);
    EXPECT_EQ(MediaPaths(handle, At(handle, 0)),
              std::vector<std::string>{(m_music / "c.flac").string()});
    // An empty list takes every file.
    const UINT64 all = Open(false, u"");
    ASSERT_EQ(Api().GetCollectionCount(all), 1);
    EXPECT_EQ(Api().GetMediaCount(all, At(all, 0)), 3);
}

// The "Music" list holds every file below the music folder, a link to a
// file too, in the order of their paths as std::filesystem::path compares
// them (a folder's files before those of a longer name that it begins);
// hidden names, the playlist folder and links to folders stay out.
TEST_F(QueuesmithTest, TheMusicListHoldsTheFolderFilesInTheOrderOfTheirPaths)
{
    std::vector<stdfs::path> listed;
    // The names are chosen so that path order and plain text order differ. Space, '-' and '.' are
    // all smaller than '/', so as text "a b/d.mp3", "a-b/c.mp3" and "a.mp3" would come before
    // "a/b.mp3". Compared part by part, the folder "a" comes before all three.
    for (const char* name : {"a.mp3", "a/b.mp3", "a-b/c.mp3", "a b/d.mp3", "A/e.mp3", "a/c/f.mp3",
                             "a/c.mp3", "ab.mp3", "\xC3\xA9t\xC3\xA9/g.mp3", "z/y/x/w.mp3"})
    {
        listed.push_back(Song(m_music / name));
    }
    stdfs::create_symlink(m_music / "a.mp3", m_music / "link.mp3");
    // The link is expected under its own path, not that of its target, so a.mp3 and link.mp3 are
    // two entries.
    listed.push_back(m_music / "link.mp3");
    // If this link were followed, the files of "a" would be listed a second time below "linked".
    stdfs::create_directory_symlink(m_music / "a", m_music / "linked");
    Song(m_music / ".hidden/h.mp3");
    Song(m_music / "a/.h.mp3");
    WriteFile(m_lists / "Road.xspf", Xspf("Road", "", {m_music / "a.mp3"}));
    Song(m_lists / "in the playlist folder.mp3");
    // Sorting must happen on the paths, before they become strings; sorting the strings would give
    // the plain text order instead.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const stdfs::path& path : listed)
    {
        expected.push_back(path.string());
    }
    // With an empty extension list nothing is left out for its extension, so what is missing from
    // the result is missing because of where it lies or what it is.
    const UINT64 handle = Open(false, u"");
    ASSERT_GE(Api().GetCollectionCount(handle), 1);
    EXPECT_EQ(MediaPaths(handle, At(handle, 0)), expected);
}

TEST_F(QueuesmithTest, PropertiesAnswerAsTheHostReadsThem)
{
    const stdfs::path a = Song(m_music / "a.mp3");
    WriteFile(m_lists / "1.xspf", Xspf("Road", "", {a}));
    const UINT64 handle = Open(false);
    ASSERT_EQ(Api().GetCollectionCount(handle), 2);
    const UINT64 road = At(handle, 1);
    struct PropertyCase
    {
        int nProperty;
        const char* pszText;
        INT32 nResult;
    };
    // Three behaviours show here: property 1 succeeds without writing, 4 and 12 fail but still
    // write "0", and the others succeed with a text.
    const PropertyCase collection[] = {
        {0, "Road", 0}, {1, "untouched", 0}, {2, "WMPMusic", 0}, {3, "0", 0},      {6, "0", 0},
        {8, "0", 0},    {9, "0", 0},         {4, "0", kFail},    {12, "0", kFail},
    };
    for (const PropertyCase& c : collection)
    {
        WCHAR out[MAX_PATH] = u"untouched";
        EXPECT_EQ(Api().GetCollectionProperty(handle, road, c.nProperty, out), c.nResult)
            << c.nProperty;
        EXPECT_EQ(U8(out), c.pszText) << c.nProperty;
    }
    WCHAR out[MAX_PATH] = u"untouched";
    EXPECT_EQ(Api().GetCollectionProperty(handle, 0, 0, out), kFail);
    EXPECT_EQ(Api().GetCollectionProperty(handle, road + 8, 0, out), kFail);

    const std::string size = std::to_string(stdfs::file_size(a));
    // Kept in a variable because the table below stores only a pointer into it.
    const std::string path = a.string();
    // The null text for property 5, the size, means that only the return value is checked in the
    // loop; its text depends on the file and is compared further down.
    const PropertyCase media[] = {
        {0, "a.mp3", 0}, {1, path.c_str(), 0}, {5, nullptr, 0},
        {6, "0", 0},     {2, "untouched", 0},  {9, "untouched", 0},
    };
    for (const PropertyCase& c : media)
    {
        WCHAR text[MAX_PATH] = u"untouched";
        EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, road, 0, c.nProperty, text), c.nResult);
        if (c.pszText != nullptr)
        {
            EXPECT_EQ(U8(text), c.pszText) << c.nProperty;
        }
    }
    WCHAR text[MAX_PATH] = {};
    ASSERT_EQ(Api().GetMediaPropertyByIndex(handle, road, 0, 5, text), 0);
    // A size is 40 characters, two halves of 20 with the upper one first. For a small file the
    // upper half is all zeros, so the 10 bytes of a.mp3 read as 38 zeros followed by "10".
    EXPECT_EQ(U8(text), std::string(40 - size.size(), '0') + size);
    ASSERT_EQ(Api().GetMediaPropertyByIndex(handle, road, 0, 4, text), 0);
    EXPECT_EQ(U8(text).size(), 40u);
    ASSERT_EQ(Api().GetMediaPropertyByIndex(handle, road, 0, 7, text), 0);
    // Property 7 is the item's id as 16 hexadecimal digits, the form in which other tests read it
    // back for RemoveItem.
    EXPECT_EQ(U8(text).size(), 16u);
    EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, road, 1, 0, text), kFail);
    EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, road, -1, 0, text), kFail);
    EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, road + 8, 0, 0, text), kFail);
    // An unknown collection of a live instance is an error, whereas an unknown instance just
    // counts zero.
    EXPECT_EQ(Api().GetMediaCount(handle, 0), kFail);
    EXPECT_EQ(Api().GetMediaCount(0, road), 0);
    EXPECT_EQ(Api().GetCollectionCount(0), 0);
    EXPECT_EQ(Api().GetCollectionIDByIndex(0, 0), 0xFFFFFFFF80004005ull);
    // Indexes 0 and 1 exist. One past the end gives 0, which differs from the error value for an
    // unknown instance.
    EXPECT_EQ(Api().GetCollectionIDByIndex(handle, 2), 0u);
}

// An item's time and size are read once, when its collection is filled or
// it is inserted; a fresh instance reads the files as they are then.
TEST_F(QueuesmithTest, AnItemsTimeAndSizeAreTheFilesAtTheCount)
{
    const stdfs::path a = Song(m_music / "a.mp3");
    const stdfs::path b = Song(m_music / "b.mp3");
    const UINT64 first = Open(true);
    ASSERT_EQ(Api().GetCollectionCount(first), 1);
    UINT64 mix = 0;
    ASSERT_EQ(Api().CreateCollection(first, u"Mix", &mix), 0);
    UINT64 item = 0;
    ASSERT_EQ(Api().InsertItem(first, mix, U16(b.string()).c_str(), &item), 0);
    // Each half a signed decimal, the upper first.
    const auto number = [](UINT64 handle, UINT64 collection, int index, int property)
    {
        WCHAR text[MAX_PATH] = {};
        EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, collection, index, property, text), 0);
        const std::string digits = U8(text);
        EXPECT_EQ(digits.size(), 40u) << digits;
        if (digits.size() != 40u)
        {
            // Leaves before the lower half is cut out, since substr throws when its start lies
            // beyond the end of the text.
            return UINT64{0};
        }
        // Going through INT32 to UINT32 restores the bits of a half that was printed as negative:
        // -2 becomes 4294967294. Widened directly, its sign would spill into the upper half.
        const auto half = [&](std::size_t at)
        { return static_cast<UINT32>(static_cast<INT32>(std::stoll(digits.substr(at, 20)))); };
        return (UINT64{half(0)} << 32) | half(20);
    };
    const UINT64 sizeA = stdfs::file_size(a);
    const UINT64 sizeB = stdfs::file_size(b);
    const UINT64 timeA = number(first, At(first, 0), 0, 4);
    EXPECT_NE(timeA, 0u);
    for (const stdfs::path& song : {a, b})
    {
        std::ofstream(song, std::ios::binary | std::ios::app) << " and more";
        // The time is moved after the append, as writing sets it anew. The full hour makes the
        // later comparison independent of how finely the file system keeps times.
        stdfs::last_write_time(song, stdfs::last_write_time(song) + std::chrono::hours(1));
    }
    // The first instance is not counted again, so it must still answer with the old size, 10 bytes
    // for a.mp3, although the file now has 19.
    EXPECT_EQ(number(first, At(first, 0), 0, 5), sizeA);
    EXPECT_EQ(number(first, At(first, 0), 0, 4), timeA);
    EXPECT_EQ(number(first, mix, 0, 5), sizeB);
    EXPECT_NE(number(first, mix, 0, 4), 0u);

    const UINT64 again = Open(true);
    // Music and the Mix playlist made by the first instance, now read from its file.
    ASSERT_EQ(Api().GetCollectionCount(again), 2);
    EXPECT_EQ(number(again, At(again, 0), 0, 5), stdfs::file_size(a));
    EXPECT_GT(number(again, At(again, 0), 0, 4), timeA);
}

TEST_F(QueuesmithTest, NewPlaylistsAndTheirItemsAreXspfFilesOtherPlayersRead)
{
    // The ampersand and angle brackets are special in XML, the space, '%' and '#' in a URI, so
    // this path comes back intact only if both kinds of escaping are done and undone.
    const stdfs::path odd = Song(m_music / "Live & Loud" / "50% #1 <b>.mp3");
    const UINT64 handle = Open(true);
    ASSERT_EQ(Api().GetCollectionCount(handle), 1);
    UINT64 mix = 0;
    ASSERT_EQ(Api().CreateCollection(handle, u"Mix/Tape & Co", &mix), 0);
    EXPECT_EQ(CollectionText(handle, mix, 2), "WMPTSY");
    // A slash cannot be part of a file name, so it becomes an underscore there, while the title
    // inside the file keeps it.
    const stdfs::path file = m_lists / "Mix_Tape & Co.xspf";
    ASSERT_TRUE(stdfs::exists(file));
    EXPECT_TRUE(IsValidXspf(file));

    UINT64 item = 0;
    ASSERT_EQ(Api().InsertItem(handle, mix, U16(odd.string()).c_str(), &item), 0);
    EXPECT_NE(item, 0u);
    EXPECT_TRUE(IsValidXspf(file));
    // Taken after the one good insertion and compared again once the bad ones have been refused.
    const std::string written = ReadFile(file);
    EXPECT_NE(written.find("<creator>Corvana Tessaly</creator>"), std::string::npos);
    EXPECT_NE(written.find("<title>Mix/Tape &amp; Co</title>"), std::string::npos);
    EXPECT_NE(written.find(FileUri(odd)), std::string::npos) << written;

    // A folder or a missing file is refused before the playlist changes.
    for (const stdfs::path& bad : {m_music / "Live & Loud", m_music / "gone.mp3"})
    {
        EXPECT_EQ(Api().InsertItem(handle, mix, U16(bad.string()).c_str(), &item), kFail) << bad;
    }
    EXPECT_EQ(ReadFile(file), written);
    // All media cannot be edited.
    EXPECT_EQ(Api().InsertItem(handle, At(handle, 0), U16(odd.string()).c_str(), &item), kFail);
    // The file and playlist are fine here; the missing place for the new item's id alone makes the
    // call fail.
    EXPECT_EQ(Api().InsertItem(handle, mix, U16(odd.string()).c_str(), nullptr), kFail);

    // A fresh instance reads the playlist back, path and all.
    const UINT64 again = Open(true);
    ASSERT_EQ(Names(again), (std::vector<std::string>{"Music", "Mix/Tape & Co"}));
    EXPECT_EQ(MediaPaths(again, At(again, 1)), std::vector<std::string>{odd.string()});
}

TEST_F(QueuesmithTest, RemovingAnItemChangesOnlyThePlaylist)
{
    const stdfs::path a = Song(m_music / "a.mp3");
    const stdfs::path b = Song(m_music / "b.mp3");
    // The same song stands first and last, so a path would not tell which entry is meant; only the
    // item id does.
    WriteFile(m_lists / "1.xspf", Xspf("Road", "", {a, b, a}));
    const UINT64 handle = Open(false);
    ASSERT_EQ(Api().GetCollectionCount(handle), 2);
    const UINT64 road = At(handle, 1);
    WCHAR text[MAX_PATH] = {};
    ASSERT_EQ(Api().GetMediaPropertyByIndex(handle, road, 2, 7, text), 0);
    const UINT64 lastA = std::stoull(U8(text), nullptr, 16);

    EXPECT_EQ(Api().RemoveItem(handle, road, 0), kFail);
    // The right id with its top bit set must not be taken for the id itself.
    EXPECT_EQ(Api().RemoveItem(handle, road, lastA | 0x8000000000000000ull), kFail);
    EXPECT_EQ(Api().RemoveItem(handle, road, lastA + 8), kFail);
    ASSERT_EQ(Api().RemoveItem(handle, road, lastA), 0);
    // Three entries less one: the refused calls before removed nothing.
    EXPECT_EQ(Api().GetMediaCount(handle, road), 2);
    EXPECT_TRUE(IsValidXspf(m_lists / "1.xspf"));
    // The other entry of the same file and the file itself stay.
    const UINT64 again = Open(false);
    ASSERT_EQ(Api().GetCollectionCount(again), 2);
    // The order shows which entry went. Had it been the first, the list would read b, a.
    EXPECT_EQ(MediaPaths(again, At(again, 1)), (std::vector<std::string>{a.string(), b.string()}));
    // The duration was in the file before, and rewriting the playlist for the removal has to carry
    // it along.
    EXPECT_NE(ReadFile(m_lists / "1.xspf").find("<duration>1000</duration>"), std::string::npos);
    EXPECT_TRUE(stdfs::exists(a));
    // All media cannot be edited, so nothing of the music folder goes.
    ASSERT_EQ(Api().GetMediaPropertyByIndex(handle, At(handle, 0), 0, 7, text), 0);
    // The item id is a real one of this collection, so the refusal comes from the collection and
    // not from a wrong id.
    EXPECT_EQ(Api().RemoveItem(handle, At(handle, 0), std::stoull(U8(text), nullptr, 16)), kFail);
}

TEST_F(QueuesmithTest, RemovingACollectionRemovesExactlyItsOwnPlaylist)
{
    const stdfs::path a = Song(m_music / "a.mp3");
    const stdfs::path b = Song(m_music / "b.mp3");
    // Namesakes, letter case aside: only the one the collection was read from goes.
    WriteFile(m_lists / "first.xspf", Xspf("Road", "", {a}));
    WriteFile(m_lists / "second.xspf", Xspf("Road", "", {b}));
    WriteFile(m_lists / "third.xspf", Xspf("road", "", {}));
    const UINT64 handle = Open(false);
    ASSERT_EQ(Names(handle), (std::vector<std::string>{"Music", "Road", "Road", "road"}));
    UINT64 second = 0;
    // Indexes 1 and 2 are the two lists titled "Road". Their order is not assumed; the one holding
    // b is found by its content.
    for (int i = 1; i < 3; ++i)
    {
        if (MediaPaths(handle, At(handle, i)) == std::vector<std::string>{b.string()})
        {
            second = At(handle, i);
        }
    }
    ASSERT_NE(second, 0u);
    EXPECT_EQ(Api().RemoveCollection(handle, 0), kFail);
    EXPECT_EQ(Api().RemoveCollection(handle, second + 8), kFail);
    ASSERT_EQ(Api().RemoveCollection(handle, second), 0);
    // Four collections became three without a new count, so index 3 is now past the end.
    EXPECT_EQ(Api().GetCollectionIDByIndex(handle, 3), 0u);
    EXPECT_FALSE(stdfs::exists(m_lists / "second.xspf"));
    EXPECT_TRUE(InTrash("second.xspf"));
    EXPECT_TRUE(stdfs::exists(m_lists / "first.xspf"));
    EXPECT_TRUE(stdfs::exists(m_lists / "third.xspf"));
    EXPECT_TRUE(stdfs::exists(b));
}

TEST_F(QueuesmithTest, OnlyPlaylistFilesOfTheLibraryFolderAreEverRemoved)
{
    // Playlists that the library lists but whose files lie elsewhere.
    const stdfs::path elsewhere = m_root.Root() / "home" / "Documents" / "theirs.xspf";
    // The creator is the program's, so program mode lists this playlist, and only the place of its
    // file can be the reason for refusing to remove it.
    WriteFile(elsewhere, Xspf("Theirs", "Corvana Tessaly", {}));
    // Needed here because creating a symbolic link does not make the missing parent folder.
    stdfs::create_directories(m_lists);
    stdfs::create_symlink(elsewhere, m_lists / "linked.xspf");
    WriteFile(m_lists / "ours.xspf", Xspf("Ours", "Corvana Tessaly", {}));
    WriteFile(m_lists / "user.xspf", Xspf("User", "Someone", {}));

    const UINT64 handle = Open(true);
    ASSERT_EQ(Names(handle), (std::vector<std::string>{"Music", "Ours", "Theirs"}));
    EXPECT_EQ(Api().RemoveCollection(handle, At(handle, 2)), kFail);
    EXPECT_EQ(Names(handle).size(), 3u);

    // Deleting the program's playlists takes its own files only.
    EXPECT_EQ(Api().SetParam(handle, 9, u"1"), 0);
    EXPECT_TRUE(stdfs::exists(m_lists / "ours.xspf"));
    // Of the two values "0" is the one that deletes; "1" before it was accepted and left the file
    // alone.
    EXPECT_EQ(Api().SetParam(handle, 9, u"0"), 0);
    EXPECT_FALSE(stdfs::exists(m_lists / "ours.xspf"));
    EXPECT_TRUE(InTrash("ours.xspf"));
    // Neither the link's target nor, below, a playlist by someone else may go, although both can
    // be reached from the playlist folder.
    EXPECT_TRUE(stdfs::exists(elsewhere));
    EXPECT_TRUE(stdfs::exists(m_lists / "user.xspf"));
}

TEST_F(QueuesmithTest, RenamingIsForTheProgramsOwnPlaylists)
{
    WriteFile(m_lists / "1.xspf", Xspf("Old", "Corvana Tessaly", {}));
    WriteFile(m_lists / "2.xspf", Xspf("Theirs", "", {}));
    const UINT64 user = Open(false);
    ASSERT_EQ(Api().GetCollectionCount(user), 2);
    // The instance is in user mode, where renaming is refused even for a playlist it lists.
    EXPECT_EQ(Api().RenameCollection(user, At(user, 1), u"New"), kFail);
    // These three are compared as function pointers: the plug-in does not offer them, and a caller
    // has to check for null before using one.
    EXPECT_EQ(Api().RenameItem, nullptr);
    EXPECT_EQ(Api().UpdateItem, nullptr);
    EXPECT_EQ(Api().InsertItemEx, nullptr);

    const UINT64 program = Open(true);
    ASSERT_EQ(Api().GetCollectionCount(program), 2);
    EXPECT_EQ(Api().RenameCollection(program, At(program, 1), nullptr), kFail);
    ASSERT_EQ(Api().RenameCollection(program, At(program, 1), u"New <one>"), 0);
    EXPECT_EQ(CollectionText(program, At(program, 1), 0), "New <one>");
    // Renaming changes the title inside the file, while the file keeps its name 1.xspf.
    EXPECT_TRUE(IsValidXspf(m_lists / "1.xspf"));
    EXPECT_NE(ReadFile(m_lists / "1.xspf").find("<title>New &lt;one&gt;</title>"),
              std::string::npos);
}

TEST_F(QueuesmithTest, AnImportPlaylistIsReusedAndKeptOutOfTheList)
{
    const stdfs::path a = Song(m_music / "a.mp3");
    // The file name differs from the one a new playlist of this title would get,
    // Phone_Import.xspf, so the test can tell reuse from creation.
    WriteFile(m_lists / "import.xspf", Xspf("Phone\\Import", "", {a}));
    const UINT64 handle = Open(false);
    ASSERT_EQ(Names(handle), (std::vector<std::string>{"Music", "Phone\\Import"}));
    UINT64 id = 0;
    ASSERT_EQ(Api().CreateCollection(handle, u"Phone\\Import", &id), 0);
    // The same file, emptied, and its name stored for the next reading.
    EXPECT_FALSE(stdfs::exists(m_lists / "Phone_Import.xspf"));
    EXPECT_EQ(ReadFile(m_lists / "import.xspf").find("<location>"), std::string::npos);
    HKEY key = nullptr;
    ASSERT_EQ(platform::config::RegOpenKeyEx(
                  HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana tessaly\\TSYZoriImportPls", 0,
                  KEY_READ, &key),
              0);
    WCHAR value[MAX_PATH] = {};
    // The size is given in bytes, not characters, and the call replaces it with the length of the
    // stored value.
    DWORD size = sizeof value;
    ASSERT_EQ(platform::config::RegQueryValueEx(key, u"Name", nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(value), &size),
              0);
    platform::config::RegCloseKey(key);
    // Only the part after the backslash is stored.
    EXPECT_EQ(U8(value), "Import");
    const UINT64 again = Open(false);
    // The file is still in the folder, but with its name now stored a new instance leaves it out.
    EXPECT_EQ(Names(again), std::vector<std::string>{"Music"});
}

TEST_F(QueuesmithTest, ParametersTakeOnlyTheHostsIds)
{
    const UINT64 handle = Open(false);
    struct ParamCase
    {
        INT32 nId;
        const WCHAR* pszValue;
        INT32 nResult;
    };
    const std::u16string longText(2000, u'x');
    // Parameters 7 and 10 take text far beyond MAX_PATH, yet 7 refuses null. Parameter 9 is given
    // "1" because "0" would delete the program's playlists.
    const ParamCase cases[] = {
        {7, longText.c_str(), 0}, {10, longText.c_str(), 0}, {8, u"0", 0},      {9, u"1", 0},
        {1, u".mp3", kFail},      {0, u"x", kFail},          {11, u"x", kFail}, {7, nullptr, kFail},
    };
    for (const ParamCase& c : cases)
    {
        EXPECT_EQ(Api().SetParam(handle, c.nId, c.pszValue), c.nResult) << c.nId;
    }
    EXPECT_EQ(Api().SetParam(0, 7, u"x"), kFail);
    UINT64 id = 0;
    // A new playlist needs a name, so null and empty text are refused alike; the last call has a
    // good name but no instance.
    EXPECT_EQ(Api().CreateCollection(handle, nullptr, &id), kFail);
    EXPECT_EQ(Api().CreateCollection(handle, u"", &id), kFail);
    EXPECT_EQ(Api().CreateCollection(0, u"x", &id), kFail);
}
} // namespace
