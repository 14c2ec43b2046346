/*
 * Drives the NMass file, scan and stream calls and checks what they did through a second route:
 * paths built with OnPhone go into the interface, while Native, Write and Read look at the same
 * files directly on disk. Success is 0 and other answers are compared with exact codes, so a
 * change of code is a change of contract here. Scans and streams are handles that are started,
 * used and then ended, and the handle test shows that a used-up or wrong kind of handle is
 * refused.
 */
#include "bulkvault_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace
{
using FileSystem = PhoneVolumeTest;

TEST_F(FileSystem, CreatesRenamesAndDeletesFolders)
{
    std::filesystem::create_directories(Native("Music"));
    // The parent is given once with a trailing backslash and once without; both forms must lead to
    // the same folder, or the second call would not find Live in place.
    EXPECT_EQ(NMass_CreateFolder(m_fs, OnPhone(u"Music\\").c_str(), u"Live"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Native("Music/Live")));
    EXPECT_EQ(NMass_CreateFolder(m_fs, OnPhone(u"Music").c_str(), u"Live"), 0x7014); // exists
    EXPECT_EQ(NMass_CreateFolder(m_fs, OnPhone(u"Nowhere").c_str(), u"Live"), 0x7007);
    // Parent and name together make exactly 260 characters before the separator between them is
    // counted. With a parent of 8 characters, such as E:\Music, the name gets 252.
    const std::u16string longName(260 - OnPhone(u"Music").size(), u'x');
    EXPECT_EQ(NMass_CreateFolder(m_fs, OnPhone(u"Music").c_str(), longName.c_str()), 0x701E);

    std::filesystem::create_directories(Native("Music/Other"));
    // Renaming onto a taken name answers 0x7010, not the 0x7014 that creating gives, and leaves
    // the source where it was, as the next rename needs it.
    EXPECT_EQ(NMass_RenameFolder(m_fs, OnPhone(u"Music\\Live").c_str(), u"Other"), 0x7010);
    EXPECT_EQ(NMass_RenameFolder(m_fs, OnPhone(u"Music\\Live").c_str(), u"Концерт"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Native("Music/Концерт")));
    // Live has been renamed by now, so the source of this rename is missing.
    EXPECT_EQ(NMass_RenameFolder(m_fs, OnPhone(u"Music\\Live").c_str(), u"Again"), 0x7007);

    Write(Native("Music/Other/a.mp3"), "a");
    EXPECT_EQ(NMass_DeleteFolder(m_fs, OnPhone(u"Music\\Other").c_str()), 0x7014); // not empty
    EXPECT_EQ(NMass_DeleteFolder(m_fs, OnPhone(u"Music\\Концерт").c_str()), 0);
    // Deleting a folder that is not there counts as success, unlike deleting a missing file, which
    // gives 0x7014 in the next test.
    EXPECT_EQ(NMass_DeleteFolder(m_fs, OnPhone(u"Music\\Gone").c_str()), 0);
}

TEST_F(FileSystem, CreatesRenamesAndDeletesFiles)
{
    // An empty string makes the root of the volume the parent.
    EXPECT_EQ(NMass_CreateFile(m_fs, OnPhone(u"").c_str(), u"note.txt"), 0);
    EXPECT_EQ(NMass_CreateFile(m_fs, OnPhone(u"").c_str(), u"note.txt"), 0x7014);
    Write(Native("b.txt"), "b");
    // A rename never replaces: b.txt exists, so note.txt keeps its name and the next call can
    // still find it.
    EXPECT_EQ(NMass_RenameFile(m_fs, OnPhone(u"note.txt").c_str(), u"b.txt"), 0x7010);
    EXPECT_EQ(NMass_RenameFile(m_fs, OnPhone(u"note.txt").c_str(), u"ñ.txt"), 0);
    EXPECT_TRUE(std::filesystem::exists(Native("ñ.txt")));
    EXPECT_EQ(NMass_DeleteFile(m_fs, OnPhone(u"ñ.txt").c_str()), 0);
    EXPECT_EQ(NMass_DeleteFile(m_fs, OnPhone(u"ñ.txt").c_str()), 0x7014);
    EXPECT_EQ(NMass_DeleteFile(nullptr, OnPhone(u"b.txt").c_str()), 0x7007);
}

TEST_F(FileSystem, ScansByTypeAndSearchesWithoutCase)
{
    std::filesystem::create_directories(Native("DCIM/Camera"));
    Write(Native("DCIM/photo.jpg"), "12345");
    Write(Native("DCIM/.hidden"), "x");
    // Type 2 lists folders, 3 lists files and 4 lists both. The unknown type 7 still starts a
    // scan, but one without entries. Names stand in sorted order, as the results are sorted before
    // the comparison.
    struct Case
    {
        std::int32_t type;
        std::vector<std::u16string> names;
    };
    for (const Case& c : {Case{2, {u"Camera"}}, Case{3, {u".hidden", u"photo.jpg"}},
                          Case{4, {u".hidden", u"Camera", u"photo.jpg"}}, Case{7, {}}})
    {
        void* scan = nullptr;
        ASSERT_EQ(NMass_StartScan(m_fs, OnPhone(u"DCIM").c_str(), 0, c.type, &scan), 0);
        std::vector<std::u16string> names;
        DeviceFileInfo info{};
        // The loop stops at any nonzero answer, so the call after it checks that the reason was
        // the end of the list, 0x700E, and that asking again past the end gives the same.
        while (NMass_ScanNext(m_fs, scan, &info) == 0)
        {
            names.push_back(info.wszName);
            EXPECT_EQ(std::u16string(info.wszFullPath), OnPhone(u"DCIM\\") + names.back());
            if (names.back() == u"photo.jpg")
            {
                EXPECT_EQ(info.ulSizeLow, 5u);
                EXPECT_GT(info.dLastWriteTime, 40000.0);
                EXPECT_EQ(info.lIsFolder, 0);
            }
            EXPECT_EQ(info.lIsHidden, names.back() == u".hidden" ? 1 : 0);
            // Clearing the record keeps a value of the previous entry from passing as one of the
            // next.
            info = DeviceFileInfo{};
        }
        EXPECT_EQ(NMass_ScanNext(m_fs, scan, &info), 0x700E);
        EXPECT_EQ(NMass_EndScan(m_fs, scan), 0);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.type;
    }
    void* scan = nullptr;
    // A missing folder fails when the scan starts instead of giving an empty list.
    EXPECT_EQ(NMass_StartScan(m_fs, OnPhone(u"Missing").c_str(), 0, 4, &scan), 0x7002);

    DeviceFileInfo found{};
    // The search ignores case on the phone, but the record reports the name as it is stored.
    EXPECT_EQ(NMass_SearchObject(m_fs, OnPhone(u"DCIM").c_str(), u"PHOTO.JPG", 3, 0, &found), 0);
    EXPECT_EQ(std::u16string(found.wszName), u"photo.jpg");
    // Camera is a folder, so a search for files (3) misses it and a search for folders (2) finds
    // it.
    EXPECT_EQ(NMass_SearchObject(m_fs, OnPhone(u"DCIM").c_str(), u"camera", 3, 0, &found), 0x700E);
    EXPECT_EQ(NMass_SearchObject(m_fs, OnPhone(u"DCIM").c_str(), u"camera", 2, 0, &found), 0);
    // On the PC's own file system names differ in case.
    Write(Root() + "/pc/song.mp3", "s");
    const std::u16string pc = U16(Root() + "/pc");
    EXPECT_EQ(NMass_SearchObject(m_fs, pc.c_str(), u"song.mp3", 3, 0, &found), 0);
    EXPECT_EQ(NMass_SearchObject(m_fs, pc.c_str(), u"SONG.mp3", 3, 0, &found), 0x700E);

    // The id of a file is its full path, the same text that a scan puts in wszFullPath.
    DeviceFileInfo byId{};
    EXPECT_EQ(NMass_GetFileById(m_fs, OnPhone(u"DCIM\\photo.jpg").c_str(), &byId), 0);
    EXPECT_EQ(std::u16string(byId.wszName), u"photo.jpg");
    EXPECT_EQ(byId.ulSizeLow, 5u);
    EXPECT_EQ(NMass_GetFileById(m_fs, OnPhone(u"DCIM\\none").c_str(), &byId), 0x7014);
}

// Names a scan reports lead back to their files, whatever bytes the names
// hold: Latin-1 left by an old program, a cut multi-byte sequence, an
// encoded surrogate, and plain UTF-8 beside them.
TEST_F(FileSystem, ListsNoEntryWhosePathItsRecordCannotHold)
{
    // "E:\\" and a folder of 240 characters leave room for a short name only.
    const std::string folder(240, 'f');
    // With the three characters of the drive root and one separator, this path has 3 + 240 + 1 + 5
    // = 249 characters. The next one has 3 + 240 + 1 + 24 = 268.
    Write(Native(folder + "/a.mp3"), "a");
    Write(Native(folder + "/" + std::string(20, 'l') + ".mp3"), "l");
    void* scan = nullptr;
    ASSERT_EQ(NMass_StartScan(m_fs, OnPhone(U16(folder)).c_str(), 0, 3, &scan), 0);
    std::vector<std::u16string> seen;
    DeviceFileInfo info{};
    while (NMass_ScanNext(m_fs, scan, &info) == 0)
    {
        seen.push_back(info.wszFullPath);
    }
    EXPECT_EQ(NMass_EndScan(m_fs, scan), 0);
    EXPECT_EQ(seen, std::vector<std::u16string>{OnPhone(U16(folder + "\\a.mp3"))});
    // The scan leaves the long entry out, while asking for it by path gives an error of its own.
    const std::u16string longPath = OnPhone(U16(folder + "\\" + std::string(20, 'l') + ".mp3"));
    EXPECT_EQ(NMass_GetFileById(m_fs, longPath.c_str(), &info), DA_E_TOOLONG);
}

TEST_F(FileSystem, FindsFilesAgainWhoseNamesAreNotUtf8)
{
    // File i holds i + 1 letters, so the contents tell the files apart and a copy that landed
    // under another file's name would show at the end.
    const std::vector<std::string> names = {"caf\xE9.mp3", "cut\xE2\x82.txt", "sur\xED\xA0\x80.txt",
                                            "ok\xE2\x82\xAC.txt"};
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        Write(Native("Odd/" + names[i]), std::string(i + 1, 'n'));
    }
    void* scan = nullptr;
    ASSERT_EQ(NMass_StartScan(m_fs, OnPhone(u"Odd").c_str(), 0, 3, &scan), 0);
    std::vector<std::u16string> seen;
    DeviceFileInfo info{};
    while (NMass_ScanNext(m_fs, scan, &info) == 0)
    {
        seen.push_back(info.wszFullPath);
        info = DeviceFileInfo{};
    }
    EXPECT_EQ(NMass_EndScan(m_fs, scan), 0);
    ASSERT_EQ(seen.size(), names.size());
    // Equal sizes show that no entry came twice. The valid sequence E2 82 AC must come out as the
    // plain character U+20AC.
    std::set<std::u16string> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_TRUE(distinct.count(OnPhone(u"Odd\\ok\u20AC.txt")));
    for (const std::u16string& path : seen)
    {
        DeviceFileInfo byId{};
        ASSERT_EQ(NMass_GetFileById(m_fs, path.c_str(), &byId), 0) << U8(path);
        // The target name comes from the reported record, so the way back from UTF-16 to the
        // original bytes is tested on the PC side as well.
        const std::u16string copy = m_pc + u"/" + std::u16string(byId.wszName);
        EXPECT_EQ(NMass_CopyFile(m_fs, path.c_str(), copy.c_str(), 3), 0) << U8(path);
        DeviceFileInfo found{};
        EXPECT_EQ(NMass_SearchObject(m_fs, OnPhone(u"Odd").c_str(), byId.wszName, 3, 0, &found), 0);
        EXPECT_EQ(std::u16string(found.wszFullPath), path);
    }
    // The copies on the PC carry the very same bytes.
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(Read(Root() + "/pc/" + names[i]), std::string(i + 1, 'n')) << i;
    }
}

TEST_F(FileSystem, StreamsReadWriteAndSeek)
{
    HANDLE stream = nullptr;
    // The arguments 2, 0 create a file that does not exist yet and allow reading as well as
    // writing; 0, 2 need an existing file, as the 0x7002 for none.bin shows.
    ASSERT_EQ(NMass_StreamCreate(m_fs, OnPhone(u"s.bin").c_str(), 2, 0, &stream), 0);
    std::int32_t count = 0;
    EXPECT_EQ(NMass_Write(m_fs, stream, "hello world", 11, &count), 0);
    EXPECT_EQ(count, 11);
    std::int64_t position = -1;
    EXPECT_EQ(NMass_Seek(m_fs, stream, 6, 0, 0, &position), 0);
    EXPECT_EQ(position, 6);
    char buffer[8] = {};
    EXPECT_EQ(NMass_Read(m_fs, stream, buffer, 5, &count), 0);
    EXPECT_EQ(std::string(buffer, 5), "world");
    // The offset comes as a low and a high half. Low -5 with high -1 is the 64-bit value -5, and
    // origin 2 counts from the end: 11 - 5 = 6. Origin 3 is refused.
    EXPECT_EQ(NMass_Seek(m_fs, stream, -5, -1, 2, &position), 0);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(NMass_Seek(m_fs, stream, 0, 0, 3, &position), 0x7007);
    // A null buffer is refused in both directions, but with different codes: 0x7007 for reading,
    // E_FAIL for writing.
    EXPECT_EQ(NMass_Read(m_fs, stream, nullptr, 5, &count), 0x7007);
    EXPECT_EQ(NMass_Write(m_fs, stream, nullptr, 5, &count), static_cast<DeviceResult>(E_FAIL));
    EXPECT_EQ(NMass_StreamDestory(m_fs, stream), 0);
    EXPECT_EQ(NMass_StreamCreate(m_fs, OnPhone(u"none.bin").c_str(), 0, 2, &stream), 0x7002);
    EXPECT_EQ(Read(Native("s.bin")), "hello world");
}
TEST_F(FileSystem, StaleAndForeignHandlesAreRefused)
{
    Write(Native("a.bin"), "aaaa");
    Write(Native("b.bin"), "bbbb");
    HANDLE first = nullptr;
    ASSERT_EQ(NMass_StreamCreate(m_fs, OnPhone(u"a.bin").c_str(), 0, 2, &first), 0);
    ASSERT_EQ(NMass_StreamDestory(m_fs, first), 0);
    // The next stream may get the same file descriptor; the old handle is not it.
    HANDLE second = nullptr;
    ASSERT_EQ(NMass_StreamCreate(m_fs, OnPhone(u"b.bin").c_str(), 0, 2, &second), 0);
    char buffer[4] = {};
    std::int32_t count = 0;
    EXPECT_EQ(NMass_Read(m_fs, first, buffer, 4, &count), 0x7007);
    EXPECT_EQ(NMass_StreamDestory(m_fs, first), 0x7007);
    // The refused calls on the old handle must neither close nor move this stream, so it still
    // reads from its first byte.
    EXPECT_EQ(NMass_Read(m_fs, second, buffer, 4, &count), 0);
    EXPECT_EQ(std::string(buffer, 4), "bbbb");

    void* scan = nullptr;
    ASSERT_EQ(NMass_StartScan(m_fs, m_drive.c_str(), 0, 4, &scan), 0);
    DeviceFileInfo info{};
    for (void* other : {scan, second})
    {
        EXPECT_EQ(NMass_ScanNext(other, scan, &info), 0x7007); // not a file-system object
    }
    EXPECT_EQ(NMass_ScanNext(m_fs, second, &info), 0x7007); // not a scan
    EXPECT_EQ(NMass_EndScan(m_fs, scan), 0);
    EXPECT_EQ(NMass_ScanNext(m_fs, scan, &info), 0x7007);
    EXPECT_EQ(NMass_StreamDestory(m_fs, second), 0);

    // Device instances and file-system objects are separate kinds: a destroyed instance and a live
    // m_fs are both refused here.
    void* instance = NMass_Create();
    std::int32_t drives = -1;
    ASSERT_EQ(NMass_GetNum(instance, 0, &drives), 0);
    NMass_Destroy(instance);
    EXPECT_EQ(NMass_GetNum(instance, 0, &drives), 0x7007);
    EXPECT_EQ(NMass_GetNum(m_fs, 0, &drives), 0x7007);
    void* fs = NMass_CreateFileSysHandle();
    void* session = NMass_CreateSession(fs, nullptr, nullptr);
    ASSERT_TRUE(session);
    NMass_DestroyFileSysHandle(fs);
    EXPECT_EQ(NMass_IsBusy(fs), 0x7007);
    // The session keeps its object.
    TransferItemHead item{};
    // An item with a failure kind is only reported, not copied, so it needs no paths and shows
    // that the session still works after its file-system handle was destroyed.
    item.lFailureKind = 1;
    EXPECT_EQ(NMass_RunThread(session, &item), 0);
    NMass_DestroySession(session);
    EXPECT_EQ(NMass_CreateSession(session, nullptr, nullptr), nullptr);
}
} // namespace
