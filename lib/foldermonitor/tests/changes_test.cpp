// File operations below a watched root against the records the callback
// gets, one case per operation, each on a fresh monitor and folder.

#include "lib/foldermonitor/tests/deskward_fixture.h"

#include <functional>
#include <gmock/gmock.h>

namespace deskward_testing
{
namespace
{
struct OperationCase
{
    const char* name;
    // Made before the root is added: what the operation works on.
    std::vector<std::string> folders;
    std::vector<std::string> files;
    // Runs with the watched folder ("w") and a folder outside it ("o") as
    // the working folder's w and o.
    std::string command;
    std::vector<Change> expected; // paths below "watched/"
};

Change C(int code, int isDirectory, const std::string& path, const std::string& oldPath = "")
{
    return {code, isDirectory, 1, "watched/" + path, oldPath.empty() ? "" : "watched/" + oldPath};
}

const std::vector<OperationCase> kOperations = {
    {"Create", {}, {}, "printf '' > w/a.mp3", {C(1, 0, "a.mp3")}},
    {"Write", {}, {"a.mp3"}, "printf data >> w/a.mp3", {C(3, 0, "a.mp3")}},
    {"ChangeAttributes", {}, {"a.mp3"}, "chmod 600 w/a.mp3", {C(3, 0, "a.mp3")}},
    {"Delete", {}, {"a.mp3"}, "rm w/a.mp3", {C(2, 0, "a.mp3")}},
    {"RenameInside", {}, {"a.mp3"}, "mv w/a.mp3 w/b.mp3", {C(4, 0, "b.mp3", "a.mp3")}},
    {"RenameIntoASubfolder",
     {"sub"},
     {"a.mp3"},
     "mv w/a.mp3 w/sub/a.mp3",
     {C(4, 0, "sub/a.mp3", "a.mp3")}},
    {"MoveIn", {}, {}, "printf '' > o/x.mp3 && mv o/x.mp3 w/x.mp3", {C(1, 0, "x.mp3")}},
    {"MoveOut", {}, {"x.mp3"}, "mv w/x.mp3 o/x.mp3", {C(2, 0, "x.mp3")}},
    {"MakeATreeWithMkdirP",
     {},
     {},
     "mkdir -p w/a/b/c",
     {C(1, 1, "a"), C(1, 1, "a/b"), C(1, 1, "a/b/c")}},
    // Whatever lands in a new folder before its watch exists is told by
    // reading the folder as soon as it is watched.
    {"FillANewTreeAtOnce",
     {},
     {},
     "mkdir -p w/a/b/c && printf '' > w/a/b/f.mp3",
     {C(1, 1, "a"), C(1, 1, "a/b"), C(1, 1, "a/b/c"), C(1, 0, "a/b/f.mp3")}},
    {"RemoveATreeWithRmR",
     {"a/b/c"},
     {"a/b/c/f.mp3"},
     "rm -r w/a",
     {C(2, 0, "a/b/c/f.mp3"), C(2, 0, "a/b/c"), C(2, 0, "a/b"), C(2, 0, "a")}},
    // A folder that moves in is one addition, what it holds came with it.
    {"MoveATreeIn",
     {},
     {},
     "mkdir -p o/t/u && printf '' > o/t/u/f.mp3 && mv o/t w/t",
     {C(1, 1, "t")}},
    // A folder that moves out is one removal; what happens in it then is not told.
    {"MoveATreeOut", {"t/u"}, {}, "mv w/t o/t && printf '' > o/t/u/g.mp3", {C(2, 0, "t")}},
    // A renamed folder's watches follow it.
    {"RenameAFolder",
     {"a/b"},
     {},
     "mv w/a w/d && printf '' > w/d/b/g.mp3",
     {C(4, 1, "d", "a"), C(1, 0, "d/b/g.mp3")}},
    {"RenameAFileOverAnother",
     {},
     {"a.mp3", "b.mp3"},
     "mv w/a.mp3 w/b.mp3",
     {C(4, 0, "b.mp3", "a.mp3")}},
};

class OperationTest : public DeskwardTest, public testing::WithParamInterface<OperationCase>
{
};

TEST_P(OperationTest, ReportsWhatHappened)
{
    const OperationCase& c = GetParam();
    for (const std::string& folder : c.folders)
    {
        stdfs::create_directories(Watched() / folder);
    }
    for (const std::string& file : c.files)
    {
        WriteFile(Watched() / file, "x");
    }
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    Shell("cd '" + m_root.Root().string() + "' && ln -s watched w && ln -s outside o && " +
          c.command);
    EXPECT_EQ(TakeUntilMarker(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(FileOperations, OperationTest, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<OperationCase>& info)
                         { return std::string(info.param.name); });

// Once a moved-in folder is told, its folders are watched.
TEST_F(DeskwardTest, AMovedInTreeIsWatched)
{
    stdfs::create_directories(Outside() / "t" / "u");
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    stdfs::rename(Outside() / "t", Watched() / "t");
    EXPECT_EQ(TakeUntil("watched/t", DESKWARD_ADDED), (std::vector<Change>{C(1, 1, "t")}));
    WriteFile(Watched() / "t" / "u" / "g.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{C(1, 0, "t/u/g.mp3")}));
}

// Folders that move while the monitor lags: by the time a new folder is
// read, the tree is already past the events still queued for it.
class LaggingMoveTest : public HoldingTest
{
protected:
    // Runs the moves while the monitor is held at the new folder, lets it
    // catch up and returns what it told meanwhile.
    std::vector<Change> WhileLagging(const std::string& held, const std::function<void()>& moves)
    {
        HoldAt("watched/" + held);
        stdfs::create_directory(Watched() / held);
        WaitHeld();
        moves();
        Release();
        return TakeUntilMarker();
    }
};

// A watched folder that moves into the new folder before that is read, and
// a folder of its that moves on meanwhile: each keeps its own name.
TEST_F(LaggingMoveTest, AFolderMovedIntoANewOneKeepsItsFoldersNames)
{
    stdfs::create_directories(Watched() / "P" / "Y" / "h");
    stdfs::create_directories(Watched() / "Q");
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    const stdfs::path w = Watched();
    (void)WhileLagging("S",
                       [&]
                       {
                           stdfs::rename(w / "P/Y/h", w / "P/Y/a8");
                           stdfs::rename(w / "P/Y", w / "S/a5");
                           stdfs::rename(w / "S/a5/a8", w / "Q/a9");
                       });
    WriteFile(w / "Q/a9/f.mp3");
    // Into what was its own folder before.
    stdfs::rename(w / "S/a5", w / "Q/a9/a10");
    WriteFile(w / "Q/a9/a10/g.mp3");
    EXPECT_EQ(TakeUntilMarker(),
              (std::vector<Change>{C(1, 0, "Q/a9/f.mp3"), C(4, 1, "Q/a9/a10", "S/a5"),
                                   C(1, 0, "Q/a9/a10/g.mp3")}));
}

// The same while the new folder was not watched yet when the folder moved
// in: the move's only half names the folder's old place.
TEST_F(LaggingMoveTest, AFolderMovedIntoANewOneBeforeItsWatchKeepsItsFoldersNames)
{
    stdfs::create_directories(Watched() / "P" / "Y" / "h");
    stdfs::create_directories(Watched() / "Q");
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    const stdfs::path w = Watched();
    const std::vector<Change> lagged = WhileLagging("hold",
                                                    [&]
                                                    {
                                                        stdfs::create_directory(w / "S");
                                                        stdfs::rename(w / "P/Y", w / "S/a5");
                                                        stdfs::rename(w / "S/a5/h", w / "Q/a9");
                                                    });
    EXPECT_THAT(lagged, testing::Contains(C(2, 0, "P/Y")));
    WriteFile(w / "Q/a9/f.mp3");
    WriteFile(w / "S/a5/g.mp3");
    EXPECT_EQ(TakeUntilMarker(),
              (std::vector<Change>{C(1, 0, "Q/a9/f.mp3"), C(1, 0, "S/a5/g.mp3")}));
}

// A new folder that moved on (itself, or with its parent) before its watch
// could be made is watched where it went, and told there as removed and
// added again: what happened in it before was not seen, it is read anew.
TEST_F(LaggingMoveTest, ANewFolderThatMovedOnIsWatchedWhereItWent)
{
    stdfs::create_directories(Watched() / "A");
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    const stdfs::path w = Watched();
    const std::vector<Change> lagged = WhileLagging("S",
                                                    [&]
                                                    {
                                                        stdfs::create_directory(w / "N");
                                                        WriteFile(w / "N/x.mp3");
                                                        stdfs::rename(w / "N", w / "M");
                                                        stdfs::create_directory(w / "A/K");
                                                        WriteFile(w / "A/K/y.mp3");
                                                        stdfs::rename(w / "A", w / "B");
                                                    });
    EXPECT_EQ(lagged,
              (std::vector<Change>{C(1, 1, "S"), C(4, 1, "M", "N"), C(2, 0, "M"), C(1, 1, "M"),
                                   C(4, 1, "B", "A"), C(2, 0, "B/K"), C(1, 1, "B/K")}));
    WriteFile(w / "M/f.mp3");
    WriteFile(w / "B/K/g.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{C(1, 0, "M/f.mp3"), C(1, 0, "B/K/g.mp3")}));
}

// What a caller reads of a new tree when it is told is watched by then:
// a file removed in a folder of it right after is told.
class ReadWhenToldTest : public LaggingMoveTest
{
protected:
    void OnChange(const Change& change) override
    {
        if (change == C(1, 1, "S"))
        {
            stdfs::remove(Watched() / "S/sub/a.mp3");
        }
        LaggingMoveTest::OnChange(change);
    }
};

TEST_F(ReadWhenToldTest, ANewTreeIsWatchedWholeBeforeItIsTold)
{
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    const stdfs::path w = Watched();
    std::vector<Change> told = WhileLagging("hold",
                                            [&]
                                            {
                                                stdfs::create_directories(w / "S/sub");
                                                WriteFile(w / "S/sub/a.mp3");
                                            });
    // The removal came during the callback: told before a marker made now.
    const std::vector<Change> after = TakeUntilMarker();
    told.insert(told.end(), after.begin(), after.end());
    EXPECT_THAT(told, testing::Contains(C(2, 0, "S/sub/a.mp3")));
}

// A folder renamed on before its first rename is told: both renames are
// told as a folder's, whatever the filter, so its entries follow it.
TEST_F(LaggingMoveTest, AFolderRenamedOnBeforeItsRenameIsToldIsToldAsAFolder)
{
    stdfs::create_directories(Watched() / "a" / "b");
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    const stdfs::path w = Watched();
    const std::vector<Change> lagged = WhileLagging("S",
                                                    [&]
                                                    {
                                                        stdfs::rename(w / "a", w / "c");
                                                        stdfs::rename(w / "c", w / "d");
                                                    });
    EXPECT_EQ(lagged, (std::vector<Change>{C(1, 1, "S"), C(4, 1, "c", "a"), C(4, 1, "d", "c")}));
}

// The root itself: its removal is told once, its return within the
// presence check's three seconds, and what happens in it afterwards again.
TEST_F(DeskwardTest, TheRootRemovedAndMadeAgain)
{
    WriteFile(Watched() / "f.mp3");
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    stdfs::remove_all(Watched());
    EXPECT_EQ(TakeUntil("watched", DESKWARD_ROOT_GONE),
              (std::vector<Change>{C(2, 0, "f.mp3"), {7, 0, 1, "watched", ""}}));
    stdfs::create_directory(Watched());
    EXPECT_EQ(TakeUntil("watched", DESKWARD_ROOT_BACK),
              (std::vector<Change>{{6, 1, 1, "watched", ""}}));
    WriteFile(Watched() / "g.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{C(1, 0, "g.mp3")}));
}

// A root moved away is gone from its path, even though the folder lives on.
TEST_F(DeskwardTest, TheRootMovedAwayIsGone)
{
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    stdfs::rename(Watched(), Outside() / "moved");
    EXPECT_EQ(TakeUntil("watched", DESKWARD_ROOT_GONE),
              (std::vector<Change>{{7, 0, 1, "watched", ""}}));
    WriteFile(Outside() / "moved" / "a.mp3");
    stdfs::create_directory(Watched());
    EXPECT_EQ(TakeUntil("watched", DESKWARD_ROOT_BACK),
              (std::vector<Change>{{6, 1, 1, "watched", ""}}));
}

TEST_F(DeskwardTest, ARootAddedBeforeItExistsIsGoneThenBack)
{
    ASSERT_EQ(AddRoot(Watched() / "later"), S_OK);
    EXPECT_EQ(TakeUntil("watched/later", DESKWARD_ROOT_GONE),
              (std::vector<Change>{{7, 0, 1, "watched/later", ""}}));
    stdfs::create_directory(Watched() / "later");
    EXPECT_EQ(TakeUntil("watched/later", DESKWARD_ROOT_BACK),
              (std::vector<Change>{{6, 1, 1, "watched/later", ""}}));
    WriteFile(Watched() / "later" / "a.mp3");
    EXPECT_EQ(TakeUntilMarker(Watched() / "later"), (std::vector<Change>{C(1, 0, "later/a.mp3")}));
}

TEST_F(DeskwardTest, WithoutTheSubtreeOnlyTheRootsOwnEntriesAreTold)
{
    stdfs::create_directory(Watched() / "sub");
    ASSERT_EQ(AddRoot(Watched(), u".mp3", 1, false), S_OK);
    WriteFile(Watched() / "sub" / "below.mp3");
    WriteFile(Watched() / "top.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{C(1, 0, "top.mp3")}));
}
} // namespace
} // namespace deskward_testing
