/*
 * Drives the category library through its exported calls against a small tree of real files and
 * checks return codes, ids, labels and attribute values. The common fixture writes the files,
 * opens one session filtered to .mp3, loads the root and keeps the reload's error before other
 * calls can change it. The tests then walk from the root id to children by index and read
 * attributes by node id. Several depend on what has been loaded or handed out so far: a
 * sub-collection is updated before its files are read, and an id already fetched no longer counts
 * as new. Extra sessions show what belongs to one session alone.
 */
#include "shelver_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace shelver_test
{
namespace
{
// Five files give the cases their numbers: the root shows one .mp3 of two bytes, b.wma is there to
// be filtered out, Album holds a file of its own and one a level deeper, and Other supplies a
// second sub-collection. A changed name or content here shifts the counts, sizes and indexes
// expected below.
class SessionTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        // The base creates the music folder and sets m_music, which Make, Music and Open build
        // their paths from, so it has to run first.
        ShelverTest::SetUp();
        Make("a.mp3", "aa");
        Make("b.wma", "bbb");
        Make("Album/c.mp3", "c");
        Make("Album/Disc/d.mp3", "d");
        Make("Other/e.mp3", "e");
        m_session = Open(Music(), Music(), u".mp3", u"", u".xyz");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // m_session without checking it again.
        ASSERT_NE(m_session, nullptr);
        m_rootId = api.GetRootID(m_session);
        api.Update(m_session, m_rootId, 1);
        // Read straight after the reload, because a later GetNum replaces the session's last
        // error.
        m_updateError = api.GetLastError(m_session);
    }

    void* m_session = nullptr;
    ItemID m_rootId = 0;
    // Starts at 1 so that the expected 0 can only come from the read after the reload.
    DWORD m_updateError = 1;
};

TEST_F(SessionTest, AnExtensionOutsideTheTableGivesAFolderCollection)
{
    ASSERT_NE(m_rootId, 0u);
    WCHAR type[MAX_PATH] = {};
    ASSERT_EQ(api.GetExternPlaylistType(m_session, m_rootId, type), 0);
    EXPECT_EQ(std::u16string(type), u"Normal");
    EXPECT_EQ(Labels(m_session, m_rootId), (std::vector<std::u16string>{u"a.mp3"}));
    EXPECT_EQ(Labels(m_session, m_rootId, true), (std::vector<std::u16string>{u"Album", u"Other"}));
    EXPECT_EQ(m_updateError, 0u) << "a reload ends with no error";
    // The Labels calls above went through GetNum, which left 1 here; that is why the reload's own
    // result had to be saved in SetUp.
    EXPECT_EQ(api.GetLastError(m_session), 1u) << "GetNum sets it";
}

TEST_F(SessionTest, IdsAreCheckedByKind)
{
    const ItemID album = Child(m_session, m_rootId, 0, true);
    const ItemID file = Child(m_session, m_rootId, 0);
    // The last argument states the kind the id must have: 1 for a category, 0 for a file. An
    // existing id asked for under the wrong kind is refused like an unknown one.
    EXPECT_TRUE(api.CheckValidID(m_session, m_rootId, 1));
    EXPECT_FALSE(api.CheckValidID(m_session, m_rootId, 0));
    EXPECT_TRUE(api.CheckValidID(m_session, album, 1));
    EXPECT_TRUE(api.CheckValidID(m_session, file, 0));
    EXPECT_FALSE(api.CheckValidID(m_session, file, 1));
    EXPECT_FALSE(api.CheckValidID(m_session, 0, 1));
    EXPECT_FALSE(api.CheckValidID(m_session, 12345, 0)) << "an id that names no node";
    EXPECT_EQ(api.GetParentID(m_session, album), m_rootId);
    EXPECT_EQ(api.GetParentID(m_session, m_rootId), 0u);
    EXPECT_EQ(api.GetParentID(m_session, 12345), 0u);
    EXPECT_EQ(api.GetItemIndexByID(m_session, m_rootId, 1, album), 0);
    // Index 0 is a real position, as the line above shows, so a missing item is reported as -1.
    EXPECT_EQ(api.GetItemIndexByID(m_session, m_rootId, 0, 12345), -1);
    // A null session answers 2, while an unknown id in a live session answers 0. GetItemID marks
    // its failure with all bits set instead.
    EXPECT_EQ(api.GetNum(nullptr, m_rootId, 0), 2);
    EXPECT_EQ(api.GetNum(m_session, 12345, 0), 0);
    EXPECT_EQ(api.GetItemID(nullptr, m_rootId, 0, 0), ~ItemID{0});

    // Opened with the same folders and filter as m_session, so the session is the only thing that
    // differs when the id is refused.
    void* second = Open(Music(), Music(), u".mp3", u"", u".xyz");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(api.CheckValidID(second, file, 0)) << "ids belong to their session";
}

TEST_F(SessionTest, SubCollectionsHoldEverythingBelowTheirFolder)
{
    const ItemID album = Child(m_session, m_rootId, 0, true);
    // The root's reload leaves sub-collections unloaded, so the album needs its own update before
    // its files can be listed.
    api.Update(m_session, album, 0);
    // d.mp3 lies in Album/Disc, yet it is listed directly under Album: the collection is flat and
    // Disc does not appear as a level.
    EXPECT_EQ(Labels(m_session, album), (std::vector<std::u16string>{u"c.mp3", u"d.mp3"}));
    EXPECT_EQ(Text(m_session, album, 3), Music("Album"));
    WCHAR path[MAX_PATH] = {};
    ASSERT_EQ(api.GetItemAttribute(m_session, album, 9, path), 0);
    EXPECT_EQ(std::u16string(path), Music("Album"));
}

TEST_F(SessionTest, NewItemsAreReportedOnce)
{
    const ItemID first = Child(m_session, m_rootId, 0, true);
    ItemID out[4] = {};
    // Root has two sub-collections. Child has just handed out Album, so of the four places offered
    // only one is filled, with Other.
    EXPECT_EQ(api.GetNextNewItems(m_session, m_rootId, 4, out, 1), 1);
    EXPECT_NE(out[0], first) << "the one GetItemID handed out is not new";
    // The call before has reported Other, and being reported uses up its newness, so nothing is
    // left.
    EXPECT_EQ(api.GetNextNewItems(m_session, m_rootId, 4, out, 1), 0);
    EXPECT_EQ(api.GetNextNewItems(m_session, m_rootId, 0, out, 1), 0);
}

TEST_F(SessionTest, AttributesOfFilesAndCategories)
{
    const ItemID file = Child(m_session, m_rootId, 0);
    UINT64 value = 0;
    EXPECT_EQ(api.GetItemAttribute(m_session, file, 4, &value), 0);
    // The size in bytes of a.mp3, which SetUp wrote as "aa".
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(api.GetItemAttribute(m_session, m_rootId, 4, &value), 2) << "categories have no size";
    EXPECT_EQ(api.GetItemAttribute(m_session, file, 9, &value), 2);
    EXPECT_EQ(api.GetItemAttribute(m_session, 0, 5, &value), 2);
    EXPECT_EQ(api.GetItemAttribute(m_session, file, 6, &value), 0);
    EXPECT_NE(value, 0u);
    EXPECT_EQ(Text(m_session, file, 3), Music("a.mp3"));
    EXPECT_EQ(Text(m_session, file, 2), Music("a.mp3"));
    EXPECT_EQ(Text(m_session, 0, 1), Text(m_session, m_rootId, 1)) << "id 0 reads the root's name";
    // A null buffer for this text attribute still counts as success, unlike the bulk read, which
    // refuses a null buffer with 1.
    EXPECT_EQ(api.GetItemAttribute(m_session, file, 1, nullptr), 0);
    EXPECT_EQ(api.GetItemAttribute(m_session, file, 43, &value), 1);

    // Integer and text attributes are numbered from separate ranges: the first integer id is 11
    // and the first text id 27, whatever the order of the two calls.
    const INT32 integer = api.AddAttribution(m_session, 1);
    const INT32 text = api.AddAttribution(m_session, 2);
    EXPECT_EQ(integer, 11);
    EXPECT_EQ(text, 27);
    const INT32 number = 77;
    EXPECT_EQ(api.SetItemAttribute(m_session, file, integer, &number), 0);
    EXPECT_EQ(api.SetItemAttribute(m_session, file, text, u"Jazz \u00E9t\u00E9"), 0);
    EXPECT_EQ(api.SetItemAttribute(m_session, m_rootId, integer, &number), 1) << "files only";
    INT32 readNumber = 0;
    EXPECT_EQ(api.GetItemAttribute(m_session, file, integer, &readNumber), 0);
    EXPECT_EQ(readNumber, 77);
    EXPECT_EQ(Text(m_session, file, text), u"Jazz \u00E9t\u00E9");
    // Id 28 was not handed out by AddAttribution, yet Text expects the read to succeed and gives
    // an empty string.
    EXPECT_EQ(Text(m_session, file, text + 1), u"") << "an unset text reads empty";
    EXPECT_EQ(api.GetItemAttribute(m_session, m_rootId, integer, &readNumber), 1);

    const INT32 ints[2] = {5, 6};
    const WCHAR texts[1][MAX_PATH] = {u"Rock"};
    // Fills attributes by position from the start of each range: ints[0] goes to 11, ints[1] to 12
    // and texts[0] to 27. So 12 reads 6 below, and "Rock" replaces the text set earlier under 27.
    EXPECT_EQ(api.SetItemExtAttributes(m_session, file, 2, ints, 1, texts), 0);
    EXPECT_EQ(api.GetItemAttribute(m_session, file, 12, &readNumber), 0);
    EXPECT_EQ(readNumber, 6);
    EXPECT_EQ(Text(m_session, file, 27), u"Rock");
    EXPECT_EQ(api.SetItemExtAttributes(m_session, m_rootId, 2, ints, 1, texts), 1);
}

// A text longer than the caller's buffer of 260 characters is refused with
// a failure, not handed out cut or as an empty success.
TEST_F(SessionTest, TextsLongerThanTheCallersBufferAreRefused)
{
    const ItemID file = Child(m_session, m_rootId, 0);
    const INT32 text = api.AddAttribution(m_session, 2);
    const std::u16string longText(300, u't');
    // Storing 300 characters succeeds; the limit of 260 applies when the text is read back.
    EXPECT_EQ(api.SetItemAttribute(m_session, file, text, longText.c_str()), 0);
    // Begins with a character so that the empty result proves the refused call wrote a terminator
    // and did not just leave the buffer alone.
    WCHAR out[MAX_PATH] = {u'x'};
    EXPECT_EQ(api.GetItemAttribute(m_session, file, text, out), 1);
    EXPECT_EQ(out[0], 0);
    INT32 got = 0;
    WCHAR bulk[2][MAX_PATH] = {{u'x'}, {u'x'}};
    // One element that does not fit leaves the return code of the whole run at 0, so a caller sees
    // it only as an empty entry.
    EXPECT_EQ(api.GetItemAttributes(m_session, m_rootId, text, 0, 2, bulk, &got), 0);
    EXPECT_EQ(bulk[0][0], 0) << "its element in a bulk read is empty";
}

TEST_F(SessionTest, AttributeIdsRunOut)
{
    std::vector<INT32> ids;
    // Sixteen integer ids exist, 11 to 26, handed out at i = 0 to 15. The seventeenth call finds
    // none left and answers 1, whereas an unknown type or a null session gives -1.
    for (int i = 0; i < 17; ++i)
    {
        ids.push_back(api.AddAttribution(m_session, 1));
    }
    EXPECT_EQ(ids.front(), 11);
    EXPECT_EQ(ids[15], 26);
    EXPECT_EQ(ids[16], 1);
    EXPECT_EQ(api.AddAttribution(m_session, 3), -1);
    EXPECT_EQ(api.AddAttribution(nullptr, 1), -1);
}

TEST_F(SessionTest, BulkReadsTakeARunOfVisibleFiles)
{
    const ItemID album = Child(m_session, m_rootId, 0, true);
    api.Update(m_session, album, 0);
    WCHAR names[2][MAX_PATH] = {};
    INT32 got = 0;
    // Asks for five names from index 1 although the buffer has two rows. The run stops at the end
    // of the list: two files, less the one skipped, leave one, and got reports it.
    EXPECT_EQ(api.GetItemAttributes(m_session, album, 1, 1, 5, names, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(std::u16string(names[0]), u"d.mp3");
    UINT64 sizes[2] = {};
    EXPECT_EQ(api.GetItemAttributes(m_session, album, 4, 0, 2, sizes, &got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(sizes[0] + sizes[1], 2u);
    EXPECT_EQ(api.GetItemAttributes(m_session, album, 4, 0, 2, nullptr, &got), 1);
}

TEST_F(SessionTest, SourceInfoIsTheSessionsOwnBlock)
{
    SourceInfo* first = nullptr;
    SourceInfo* second = nullptr;
    ASSERT_EQ(api.GetSourceInfo(m_session, &first), 0);
    ASSERT_EQ(api.GetSourceInfo(m_session, &second), 0);
    // Compares the pointers, not the contents: both calls hand out the same block, which stays the
    // session's property and is not the caller's to free.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->dwSourceKind, static_cast<DWORD>(enumCategorySourceKind_PC));
    const BYTE zeros[sizeof first->abReserved] = {};
    EXPECT_EQ(std::memcmp(first->abReserved, zeros, sizeof zeros), 0);
    EXPECT_EQ(api.GetSourceInfo(m_session, nullptr), 1);
    EXPECT_EQ(api.GetSourceInfo(nullptr, &first), 2);
}

TEST_F(SessionTest, TheFilterListIsCutInACopy)
{
    std::u16string filter = u".MP3;.wma ";
    // Ten characters of filter are followed by 290 times x. The .wma entry still matches b.wma
    // below, so what comes after the space does not become part of the extension.
    filter.resize(300, u'x');
    const std::u16string before = filter;
    void* session = Open(Music(), Music(), filter.c_str(), u"", u".xyz");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(filter, before) << "the caller's buffer stays as it was";
    const ItemID root = api.GetRootID(session);
    api.Update(session, root, 1);
    EXPECT_EQ(Labels(session, root), (std::vector<std::u16string>{u"a.mp3", u"b.wma"}))
        << "extensions are taken in lower case";
}

TEST_F(SessionTest, ParametersAndTheLastError)
{
    const BYTE on = 1;
    // The missing session is reported as 2, while a missing value or an unknown parameter in a
    // live session gives E_FAIL.
    EXPECT_EQ(api.OperateParam(nullptr, 1, &on), 2);
    EXPECT_EQ(api.OperateParam(m_session, 1, &on), S_OK);
    EXPECT_EQ(api.OperateParam(m_session, 2, &on), E_FAIL) << "no recently used list here";
    EXPECT_EQ(api.OperateParam(m_session, 1, nullptr), E_FAIL);
    EXPECT_EQ(api.OperateParam(m_session, 17, &on), E_FAIL);
    EXPECT_EQ(api.OperateParam(m_session, 5, &on), E_FAIL) << "collections know no parameter 3";
    EXPECT_EQ(api.GetLastError(nullptr), static_cast<DWORD>(E_FAIL));
    EXPECT_TRUE(api.SetCallback(m_session, nullptr, nullptr));
    EXPECT_FALSE(api.SetCallback(nullptr, nullptr, nullptr));
    // A start value no real count would have, so the last check shows that neither failed call
    // wrote to it.
    INT32 count = -1;
    EXPECT_EQ(api.GetMultiRoots(nullptr, &count, nullptr), 2);
    EXPECT_EQ(api.GetMultiRoots(m_session, &count, nullptr), E_FAIL) << "no file cache here";
    EXPECT_EQ(count, -1);
}

TEST_F(SessionTest, DeviceInfoGivesSizesAndSpace)
{
    UINT64 size = 0;
    UINT64 free = 0;
    UINT64 total = 0;
    EXPECT_TRUE(api.CheckDeviceInfo(m_session, m_rootId, &size, &free, &total));
    EXPECT_EQ(size, 2u) << "a.mp3 only: the sub-collections are not loaded yet";
    EXPECT_GT(total, 0u);
    // Id 0 is refused here, although reading the name with id 0 gives the root's.
    EXPECT_FALSE(api.CheckDeviceInfo(m_session, 0, &size, &free, &total));
}

TEST_F(SessionTest, TheViewIsPassedThrough)
{
    WCHAR out[MAX_PATH] = {};
    // For a PC folder the id written to out is its path. GetPathID, given a file, writes the path
    // of the folder holding it.
    EXPECT_EQ(api.GetIDByPath(m_session, Music("Album").c_str(), out, 1), S_OK);
    EXPECT_EQ(std::u16string(out), Music("Album"));
    EXPECT_EQ(api.GetIDByPath(m_session, Music("none").c_str(), out, 1), E_FAIL);
    EXPECT_EQ(api.GetPathID(m_session, Music("Album/c.mp3").c_str(), out), S_OK);
    EXPECT_EQ(std::u16string(out), Music("Album"));
    EXPECT_TRUE(api.IsItemExist(m_session, Music("a.mp3").c_str(), 0));
    EXPECT_TRUE(api.CheckItemInFolder(m_session, Music().c_str(), u"a.mp3", 0, out));
    EXPECT_FALSE(api.CheckItemInFolder(m_session, Music().c_str(), u"A.MP3", 0, out))
        << "a PC folder tells names apart by case";
    // Neither level exists beforehand, so success means the missing parent was made as well.
    EXPECT_EQ(api.CreateFolderByPath(m_session, Music("New/Sub").c_str(), out), S_OK);
    EXPECT_TRUE(stdfs::is_directory(m_music / "New" / "Sub"));
}

// A session handle that was destroyed, or one never given out, answers as
// a null session does instead of being followed.
TEST_F(SessionTest, StaleAndForeignSessionHandlesAreRefused)
{
    void* gone = Open(Music(), Music(), u".mp3", u"", u".xyz");
    ASSERT_NE(gone, nullptr);
    // Close also takes the handle off the fixture's list, so TearDown does not pass it to Destroy
    // again.
    Close(gone);
    // Stays open during the checks below, so a stale handle that led to the newer session would
    // show up as a real answer.
    void* later = Open(Music(), Music(), u".mp3", u"", u".xyz");
    EXPECT_NE(later, gone) << "handles are never given out twice";
    // Readable, zeroed memory that no Create returned. The check after the loop shows that its
    // first element was not written to.
    int notASession[64] = {};
    for (void* handle : {gone, static_cast<void*>(notASession)})
    {
        EXPECT_EQ(api.GetNum(handle, m_rootId, 1), 2);
        EXPECT_EQ(api.GetRootID(handle), 0u);
        EXPECT_EQ(api.GetItemID(handle, m_rootId, 1, 0), ~ItemID{0});
        EXPECT_EQ(api.GetLastError(handle), static_cast<DWORD>(E_FAIL));
        EXPECT_EQ(api.OperateParam(handle, 1, notASession), 2);
        // Update and Destroy give no answer to compare; the test only needs them to return without
        // harm to the live sessions.
        api.Update(handle, m_rootId, 1);
        api.Destroy(handle);
    }
    EXPECT_EQ(notASession[0], 0);
    EXPECT_NE(api.GetRootID(m_session), 0u) << "the live sessions still answer";
}

// Calls on one session from two threads take turns: a call that comes
// while a reload runs on another thread waits for it instead of meeting a
// tree that is half rebuilt, or a busy answer meant for re-entry.
TEST_F(SessionTest, CallsFromTwoThreadsTakeTurns)
{
    // Adds a third sub-collection, Many, beside Album and Other, and enough files to give each
    // reload some work.
    for (int i = 0; i < 40; ++i)
    {
        Make("Many/f" + std::to_string(i) + ".mp3");
    }
    // Loads Many before the thread starts, so the count of 3 expected in the walk holds from the
    // first call.
    api.Update(m_session, m_rootId, 1);
    std::atomic<bool> done{false};
    std::thread reloads(
        [&]
        {
            for (int round = 0; round < 60; ++round)
            {
                api.Update(m_session, m_rootId, 1);
            }
            done = true;
        });
    int walks = 0;
    std::vector<int> counts;
    while (!done)
    {
        const int count = api.GetNum(m_session, m_rootId, 1);
        // Keeps only the odd counts, so a failure prints the values that were seen. The vector
        // needs no lock, as only this thread touches it.
        if (count != 3)
        {
            counts.push_back(count);
        }
        // The calls take turns singly, not the walk as a whole. A reload may come between two of
        // them and an id may no longer fit the tree, so the answers in here are not checked.
        for (int i = 0; i < count; ++i)
        {
            const ItemID child = api.GetItemID(m_session, m_rootId, 1, i);
            const int files = api.GetNum(m_session, child, 0);
            for (int f = 0; f < files; ++f)
            {
                WCHAR path[MAX_PATH] = {};
                api.GetItemAttribute(m_session, api.GetItemID(m_session, child, 0, f), 3, path);
            }
        }
        ++walks;
    }
    // The thread works on locals by reference, and destroying a std::thread that was not joined
    // ends the program.
    reloads.join();
    EXPECT_GT(walks, 0);
    EXPECT_EQ(counts, std::vector<int>()) << "every walk saw the whole tree";
}

// Built on the base fixture, since the ready session of SessionTest is of no use here.
TEST_F(ShelverTest, SessionsNeedAViewThatIsReady)
{
    SourceInfo info{};
    // Nine characters and the terminator, at two bytes each, make 20 bytes.
    std::memcpy(info.wszDevicePath, u"USB:phone", 20);
    const auto start = std::chrono::steady_clock::now();
    // Calls Create directly because Open passes an empty SourceInfo and could not name this
    // device.
    EXPECT_EQ(api.Create(&info, Music().c_str(), Music().c_str(), u"", u"", u".pls", 1, 1, 0),
              nullptr);
    // Eight attempts have seven gaps between them, 7 x 250 = 1750 ms, so the bound of 1500 leaves
    // some slack. The steady clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
        << "eight attempts, a quarter of a second apart";
    EXPECT_EQ(api.Create(nullptr, Music().c_str(), Music().c_str(), u"", u"", u".pls", 1, 1, 0),
              nullptr);
}
} // namespace
} // namespace shelver_test
