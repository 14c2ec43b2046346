// The playlist-file plug-in as the category library drives it: loaded by
// its file name, given the host's PC view and parameters, then counted,
// queried and edited through its exports. Playlists and media are real
// files below the test's own tree; removed files are looked for in the
// test's trash.

#include "lib/categories/model/WinFileSys.h"
#include "lib/plugins/extplaylist/tests/external_playlist_api.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::ExternalPlaylistApi;

// 0x80004005 is larger than the largest INT32, so the cast gives -2147467259, the negative number
// that exports returning INT32 are compared with.
constexpr INT32 kFail = static_cast<INT32>(0x80004005);

// The local static loads the plug-in on first use and keeps it for the whole run, so the tests
// share one library and its one table of handles. C++ makes this first initialisation safe between
// threads.
ExternalPlaylistApi& Api()
{
    static ExternalPlaylistApi api(u"Reelport.dll");
    return api;
}

// The result is a temporary: U16(a).c_str() is good only within the one call it is passed to.
// Where several calls need the pointer, the tests keep the string in a local.
std::u16string U16(const stdfs::path& path)
{
    return platform::base::Utf8ToUtf16(path.string());
}

// Binary mode keeps "\r\n" as it lies on disk, so comparisons are byte for byte. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes missing parent folders and replaces an existing file. The unnamed stream closes at the end
// of its statement, so the content is written out before the plug-in looks for it.
void WriteFile(const stdfs::path& path, const std::string& content)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Serves both as input and as the exact text expected back from the plug-in. Entries count from 1:
// a single "/x/a.mp3" gives "[Playlist]", "File1=/x/a.mp3", "NumberOfEntries=1" and "Version=2",
// each line ended by "\r\n".
std::string Pls(const std::vector<stdfs::path>& entries)
{
    std::string text = "[Playlist]\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        text += "File" + std::to_string(i + 1) + "=" + entries[i].string() + "\r\n";
    }
    return text + "NumberOfEntries=" + std::to_string(entries.size()) + "\r\nVersion=2\r\n";
}

class ReelportTest : public testing::Test
{
protected:
    // The two folders are siblings, so "../Elsewhere" taken from m_folder leads to m_outside; the
    // test with the climbing path depends on that.
    void SetUp() override
    {
        m_folder = m_root.Root() / "home" / "Lists";
        m_outside = m_root.Root() / "home" / "Elsewhere";
        stdfs::create_directories(m_folder);
        stdfs::create_directories(m_outside);
    }

    // Runs before the fixture's members are destroyed, so m_view is still alive while the
    // instances that were given its address end. A test that destroys a handle itself must not add
    // it to m_handles, or it would be ended twice.
    void TearDown() override
    {
        for (UINT64 handle : m_handles)
        {
            EXPECT_EQ(Api().Destroy(handle), 0);
        }
    }

    // The content carries the file's name, so its size follows from it: "a.mp3" gives "ID3 song
    // a.mp3", 14 bytes. The path is handed back for use in Pls.
    stdfs::path Song(const stdfs::path& path)
    {
        WriteFile(path, "ID3 song " + path.filename().string());
        return path;
    }

    // An instance with the parameters the host sends, in its order.
    UINT64 Open(const char16_t* kind = u".pls", bool showFolder = false)
    {
        const UINT64 handle = Api().Create(0, 0, 0, u".mp3;.ogg;");
        // Registered before the parameters are set, so TearDown ends the instance even when one of
        // the checks below fails.
        m_handles.push_back(handle);
        const std::u16string folder = U16(m_folder);
        EXPECT_EQ(Api().SetParam(handle, 0, folder.c_str()), 0);
        EXPECT_EQ(Api().SetParam(handle, 3, &m_view), 0);
        EXPECT_EQ(Api().SetParam(handle, 2, kind), 0);
        if (showFolder)
        {
            // Flags are passed as the address of a BYTE, while texts are passed as the pointer to
            // their characters.
            const BYTE show = 1;
            EXPECT_EQ(Api().SetParam(handle, 11, &show), 0);
        }
        // Narrower than the list given to Create, which also names ".ogg": the tests expect ".ogg"
        // entries to be left out.
        EXPECT_EQ(Api().SetParam(handle, 1, u".mp3"), 0);
        const BYTE saveAtOnce = 1;
        EXPECT_EQ(Api().SetParam(handle, 12, &saveAtOnce), 0);
        return handle;
    }

    // Property 0 is the name, 1 the path of the playlist file, and 3 to 9 are bits given as "0" or
    // "1". The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value; a failed call leaves the zeroed buffer and so gives an empty string.
    static std::string CollectionText(UINT64 handle, UINT64 id, int property)
    {
        WCHAR out[MAX_PATH] = {};
        EXPECT_EQ(Api().GetCollectionProperty(handle, id, property, out), 0) << property;
        return platform::base::Utf16ToUtf8(out);
    }

    // The tests use property 0 for the file name, 1 for the full path, 5 for the size padded to 40
    // digits and 7 for the item's ID as 16 hexadecimal digits.
    static std::string MediaText(UINT64 handle, UINT64 id, int index, int property)
    {
        WCHAR out[MAX_PATH] = {};
        EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, id, index, property, out), 0) << property;
        return platform::base::Utf16ToUtf8(out);
    }

    // The collection whose name is given, or 0.
    static UINT64 CollectionNamed(UINT64 handle, const std::string& name)
    {
        // A refused handle answers with the negative kFail, so the loop does not run and the
        // result is 0.
        const int count = Api().GetCollectionCount(handle);
        for (int i = 0; i < count; ++i)
        {
            const UINT64 id = Api().GetCollectionIDByIndex(handle, i);
            if (CollectionText(handle, id, 0) == name)
            {
                return id;
            }
        }
        return 0;
    }

    // Keeps the plug-in's index order, so comparing the result with a list also checks the order
    // of the entries.
    static std::vector<std::string> MediaPaths(UINT64 handle, UINT64 id)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < Api().GetMediaCount(handle, id); ++i)
        {
            paths.push_back(MediaText(handle, id, i, 1));
        }
        return paths;
    }

    stdfs::path TrashFiles() const
    {
        return *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Trash" /
               "files";
    }

    // Looks for the bare file name, so it finds an item only if the trash kept that name.
    bool InTrash(const std::string& name) const { return stdfs::exists(TrashFiles() / name); }

    // Declared first and therefore destroyed last, after the view and the paths that refer to
    // places below it.
    corvana::testing::ScopedRoot m_root{true};
    // Its address is handed to the plug-in as parameter 3, so it has to outlive each instance
    // opened through Open.
    CWinFileSys m_view;
    stdfs::path m_folder;
    stdfs::path m_outside;
    std::vector<UINT64> m_handles;
};

TEST_F(ReelportTest, BadHandlesAndMissingParametersFailWithoutATree)
{
    EXPECT_EQ(Api().GetCollectionCount(0), kFail);
    // This export returns a 64-bit ID, so the failure code arrives sign-extended: 0x80004005
    // becomes 0xFFFFFFFF80004005. A caller that tests only for 0 would take it for an ID.
    EXPECT_EQ(Api().GetCollectionIDByIndex(0, 0), 0xFFFFFFFF80004005ull);
    // Unlike the collection count, the media count answers a bad handle with 0 and not with kFail.
    EXPECT_EQ(Api().GetMediaCount(0, 1), 0);
    EXPECT_EQ(Api().SetParam(0, 0, u"x"), kFail);
    EXPECT_EQ(Api().Destroy(0), 0);
    // Without a view nothing is built.
    const UINT64 bare = Api().Create(0, 0, 0, nullptr);
    // An ASSERT, because with a handle of 0 the checks below would only repeat those made above.
    ASSERT_NE(bare, 0u);
    EXPECT_EQ(Api().GetCollectionCount(bare), 0);
    EXPECT_EQ(Api().GetCollectionIDByIndex(bare, 0), 0u);
    EXPECT_EQ(Api().Destroy(bare), 0);
    // A freed handle is refused rather than followed.
    EXPECT_EQ(Api().GetCollectionCount(bare), kFail);
    EXPECT_EQ(Api().SetParam(bare, 0, u"x"), kFail);
}

// Each host thread drives instances of its own (a session per thread, each
// making and ending instances as it reloads), so they share nothing but
// the plug-in's table of handles.
TEST_F(ReelportTest, HostThreadsEachWithTheirOwnInstancesDoNotDisturbEachOther)
{
    // Eight threads, 300 rounds and eight instances a round make 19200 instances, enough turnover
    // for creating and destroying to overlap between threads.
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    constexpr int kLive = 8; // instances a thread holds at once
    std::vector<stdfs::path> folders;
    for (int t = 0; t < kThreads; ++t)
    {
        const stdfs::path folder = m_root.Root() / ("host" + std::to_string(t));
        const stdfs::path song = Song(folder / ("song" + std::to_string(t) + ".mp3"));
        WriteFile(folder / "a.pls", Pls({song}));
        // Lists the same song twice. With the one entry of "a.pls" the folder holds three entries,
        // the total each thread expects below, so a repeated entry has to be counted again.
        WriteFile(folder / "b.pls", Pls({song, song}));
        folders.push_back(folder);
    }
    // Each thread writes only the element at its own index, so no lock is needed, and the main
    // thread reads the results after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<UINT64> lastHandles(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The index is captured by value because the loop goes on changing it; the vectors are
        // captured by reference and live until the threads are joined.
        threads.emplace_back(
            [&, t]
            {
                CWinFileSys view;
                const std::u16string folder = U16(folders[t]);
                for (int round = 0; round < kRounds; ++round)
                {
                    UINT64 handles[kLive] = {};
                    for (UINT64& handle : handles)
                    {
                        handle = Api().Create(0, 0, 0, u".mp3;");
                        // The order matches Open: folder, view, kind, extension. The chain stops
                        // at the first refusal, so an instance adds at most one failure here.
                        const bool set = Api().SetParam(handle, 0, folder.c_str()) == 0 &&
                                         Api().SetParam(handle, 3, &view) == 0 &&
                                         Api().SetParam(handle, 2, u".pls") == 0 &&
                                         Api().SetParam(handle, 1, u".mp3") == 0;
                        failures[t] += set ? 0 : 1;
                    }
                    // Now and then one of them reads its folder.
                    if (round % 50 == 0)
                    {
                        // Rounds 0, 50, 100, 150, 200 and 250 pick slots 0, 2, 4, 6, 0 and 2, so
                        // the instance that is read varies and the others end without ever being
                        // asked for a count.
                        const UINT64 handle = handles[round % kLive];
                        int entries = 0;
                        for (int i = 0; i < Api().GetCollectionCount(handle); ++i)
                        {
                            entries += Api().GetMediaCount(handle,
                                                           Api().GetCollectionIDByIndex(handle, i));
                        }
                        failures[t] += entries == 3 ? 0 : 1;
                    }
                    for (UINT64 handle : handles)
                    {
                        failures[t] += Api().Destroy(handle) == 0 ? 0 : 1;
                    }
                    // Already destroyed at this point. The main thread uses it after the joins to
                    // check that the handle is still refused.
                    lastHandles[t] = handles[0];
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        EXPECT_EQ(Api().GetCollectionCount(lastHandles[t]), kFail) << "a destroyed instance";
    }
}

// A handle of an instance that is gone never reaches a later instance, and
// a number the plug-in never gave out reaches none.
TEST_F(ReelportTest, StaleAndForeignHandlesAreRefused)
{
    const UINT64 first = Open();
    // Not added to m_handles, because the test destroys it itself on the way to a stale handle.
    const UINT64 second = Api().Create(0, 0, 0, nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(Api().Destroy(second), 0);
    const UINT64 third = Open();
    EXPECT_NE(third, second) << "handles are never given out twice";
    EXPECT_EQ(Api().SetParam(second, 2, u".m3u"), kFail);
    EXPECT_EQ(Api().GetCollectionCount(second), kFail);
    EXPECT_EQ(Api().GetCollectionCount(first + second + third + 1), kFail);
    // The address of a live object, passed as a number: a handle has to be looked up in the table
    // and not followed as a pointer.
    EXPECT_EQ(Api().GetCollectionCount(reinterpret_cast<UINT64>(&m_view)), kFail);
    // Zero is the right count here, since the folder holds no playlist; a refused handle would
    // give kFail.
    EXPECT_EQ(Api().GetCollectionCount(third), 0) << "the live ones still answer";
}

TEST_F(ReelportTest, ParametersAreCheckedAsTheHostSendsThem)
{
    const UINT64 handle = Api().Create(0, 0, 0, nullptr);
    m_handles.push_back(handle);
    struct ParamCase
    {
        INT32 nId;
        const void* pValue;
        INT32 nResult;
    };
    const BYTE flag = 1;
    const INT32 deviceKind = 4;
    // Sixteen characters are already too many for an extension.
    const std::u16string longExtension(16, u'x');
    // MAX_PATH characters leave no room for the terminating zero in a buffer of MAX_PATH, so such
    // a folder has to be refused and not cut.
    const std::u16string longFolder(MAX_PATH, u'a');
    // The kind is accepted in capitals too, but an unknown or null kind is refused, while an empty
    // extension is accepted. The rows run in order on one instance, so the kinds replace one
    // another.
    const ParamCase cases[] = {
        {2, u".PLS", 0},
        {2, u".m3u", 0},
        {2, u".tsy", 0},
        {2, u".pla", 0},
        {2, u".wpl", kFail},
        {2, nullptr, kFail},
        {1, u"", 0},
        {1, longExtension.c_str(), kFail},
        {0, longFolder.c_str(), kFail},
        {4, &deviceKind, 0},
        {11, &flag, 0},
        {12, &flag, 0},
        {6, u"x", kFail},
        {7, u"x", kFail},
        {9, u"x", kFail},
        {13, u"x", kFail},
    };
    for (const ParamCase& c : cases)
    {
        EXPECT_EQ(Api().SetParam(handle, c.nId, c.pValue), c.nResult) << c.nId;
    }
    // A 33rd extension is passed over, and still answers 0.
    for (int i = 0; i < 33; ++i)
    {
        // Gives ".e0" to ".e32", all different, so the last one is not passed over merely as a
        // repeat.
        const std::u16string extension = u".e" + platform::base::Utf8ToUtf16(std::to_string(i));
        EXPECT_EQ(Api().SetParam(handle, 1, extension.c_str()), 0) << i;
    }
}

TEST_F(ReelportTest, PlaylistFilesBecomeCollectionsOfTheirMediaFiles)
{
    const stdfs::path a = Song(m_folder / "a.mp3");
    const stdfs::path b = Song(m_outside / "b.mp3");
    const stdfs::path other = Song(m_outside / "c.ogg");
    // Four entries, of which two survive: "c.ogg" has an extension that was not admitted, and
    // "gone.mp3" does not exist.
    WriteFile(m_folder / "Road.pls", Pls({a, b, other, m_outside / "gone.mp3"}));
    WriteFile(m_folder / "Quiet.pls", Pls({b}));
    // Lists a real song but has another kind of playlist file, so it must not raise the count of
    // two.
    WriteFile(m_folder / "notes.m3u", "#EXTM3U\r\n" + a.string() + "\r\n");
    const UINT64 handle = Open();

    ASSERT_EQ(Api().GetCollectionCount(handle), 2);
    const UINT64 road = CollectionNamed(handle, "Road");
    ASSERT_NE(road, 0u);
    EXPECT_EQ(CollectionText(handle, road, 1), (m_folder / "Road.pls").string());
    // Only ".mp3" was admitted, and only files that are there.
    EXPECT_EQ(MediaPaths(handle, road), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(MediaText(handle, road, 0, 0), "a.mp3");
    EXPECT_EQ(MediaText(handle, road, 0, 6), "0");
    // The file is 14 bytes long, so the expected text is 38 zeros followed by "14", 40 digits in
    // all.
    const auto size = static_cast<UINT64>(stdfs::file_size(a));
    EXPECT_EQ(MediaText(handle, road, 0, 5),
              std::string(40 - std::to_string(size).size(), '0') + std::to_string(size));
    EXPECT_EQ(MediaText(handle, road, 0, 4).size(), 40u);
    EXPECT_EQ(MediaText(handle, road, 0, 7).size(), 16u);

    WCHAR out[MAX_PATH] = {};
    for (int property : {2, 3, 8, 100})
    {
        EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, road, 0, property, out), kFail) << property;
    }
    // With two media files the valid indexes are 0 and 1, so these are the nearest values on
    // either side.
    for (int index : {-1, 2})
    {
        EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, road, index, 0, out), kFail) << index;
    }
    // A number close to a real ID must be refused like any other unknown one. The property call
    // reports kFail for it, while the media count answers 0.
    EXPECT_EQ(Api().GetMediaPropertyByIndex(handle, road + 8, 0, 0, out), kFail);
    EXPECT_EQ(Api().GetMediaCount(handle, road + 8), 0);
    EXPECT_EQ(Api().GetCollectionIDByIndex(handle, 2), 0u);
    EXPECT_EQ(Api().GetCollectionIDByIndex(handle, -1), 0u);
}

TEST_F(ReelportTest, CollectionPropertiesAnswerTheAttributeBits)
{
    WriteFile(m_folder / "Road.pls", Pls({}));
    const UINT64 handle = Open();
    ASSERT_EQ(Api().GetCollectionCount(handle), 1);
    const UINT64 road = Api().GetCollectionIDByIndex(handle, 0);
    struct BitCase
    {
        int nProperty;
        const char* pszText;
    };
    // Of the properties 3 to 9 only 6 and 9 are set for a plain playlist file.
    const BitCase bits[] = {{3, "0"}, {4, "0"}, {5, "0"}, {6, "1"}, {7, "0"}, {8, "0"}, {9, "1"}};
    for (const BitCase& c : bits)
    {
        EXPECT_EQ(CollectionText(handle, road, c.nProperty), c.pszText) << c.nProperty;
    }
    WCHAR out[MAX_PATH] = {};
    // 2 and 10 lie just outside the run of bits; -1 shows that a negative number is refused as
    // well.
    for (int property : {2, 10, 12, -1})
    {
        EXPECT_EQ(Api().GetCollectionProperty(handle, road, property, out), kFail) << property;
    }
    EXPECT_EQ(Api().GetCollectionProperty(handle, road + 8, 0, out), kFail);
    EXPECT_EQ(Api().GetCollectionProperty(handle, road, 0, nullptr), kFail);
    // Renaming is refused for collections and for items alike, even with a valid collection ID.
    EXPECT_EQ(Api().RenameCollection(handle, road, u"New"), kFail);
    EXPECT_EQ(Api().RenameItem(handle, road, 1, u"New", out), kFail);
}

TEST_F(ReelportTest, TheFolderItselfIsACollectionOnlyWhenAsked)
{
    Song(m_folder / "a.mp3");
    // Lies one level down and has to be counted in the folder's own collection, which makes its
    // media count 2.
    Song(m_folder / "Sub" / "b.mp3");
    WriteFile(m_folder / "Road.pls", Pls({}));
    const UINT64 hidden = Open();
    EXPECT_EQ(Api().GetCollectionCount(hidden), 1);
    const UINT64 shown = Open(u".pls", true);
    ASSERT_EQ(Api().GetCollectionCount(shown), 2);
    // The folder's own node comes first, ahead of the playlists, so index 0 finds it.
    const UINT64 folder = Api().GetCollectionIDByIndex(shown, 0);
    EXPECT_EQ(Api().GetMediaCount(shown, folder), 2);
    // The folder's own node is not a playlist that can be removed.
    EXPECT_EQ(Api().RemoveCollection(shown, folder), kFail);
    EXPECT_TRUE(stdfs::exists(m_folder / "a.mp3"));
}

TEST_F(ReelportTest, AFolderThatCannotBeResolvedLeavesNoTreeAndIsTriedAgain)
{
    // A file where a folder of the path should be: the folder cannot be made.
    WriteFile(m_root.Root() / "home" / "blocked", "x");
    // Changed before Open, which sends m_folder to the instance.
    m_folder = m_root.Root() / "home" / "blocked" / "Lists";
    const UINT64 handle = Open();
    EXPECT_EQ(Api().GetCollectionCount(handle), 0);
    UINT64 id = 0;
    EXPECT_EQ(Api().CreateCollection(handle, u"New", &id), kFail);
    stdfs::remove(m_root.Root() / "home" / "blocked");
    // WriteFile makes the folder now that the blocking file is gone. The same handle then finds
    // the playlist without its parameters being sent again, so an earlier failure must not be
    // remembered as an empty result.
    WriteFile(m_folder / "Road.pls", Pls({}));
    EXPECT_EQ(Api().GetCollectionCount(handle), 1);
}

TEST_F(ReelportTest, NewCollectionsAndItemsAreWrittenToThePlaylistFiles)
{
    const stdfs::path a = Song(m_outside / "a.mp3");
    const stdfs::path b = Song(m_outside / "b.mp3");
    const UINT64 handle = Open();
    ASSERT_EQ(Api().GetCollectionCount(handle), 0);
    UINT64 mix = 0;
    ASSERT_EQ(Api().CreateCollection(handle, u"Mix", &mix), 0);
    ASSERT_NE(mix, 0u);
    // The new playlist is on disk at once, as a complete file with "NumberOfEntries=0".
    EXPECT_EQ(ReadFile(m_folder / "Mix.pls"), Pls({}));
    // The calls below still use mix, so a refused call must leave the ID it was given usable.
    EXPECT_EQ(Api().CreateCollection(handle, nullptr, &mix), kFail);
    UINT64 ignored = 0;
    // The refusals differ: a null name gives kFail, an empty one 1 and one that is too long 5.
    EXPECT_EQ(Api().CreateCollection(handle, u"", &ignored), 1);
    EXPECT_EQ(Api().CreateCollection(handle, std::u16string(300, u'n').c_str(), &ignored), 5);

    UINT64 itemA = 0;
    ASSERT_EQ(Api().InsertItem(handle, mix, U16(a).c_str(), &itemA), 0);
    EXPECT_NE(itemA, 0u);
    EXPECT_EQ(ReadFile(m_folder / "Mix.pls"), Pls({a}));
    // Without saving now the change is counted and the file stays.
    UINT64 itemB = 0;
    // The 0 before the last argument holds back the write that InsertItem makes at once.
    ASSERT_EQ(Api().InsertItemEx(handle, mix, U16(b).c_str(), 0, &itemB), 0);
    EXPECT_EQ(Api().IsNeedUpdatePlaylistFile(handle, mix), 1);
    EXPECT_EQ(ReadFile(m_folder / "Mix.pls"), Pls({a}));
    // Here 1 means that the file was written, unlike the exports where 0 is success; an unknown
    // collection gives 0, as the last check shows.
    EXPECT_EQ(Api().UpdatePlaylistFile(handle, mix), 1);
    EXPECT_EQ(Api().IsNeedUpdatePlaylistFile(handle, mix), 0);
    EXPECT_EQ(ReadFile(m_folder / "Mix.pls"), Pls({a, b}));

    EXPECT_EQ(Api().InsertItem(handle, mix, U16(m_outside / "none.mp3").c_str(), &ignored), kFail);
    EXPECT_EQ(Api().InsertItem(handle, 0, U16(a).c_str(), &ignored), kFail);
    EXPECT_EQ(Api().InsertItem(handle, mix, nullptr, &ignored), kFail);
    EXPECT_EQ(Api().IsNeedUpdatePlaylistFile(handle, 0), kFail);
    EXPECT_EQ(Api().UpdatePlaylistFile(handle, mix + 8), 0);
}

TEST_F(ReelportTest, RemovingAnEntryNeverDeletesTheMediaFile)
{
    // The file lies inside the playlist folder and no other playlist lists
    // it: still only the entry goes.
    const stdfs::path a = Song(m_folder / "a.mp3");
    const stdfs::path b = Song(m_folder / "b.mp3");
    WriteFile(m_folder / "Mix.pls", Pls({a, b}));
    const UINT64 handle = Open();
    ASSERT_EQ(Api().GetCollectionCount(handle), 1);
    const UINT64 mix = Api().GetCollectionIDByIndex(handle, 0);
    // Property 7 is the ID as hexadecimal text, so it is parsed with base 16 to get the number
    // that the removal calls take.
    const UINT64 itemA = std::stoull(MediaText(handle, mix, 0, 7), nullptr, 16);

    EXPECT_EQ(Api().RemoveItemEx(handle, mix, itemA + 8, 1), kFail);
    EXPECT_EQ(Api().RemoveItem(handle, mix, 0), kFail);
    // The last argument again holds back the write, so the change stays pending until
    // UpdatePlaylistFile.
    ASSERT_EQ(Api().RemoveItemEx(handle, mix, itemA, 0), 0);
    EXPECT_EQ(Api().IsNeedUpdatePlaylistFile(handle, mix), 1);
    ASSERT_EQ(Api().UpdatePlaylistFile(handle, mix), 1);
    EXPECT_EQ(ReadFile(m_folder / "Mix.pls"), Pls({b}));
    EXPECT_TRUE(stdfs::exists(a));
    EXPECT_FALSE(InTrash("a.mp3"));
}

TEST_F(ReelportTest, RemovingAPlaylistRecyclesOnlyItsOwnFilesInsideTheFolder)
{
    const stdfs::path own = Song(m_folder / "own.mp3");
    const stdfs::path shared = Song(m_folder / "shared.mp3");
    const stdfs::path outside = Song(m_outside / "outside.mp3");
    // Inside the folder by name only: a link to a file elsewhere, and a
    // path that climbs out with "..".
    const stdfs::path target = Song(m_outside / "target.mp3");
    stdfs::create_symlink(target, m_folder / "link.mp3");
    const stdfs::path climbing = m_folder / ".." / "Elsewhere" / "climb.mp3";
    Song(m_outside / "climb.mp3");
    // Only "own.mp3" may go to the trash with this playlist. "shared.mp3" is also listed by
    // "Keep.pls", "outside.mp3" lies elsewhere, and the last two only look as if they were inside
    // the folder.
    WriteFile(m_folder / "Mix.pls", Pls({own, shared, outside, m_folder / "link.mp3", climbing}));
    WriteFile(m_folder / "Keep.pls", Pls({shared}));
    const UINT64 handle = Open();
    ASSERT_EQ(Api().GetCollectionCount(handle), 2);
    const UINT64 mix = CollectionNamed(handle, "Mix");
    // The link and the climbing path both lead to real files, so all five entries are admitted and
    // the removal below has to judge each of them.
    ASSERT_EQ(Api().GetMediaCount(handle, mix), 5);

    EXPECT_EQ(Api().RemoveCollection(handle, 0), kFail);
    EXPECT_EQ(Api().RemoveCollection(handle, mix + 8), kFail);
    ASSERT_EQ(Api().RemoveCollection(handle, mix), 0);
    EXPECT_EQ(Api().GetCollectionCount(handle), 1);
    EXPECT_FALSE(stdfs::exists(m_folder / "Mix.pls"));
    EXPECT_TRUE(InTrash("Mix.pls"));
    EXPECT_FALSE(stdfs::exists(own));
    EXPECT_TRUE(InTrash("own.mp3"));
    for (const stdfs::path& kept : {shared, outside, target, m_outside / "climb.mp3"})
    {
        EXPECT_TRUE(stdfs::exists(kept)) << kept;
    }
    // is_symlink looks at the link itself and does not follow it, so this shows that the link was
    // kept as well as its target.
    EXPECT_TRUE(stdfs::is_symlink(m_folder / "link.mp3"));
}

TEST_F(ReelportTest, UpdatedPathsReachEveryPlaylistWhenTheyAreWritten)
{
    const stdfs::path a = Song(m_outside / "a.mp3");
    const stdfs::path b = Song(m_outside / "b.mp3");
    WriteFile(m_folder / "One.pls", Pls({a, b}));
    WriteFile(m_folder / "Two.pls", Pls({a}));
    const UINT64 handle = Open();
    EXPECT_EQ(Api().UpdateItem(handle, U16(a).c_str(), U16(b).c_str()), kFail); // no tree yet
    ASSERT_EQ(Api().GetCollectionCount(handle), 2);
    const stdfs::path moved = m_outside / "moved.mp3";
    // Moved on disk first, so that the new path names a real file when the plug-in is told of it.
    stdfs::rename(a, moved);
    ASSERT_EQ(Api().UpdateItem(handle, U16(a).c_str(), U16(moved).c_str()), 0);
    EXPECT_EQ(Api().UpdateItem(handle, nullptr, U16(moved).c_str()), kFail);
    const UINT64 one = CollectionNamed(handle, "One");
    const UINT64 two = CollectionNamed(handle, "Two");
    // One call changes the entry in both playlists, though it names no collection.
    EXPECT_EQ(MediaPaths(handle, two), std::vector<std::string>{moved.string()});
    // Nothing is written until the host asks.
    EXPECT_EQ(ReadFile(m_folder / "Two.pls"), Pls({a}));
    ASSERT_EQ(Api().UpdatePlaylistFile(handle, one), 1);
    ASSERT_EQ(Api().UpdatePlaylistFile(handle, two), 1);
    // The new path takes the old one's place: it stays ahead of b and is not added at the end.
    EXPECT_EQ(ReadFile(m_folder / "One.pls"), Pls({moved, b}));
    EXPECT_EQ(ReadFile(m_folder / "Two.pls"), Pls({moved}));
}

TEST_F(ReelportTest, PlaylistKindsReadAndWriteTheirOwnFiles)
{
    const stdfs::path a = Song(m_outside / "a.mp3");
    const stdfs::path b = Song(m_outside / "b.mp3");
    struct KindCase
    {
        const char16_t* pszKind;
        const char* pszFile;
        std::string strContent;
        std::string strAfterInsert;
    };
    // For ".m3u" the lines already there are kept and the new entry is added as a bare path,
    // without an "#EXTINF" line. ".tsy" uses the same text as ".pls".
    const KindCase kinds[] = {
        {u".m3u", "Mix.m3u", "#EXTM3U\r\n#EXTINF:12,A\r\n" + a.string() + "\r\n",
         "#EXTM3U\r\n#EXTINF:12,A\r\n" + a.string() + "\r\n" + b.string() + "\r\n"},
        {u".tsy", "Mix.tsy", Pls({a}), Pls({a, b})},
        {u".pls", "Mix.pls", Pls({a}), Pls({a, b})},
    };
    for (const KindCase& kind : kinds)
    {
        SCOPED_TRACE(kind.pszFile);
        // Clears the files of the previous kind, so that each round starts with one matching
        // playlist; WriteFile makes the folder again.
        stdfs::remove_all(m_folder);
        WriteFile(m_folder / kind.pszFile, kind.strContent);
        WriteFile(m_folder / "Other.wpl", "<smil/>");
        const UINT64 handle = Open(kind.pszKind);
        ASSERT_EQ(Api().GetCollectionCount(handle), 1);
        const UINT64 mix = Api().GetCollectionIDByIndex(handle, 0);
        EXPECT_EQ(CollectionText(handle, mix, 0), "Mix");
        EXPECT_EQ(MediaPaths(handle, mix), std::vector<std::string>{a.string()});
        UINT64 item = 0;
        ASSERT_EQ(Api().InsertItem(handle, mix, U16(b).c_str(), &item), 0);
        EXPECT_EQ(ReadFile(m_folder / kind.pszFile), kind.strAfterInsert);
    }
}

TEST_F(ReelportTest, WithoutAPlaylistKindTheFoldersBelowAreTheCollections)
{
    Song(m_folder / "loose.mp3");
    Song(m_folder / "Live" / "a.mp3");
    Song(m_folder / "Live" / "Deeper" / "b.mp3");
    Song(m_folder / "Studio" / "c.mp3");
    // Built by hand because Open always sends a kind, and this test needs parameter 2 left unset.
    const UINT64 handle = Api().Create(0, 0, 0, nullptr);
    m_handles.push_back(handle);
    const std::u16string folder = U16(m_folder);
    ASSERT_EQ(Api().SetParam(handle, 0, folder.c_str()), 0);
    ASSERT_EQ(Api().SetParam(handle, 3, &m_view), 0);
    ASSERT_EQ(Api().SetParam(handle, 1, u".mp3"), 0);
    // "loose.mp3" lies directly in the folder and belongs to neither collection. "Deeper" is not a
    // collection of its own: its song counts towards "Live", which therefore has two.
    ASSERT_EQ(Api().GetCollectionCount(handle), 2);
    const UINT64 live = CollectionNamed(handle, "Live");
    ASSERT_NE(live, 0u);
    EXPECT_EQ(Api().GetMediaCount(handle, live), 2);
    EXPECT_EQ(Api().GetMediaCount(handle, CollectionNamed(handle, "Studio")), 1);
}

TEST_F(ReelportTest, DevicePlaylistsAreNotBuiltOnThePC)
{
    WriteFile(m_folder / "Mix.pla", "");
    // Open expects the kind ".pla" to be accepted as a parameter; only the building yields
    // nothing, although a matching file is there.
    const UINT64 handle = Open(u".pla");
    EXPECT_EQ(Api().GetCollectionCount(handle), 0);
}
} // namespace
