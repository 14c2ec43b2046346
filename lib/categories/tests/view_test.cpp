/*
 * Runs a folder view, CWinFileSys, against real files, and checks the path, date and temporary
 * file helpers that go with it. A typical test makes files below the music folder with Make, asks
 * the view to list, rename, delete, copy or open something, and then compares both the returned
 * code and the state of the disk. Music() gives the UTF-16 text the view takes, while m_music is
 * the path the test itself looks through. Scans run from StartScan through ScanNext, until that
 * answers non-zero, to EndScan. Steps in several tests build on earlier ones, so their order
 * matters.
 */
#include "lib/categories/model/BaseStream.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/WinFileSys.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "shelver_fixture.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace shelver_test
{
namespace
{
using ViewTest = ShelverTest;

// Collects the names of one scan, files or folders, and checks on the way that each item carries
// its full path and its parent folder. The set drops order and duplicates, so a test of the order
// has to use ListFolder instead. A failed StartScan is recorded as a failure and gives an empty
// set.
std::set<std::u16string> List(CComFileSys& view, const std::u16string& folder, bool folders)
{
    std::set<std::u16string> names;
    CViewScan* scan = view.StartScan(folder, 0, folders);
    EXPECT_NE(scan, nullptr);
    FileItemInfo item;
    while (scan != nullptr && view.ScanNext(scan, item) == 0)
    {
        names.insert(item.strName);
        EXPECT_EQ(item.strPath, folder + u"/" + item.strName);
        EXPECT_EQ(item.strThirdPath, folder);
        // A fresh item for each step, so that no field of the previous one can satisfy the checks
        // above.
        item = FileItemInfo();
    }
    view.EndScan(scan);
    return names;
}

TEST_F(ViewTest, ListingsSkipHiddenItemsAndPathsThatReachTheLimit)
{
    Make("a.mp3");
    Make(".hidden.mp3");
    Make(".cache/x.mp3");
    Make("Album/b.mp3");
    // With a music folder of 20 characters the name gets 239, and 20 + 1 + 239 = 260. The folder
    // path has to stay below 259 characters, since the subtraction is unsigned.
    const std::string longName(259 - m_music.string().size(), 'n');
    Make(longName); // the folder, a separator and the name reach 260
    CWinFileSys view;
    EXPECT_EQ(List(view, Music(), false), (std::set<std::u16string>{u"a.mp3"}));
    // The folder .cache, made along with its x.mp3, is hidden by its leading dot just as the file
    // is.
    EXPECT_EQ(List(view, Music(), true), (std::set<std::u16string>{u"Album"}));
    EXPECT_EQ(view.StartScan(Music("missing"), 0, false), nullptr);
}

TEST_F(ViewTest, FilesCarryTimesAndSizeFoldersNone)
{
    Make("Album/b.mp3", "12345");
    CWinFileSys view;
    CViewScan* scan = view.StartScan(Music(), 0, true);
    FileItemInfo folder;
    ASSERT_EQ(view.ScanNext(scan, folder), 0);
    view.EndScan(scan);
    EXPECT_TRUE(folder.bFolder);
    EXPECT_EQ(folder.ullModified, 0u);
    EXPECT_EQ(folder.ullSize, 0u);

    FileItemInfo file;
    ASSERT_EQ(view.GetItemInfo(Music("Album/b.mp3"), file), kViewOk);
    EXPECT_EQ(file.ullSize, 5u);
    EXPECT_NE(file.ullModified, 0u);
    // 10000 units make one millisecond, so a unit is 100 nanoseconds; a remainder would mean finer
    // digits had been kept.
    EXPECT_EQ(file.ullModified % 10000, 0u) << "times are kept to the millisecond";
    EXPECT_EQ(file.strName, u"b.mp3");
    EXPECT_EQ(file.strThirdPath, Music("Album"));
    EXPECT_FALSE(file.bHidden);
    EXPECT_EQ(file.anIntegers[0], -1);

    Make(".h.mp3");
    ASSERT_EQ(view.GetItemInfo(Music(".h.mp3"), file), kViewOk);
    EXPECT_TRUE(file.bHidden);
    // The item still holds the hidden flag of .h.mp3, so this also shows that the call overwrites
    // the flag instead of only setting it.
    ASSERT_EQ(view.GetItemInfo(u"/", file), kViewOk);
    EXPECT_FALSE(file.bHidden) << "the root is never hidden";
    EXPECT_EQ(view.GetItemInfo(Music("none"), file), kViewFailed);
}

// Listings come in the order of the folded names, then of the names as they
// are, whatever mix of ASCII and other letters (and of letters beyond the
// 16-bit range, which sort by their UTF-16 units) the folder holds.
TEST_F(ViewTest, ListingsComeInTheOrderOfTheFoldedNames)
{
    // Pairs such as b.mp3 and B.mp3 need a file system that tells letter case apart. "[" and "_"
    // lie between the ASCII capitals and small letters, so their place depends on the direction of
    // the folding. Some literals are split after a hexadecimal escape, which would otherwise take
    // the following a, A or b as further digits.
    const char* const names[] = {
        "b.mp3",
        "B.mp3",
        "a.mp3",
        "Ab.mp3",
        "aB.mp3",
        "\xC3\x84.mp3",
        "\xC3\xA4.mp3",
        "Z.mp3",
        "_x.mp3",
        "[.mp3",
        "a",
        "\xEF\xBC\x81.mp3",
        "\xF0\x9F\x98\x80.mp3",
        "\xCE\xA3"
        "a.mp3",
        "\xCF\x83"
        "A.mp3",
        "\xCF\x82"
        "b.mp3",
        "A1.mp3",
    };
    std::vector<std::u16string> expected;
    for (const char* name : names)
    {
        Make(name);
        expected.push_back(platform::base::Utf8ToUtf16(name));
    }
    // The expected order is worked out independently of the view. B.mp3 and b.mp3 fold to the same
    // text, so the second comparison decides, and "B" (0x42) comes before "b" (0x62). Without that
    // tie-break the order of such pairs would be left open.
    std::sort(expected.begin(), expected.end(),
              [](const std::u16string& a, const std::u16string& b)
              {
                  const std::u16string x = platform::base::FoldCase(a);
                  const std::u16string y = platform::base::FoldCase(b);
                  return x != y ? x < y : a < b;
              });
    CWinFileSys view;
    std::vector<FileItemInfo> files;
    std::vector<FileItemInfo> folders;
    ASSERT_TRUE(view.ListFolder(Music(), files, folders));
    std::vector<std::u16string> listed;
    for (const FileItemInfo& file : files)
    {
        listed.push_back(file.strName);
    }
    // Vectors are compared, so the order counts as well as the names.
    EXPECT_EQ(listed, expected);
}

TEST_F(ViewTest, CreateAndRenameAnswerTheirCodes)
{
    CWinFileSys view;
    std::u16string made;
    EXPECT_EQ(view.CreateFolder(Music(), u"New", &made), kViewOk);
    EXPECT_EQ(made, Music("New"));
    EXPECT_EQ(view.CreateFolder(Music("none"), u"New", nullptr), kViewFailed);
    // The name alone has 260 characters, so it is too long whatever the folder is.
    EXPECT_EQ(view.CreateFolder(Music(), std::u16string(260, u'n'), nullptr), kViewPathTooLong);

    Make("a.mp3", "a");
    Make("b.mp3", "b");
    // A taken name has its own code for files, and b.mp3 must keep its content. RenameFolder below
    // answers the same situation with the general kViewFailed.
    EXPECT_EQ(view.RenameFile(Music("a.mp3"), u"b.mp3", nullptr), kViewNameExists);
    EXPECT_EQ(Read(m_music / "b.mp3"), "b");
    EXPECT_EQ(view.RenameFile(Music("a.mp3"), u"c.mp3", &made), kViewOk);
    EXPECT_EQ(made, Music("c.mp3"));
    EXPECT_EQ(view.RenameFile(Music("c.mp3"), std::u16string(260, u'n'), nullptr),
              kViewPathTooLong);

    EXPECT_EQ(view.RenameFolder(Music("New"), u"Newer", &made), kViewOk);
    EXPECT_TRUE(stdfs::is_directory(m_music / "Newer"));
    // The target holds a subfolder, so the check after the rename can tell whether its content
    // survived.
    stdfs::create_directories(m_music / "Taken" / "x");
    EXPECT_EQ(view.RenameFolder(Music("Newer"), u"Taken", nullptr), kViewFailed)
        << "a folder is never renamed over another";
    EXPECT_TRUE(stdfs::exists(m_music / "Taken" / "x"));
    EXPECT_TRUE(view.CreateFile(Music(), u"e.mp3", nullptr));
    EXPECT_FALSE(view.CreateFile(Music(), u"e.mp3", nullptr))
        << "an existing file is not made again";
}

TEST_F(ViewTest, DeletingGoesToTheTrashWhenAsked)
{
    CWinFileSys view;
    Make("a.mp3", "a");
    Make("b.mp3", "b");
    Make("Album/c.mp3", "c");
    const stdfs::path trash =
        *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Trash";
    // A missing file counts as deleted, whereas a missing folder, at the end of this test, is a
    // failure.
    EXPECT_EQ(view.DeleteFile(Music("none.mp3"), true), kViewOk) << "nothing to delete";
    EXPECT_EQ(view.DeleteFile(Music("a.mp3"), true), kViewOk);
    EXPECT_EQ(Read(trash / "files" / "a.mp3"), "a");
    // The second argument chooses the trash; with false the file must vanish from the music folder
    // without turning up in the trash.
    EXPECT_EQ(view.DeleteFile(Music("b.mp3"), false), kViewOk);
    EXPECT_FALSE(stdfs::exists(trash / "files" / "b.mp3"));
    EXPECT_FALSE(stdfs::exists(m_music / "b.mp3"));
    EXPECT_EQ(view.DeleteFolder(Music("Album")), kViewOk);
    EXPECT_EQ(Read(trash / "files" / "Album" / "c.mp3"), "c");
    EXPECT_EQ(view.DeleteFolder(Music("Album")), kViewFailed);
}

TEST_F(ViewTest, CopyFileReplacesTheTargetOnlyWithACompleteFile)
{
    CWinFileSys view;
    const stdfs::path target = Make("list.pls", "old");
    // Permissions that a newly written file would not usually get, so the last check can tell
    // whether they were carried over from the replaced file.
    chmod(target.c_str(), 0640);
    const stdfs::path source = m_root.Root() / "new.tmp";
    // The stream is a temporary, closed at the end of this statement, so the content is in the
    // file before the first copy.
    std::ofstream(source) << "new";
    const LONG cancel = 1;
    // The flag is already non-zero when the copy starts, so the copy has to give up and leave the
    // old target in place.
    EXPECT_EQ(view.CopyFile(&cancel, U16(source.string()), Music(), u"list.pls", nullptr),
              kViewFailed);
    EXPECT_EQ(Read(target), "old");

    {
        // The source has three bytes and the limit is two, so writing fails part of the way
        // through. The limit lives only in this block, as the successful copy below must place all
        // three bytes.
        FileSizeLimit full(2);
        EXPECT_EQ(view.CopyFile(nullptr, U16(source.string()), Music(), u"list.pls", nullptr),
                  kViewFailed)
            << "the new file cannot be written whole";
    }
    EXPECT_EQ(Read(target), "old") << "a failed move keeps the old file";
    EXPECT_EQ(Read(source), "new") << "and the source";
    std::u16string none;
    // Here the target name belongs to a folder with content, which the copy must neither replace
    // nor empty.
    stdfs::create_directories(m_music / "taken.pls" / "x");
    EXPECT_EQ(view.CopyFile(nullptr, U16(source.string()), Music(), u"taken.pls", &none),
              kViewFailed);
    EXPECT_TRUE(stdfs::exists(m_music / "taken.pls" / "x"));

    std::u16string placed;
    EXPECT_EQ(view.CopyFile(nullptr, U16(source.string()), Music(), u"list.pls", &placed), kViewOk);
    EXPECT_EQ(placed, Music("list.pls"));
    EXPECT_EQ(Read(target), "new");
    EXPECT_FALSE(stdfs::exists(source)) << "the PC view moves the file";
    struct stat info
    {
    };
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
}

TEST_F(ViewTest, PathsAndFreeSpace)
{
    CWinFileSys view;
    Make("Album/b.mp3");
    std::u16string out;
    // The last argument says whether a folder is wanted, so the same path passes with true and
    // fails with false.
    EXPECT_TRUE(view.GetIDByPath(Music("Album"), out, true));
    EXPECT_FALSE(view.GetIDByPath(Music("Album"), out, false));
    EXPECT_TRUE(view.GetPathID(Music("Album/b.mp3"), out));
    EXPECT_EQ(out, Music("Album"));
    EXPECT_FALSE(view.GetPathID(u"", out));
    // Names compare as the file system does: exactly on the PC's.
    EXPECT_TRUE(view.CheckItemInFolder(Music("Album"), u"b.mp3", false, &out));
    EXPECT_EQ(out, Music("Album/b.mp3"));
    EXPECT_FALSE(view.CheckItemInFolder(Music("Album"), u"B.MP3", false, nullptr));
    EXPECT_FALSE(view.CheckItemInFolder(Music("Album"), u"b.mp3", true, nullptr));
    view.SetPathRule(platform::fs::PathCase::Folded);
    EXPECT_TRUE(view.CheckItemInFolder(Music("Album"), u"B.MP3", false, &out));
    // The answer carries the name as it is on disk, b.mp3, not the spelling that was asked for.
    EXPECT_EQ(out, Music("Album/b.mp3"));
    UINT64 free = 0;
    UINT64 total = 0;
    // None of these folders exists, yet the space is still reported; a relative path gets no
    // answer.
    EXPECT_TRUE(view.GetDriveFreeSpace(Music("not/made/yet"), &free, &total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_FALSE(view.GetDriveFreeSpace(u"relative", &free, &total));
}

TEST_F(ViewTest, StreamsGoThroughThePlugInBufferedAndWhole)
{
    CWinFileSys view;
    std::string content;
    for (int i = 0; i < 200000; ++i)
    {
        // The letters repeat every 26 bytes, which does not divide the usual block sizes: 4096
        // leaves a remainder of 14, so a block lost, repeated or misplaced shows up as shifted
        // letters.
        content += static_cast<char>('a' + i % 26);
    }
    Make("big.bin", content);
    {
        ByteStreamPtr stream = view.OpenStream(Music("big.bin"), 0, 2);
        ASSERT_NE(stream, nullptr);
        std::string read;
        char byte = 0;
        ULONG got = 0;
        // Reading one byte at a time crosses every buffer boundary there may be; the loop ends at
        // the first read that fails or brings nothing.
        while (SUCCEEDED(stream->Read(&byte, 1, &got)) && got == 1)
        {
            read += byte;
        }
        EXPECT_EQ(read, content);
    }
    {
        // Mode 1 creates the missing file, while mode 0 on a missing file gives null below. The
        // block releases the stream before the file is read back.
        ByteStreamPtr stream = view.OpenStream(Music("side.attr"), 1, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->Write("rtta", 4), S_OK);
        EXPECT_EQ(stream->Flush(), S_OK);
    }
    EXPECT_EQ(Read(m_music / "side.attr"), "rtta");
    EXPECT_EQ(view.OpenStream(Music("missing.bin"), 0, 2), nullptr);
    EXPECT_EQ(view.OpenStream(u"", 0, 2), nullptr);

    // Has to come last: big.bin is still there, and the null result can then only come from the
    // hidden plug-in.
    HideFilePlugin();
    EXPECT_EQ(view.OpenStream(Music("big.bin"), 0, 2), nullptr) << "without the plug-in no stream";
}

TEST_F(ViewTest, ResolvePathCreatesTheMissingFolders)
{
    CWinFileSys view;
    std::u16string real;
    ASSERT_TRUE(ResolvePath(view, Music("New/Deeper"), &real));
    EXPECT_EQ(real, Music("New/Deeper"));
    EXPECT_TRUE(stdfs::is_directory(m_music / "New" / "Deeper"));
    ASSERT_TRUE(ResolvePath(view, Music(), &real));
    EXPECT_EQ(real, Music());
    const std::u16string relative = Music("Rel").substr(1); // without its leading "/"
    ASSERT_TRUE(ResolvePath(view, relative, &real));
    EXPECT_EQ(real, Music("Rel")) << "relative paths are taken from the root";
    Make("file.mp3");
    // A regular file stands where a parent folder would be needed, so the tree cannot be made.
    EXPECT_FALSE(ResolvePath(view, Music("file.mp3/below"), &real));
}

TEST(CategoryHelpers, SplitAndRebase)
{
    // The "#" marks show that the outputs are really written: a path without a separator succeeds
    // but empties both, the name included.
    std::u16string folder = u"#";
    std::u16string name = u"#";
    EXPECT_TRUE(SplitCategoryPath(u"song.mp3", &folder, &name));
    EXPECT_EQ(folder, u"");
    EXPECT_EQ(name, u"");
    EXPECT_TRUE(SplitCategoryPath(u"/m/song.mp3", &folder, &name));
    EXPECT_EQ(folder, u"/m");
    EXPECT_EQ(name, u"song.mp3");
    EXPECT_FALSE(SplitCategoryPath(u"", &folder, &name));
    EXPECT_EQ(RebasePath(u"/A/x.mp3", u"/A", u"/B"), u"/B/x.mp3");
    // A separator at the end of the old folder must not cost the result its own "/".
    EXPECT_EQ(RebasePath(u"/A/x.mp3", u"/A/", u"/B"), u"/B/x.mp3");
    EXPECT_EQ(RebasePath(u"/A", u"/A", u"/B"), u"/B");
}

TEST(CategoryHelpers, DatesKeepTheirMilliseconds)
{
    // The third member is the day of the week, 0 for Sunday; the date is 17 May 2020, 10:20:30.
    SYSTEMTIME whole{2020, 5, 0, 17, 10, 20, 30, 0};
    DATE date = 0;
    ASSERT_TRUE(platform::base::SystemTimeToVariantTime(whole, &date));
    SYSTEMTIME time{};
    // A DATE counts days, so a quarter of a second is 0.25 / 86400.
    ASSERT_TRUE(DateToSystemTime(date + 0.25 / 86400.0, &time));
    EXPECT_EQ(time.wSecond, 30);
    EXPECT_EQ(time.wMilliseconds, 250);
    // Rounding to the nearest second would give 31 here and leave the milliseconds wrong by a
    // whole second.
    ASSERT_TRUE(DateToSystemTime(date + 0.75 / 86400.0, &time));
    EXPECT_EQ(time.wSecond, 30) << "seconds are truncated";
    EXPECT_EQ(time.wMilliseconds, 750);
    ASSERT_TRUE(DateToSystemTime(date, &time));
    EXPECT_EQ(time.wSecond, 30);
    EXPECT_EQ(time.wMilliseconds, 0);
}

// A playlist's new content lies in the temporary folder without a name
// while it is written and copied, so nothing of it is left there; the path
// a view copies it from reads it as long as the object lives.
TEST_F(ViewTest, TemporaryFilesHaveNoNameAndGoAway)
{
    const stdfs::path folder = *platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp);
    std::u16string path;
    {
        CTempFile first;
        CTempFile second;
        ASSERT_TRUE(first.IsOpen() && second.IsOpen());
        EXPECT_EQ(first.Stream().Write("abc", 3), S_OK);
        EXPECT_EQ(second.Stream().Write("de", 2), S_OK);
        EXPECT_TRUE(first.Close());
        EXPECT_TRUE(second.Close());
        // Copied out because the path is tried once more after both objects are gone.
        path = first.Path();
        EXPECT_NE(first.Path(), second.Path());
        // Close ends the writing but not the file: its path still reads the content until the
        // object is destroyed.
        EXPECT_EQ(Read(U8(path)), "abc");
        EXPECT_EQ(Read(U8(second.Path())), "de");
        // Holds only if the temporary folder was empty before the test, as any other file in it
        // would fail the check.
        EXPECT_TRUE(stdfs::is_empty(folder)) << "no name in the temporary folder";
    }
    EXPECT_FALSE(stdfs::exists(U8(path)));
}
} // namespace
} // namespace shelver_test
