/*
 * Tests which places below the home count as private and that files and folders made there are
 * closed to other users. The table of places comes first, then the modes of new folders, of
 * written or opened files, and last the tightening of what already lies there with wider modes.
 * The fixture sets the umask to 0 for each test, so the modes seen on disk are those the code
 * asked for.
 */
#include "platform/fs/atomic_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/private_places.h"
#include "testing/scoped_root.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

mode_t PermissionsOf(const stdfs::path& path)
{
    struct stat info
    {
    };
    // The value for a failed lstat lies above the 07777 mask, so it can equal no real mode and the
    // comparison fails. lstat reports on a link itself, not on its target.
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

// Every case under the umask that opens most: whatever the suite makes in
// a private place is the user's alone all the same.
class PrivatePlaces : public testing::Test
{
protected:
    // umask sets the new mask and returns the old one, which TearDown puts back. Under a usual 022
    // a file made with 0666 would come out as 0644 and hide part of what was asked for.
    void SetUp() override { m_umask = umask(0); }
    void TearDown() override { umask(m_umask); }

    stdfs::path Home() const { return m_root.Root() / "home"; }

    corvana::testing::ScopedRoot m_root;
    mode_t m_umask = 022;
};

TEST_F(PrivatePlaces, AreTheUsersXdgFoldersAndTheBackupFolder)
{
    // Names are matched by whole components: ".localized" and "CorvanaTessalyOld" only begin like
    // private ones, and ".local/share" below Pictures is not the home's. A path with ".." or a
    // trailing slash must give the same answer as the plain one.
    const struct
    {
        const char* path; // below the home
        bool bPrivate;
    } cases[] = {
        {".local/share", true},
        {".local/share/Corvana/Corvana Tessaly Dare/Application.config", true},
        {".local/share/corvana/../corvana/RegisteredDeviceList.txt", true},
        {".config/corvana/registry/user.reg", true},
        {".local/state/corvana/CorvaHelper.log", true},
        {".cache/corvana/downloads/", true},
        {".local", true}, // on the way to the data and state folders
        {"", false},      // the home itself
        {".localized", false},
        {"Music/Road/One.mp3", false},
        {"Documents", false},
        {"Documents/CorvanaTessaly", true},
        {"Documents/CorvanaTessaly/Back-up/RW512+Internal Storage/Backup1.cab", true},
        {"Documents/CorvanaTessalyOld/file", false},
        {"Pictures/.local/share", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsPrivatePlace(Home() / c.path), c.bPrivate) << c.path;
        EXPECT_EQ(ModeForNewFile(Home() / c.path), c.bPrivate ? 0600u : 0666u) << c.path;
        EXPECT_EQ(ModeForNewFolder(Home() / c.path), c.bPrivate ? 0700u : 0777u) << c.path;
    }
    // The machine's registry lies outside the home and is shared, so it is not private.
    EXPECT_FALSE(IsPrivatePlace(m_root.Root() / "var/lib/corvana/registry/machine.reg"));
}

TEST_F(PrivatePlaces, FoldersAreMadeWithTheirPlacesModes)
{
    ASSERT_TRUE(EnsureFolderTree(Home() / ".local/share/Corvana/Corvana Tessaly Dare/Playlist/1"));
    // The folders on the way are checked too, since one call made them all and each needs the mode
    // of its own place.
    for (const char* folder : {".local", ".local/share", ".local/share/Corvana",
                               ".local/share/Corvana/Corvana Tessaly Dare/Playlist/1"})
    {
        EXPECT_EQ(PermissionsOf(Home() / folder), 0700u) << folder;
    }
    EXPECT_EQ(PermissionsOf(Home()), 0777u); // the user's own, as the umask says
    ASSERT_TRUE(EnsureFolderTree(Home() / "Documents/CorvanaTessaly/Back-up"));
    EXPECT_EQ(PermissionsOf(Home() / "Documents"), 0777u);
    EXPECT_EQ(PermissionsOf(Home() / "Documents/CorvanaTessaly"), 0700u);
    EXPECT_EQ(PermissionsOf(Home() / "Documents/CorvanaTessaly/Back-up"), 0700u);
    ASSERT_TRUE(CreateFolder(Home() / ".local/share/Corvana/Temp"));
    EXPECT_EQ(PermissionsOf(Home() / ".local/share/Corvana/Temp"), 0700u);
    // Unlike EnsureFolderTree, CreateFolder reports failure when the folder is already there.
    EXPECT_FALSE(CreateFolder(Home() / ".local/share/Corvana/Temp"));
}

TEST_F(PrivatePlaces, FilesAreWrittenWithTheirPlacesModes)
{
    const stdfs::path data = Home() / ".local/share/Corvana";
    const stdfs::path music = Home() / "Music";
    ASSERT_TRUE(EnsureFolderTree(data));
    ASSERT_TRUE(EnsureFolderTree(music));

    ASSERT_TRUE(WriteFileAtomically(data / "Application.config", "new"));
    EXPECT_EQ(PermissionsOf(data / "Application.config"), 0600u);
    // An older version's file loses what others could do, not what it is.
    std::ofstream(data / "Default.config") << "old";
    // The owner's bits stay and the others go: 0754 becomes 0700, so the file remains executable
    // for its owner.
    chmod((data / "Default.config").c_str(), 0754);
    ASSERT_TRUE(WriteFileAtomically(data / "Default.config", "new"));
    EXPECT_EQ(PermissionsOf(data / "Default.config"), 0700u);
    // The user's own documents keep the user's rules; a backup is private
    // wherever it lies.
    ASSERT_TRUE(WriteFileAtomically(music / "Road.m3u", "list"));
    EXPECT_EQ(PermissionsOf(music / "Road.m3u"), 0666u);
    // The argument asks for privacy where the place does not; without it this file would get 0666
    // like the list beside it.
    ASSERT_TRUE(WriteFileAtomically(music / "Backup.ini", "index", Privacy::Private));
    EXPECT_EQ(PermissionsOf(music / "Backup.ini"), 0600u);

    const struct
    {
        stdfs::path path;
        // An existing file in a private place is tightened by the open, from 0644 to 0600, while
        // one in Music keeps its 0644.
        mode_t before; // 0: made by the open
        mode_t after;
    } opens[] = {
        {data / "DeviceAccess.log", 0, 0600},
        {data / "TSY.log", 0644, 0600},
        {music / "One.mp3", 0, 0666},
        {music / "Two.mp3", 0644, 0644},
    };
    for (const auto& o : opens)
    {
        // With 0 the file is left missing, so that O_CREAT makes it and the mode for new files
        // shows.
        if (o.before != 0)
        {
            std::ofstream(o.path) << "old";
            chmod(o.path.c_str(), o.before);
        }
        const int fd = OpenFileForWriting(o.path, O_WRONLY | O_CREAT | O_APPEND);
        ASSERT_GE(fd, 0) << o.path;
        close(fd);
        EXPECT_EQ(PermissionsOf(o.path), o.after) << o.path;
    }
}

TEST_F(PrivatePlaces, WhatAnOlderVersionLeftOpenIsClosed)
{
    const stdfs::path data = Home() / ".local/share";
    const stdfs::path outside = m_root.Root() / "outside.txt";
    std::ofstream(outside) << "not the suite's";
    chmod(outside.c_str(), 0644);
    const stdfs::path open[] = {
        data / "Corvana/Corvana Tessaly Dare/Application.config",
        data / "Corvana/Corvana Tessaly Dare/Playlist/20260101/Music/1/NFileCache.cdb",
        data / "corvana/RegisteredDeviceList.txt",
        Home() / ".config/corvana/registry/user.reg",
        Home() / ".local/state/corvana/CorvaHelper.log",
        Home() / ".cache/corvana/downloads/CorvaHelperClient_1.3.0.deb",
        Home() / "Documents/CorvanaTessaly/Back-up/RW512+Internal Storage/Backup1.cab",
    };
    for (const stdfs::path& file : open)
    {
        stdfs::create_directories(file.parent_path());
        std::ofstream(file) << "old";
        chmod(file.c_str(), 0644);
    }
    // Of others: the user's address book beside the suite's folder, and
    // what a link in the suite's folder names.
    stdfs::create_directories(data / "contacts");
    std::ofstream(data / "contacts/ada.vcf") << "BEGIN:VCARD";
    chmod((data / "contacts/ada.vcf").c_str(), 0644);
    stdfs::create_symlink(outside, data / "Corvana/outside");
    // Opens every real folder below the home to 0755, so that a 0700 seen later must come from the
    // tightening. is_directory follows links, hence the second check, which keeps chmod off their
    // targets.
    for (const auto& entry : stdfs::recursive_directory_iterator(Home()))
    {
        if (entry.is_directory() && !entry.is_symlink())
        {
            chmod(entry.path().c_str(), 0755);
        }
    }

    TightenSuiteFolders();
    for (const stdfs::path& file : open)
    {
        EXPECT_EQ(PermissionsOf(file), 0600u) << file;
        // Its folders up to the suite's own.
        for (stdfs::path folder = file.parent_path();; folder = folder.parent_path())
        {
            EXPECT_EQ(PermissionsOf(folder), 0700u) << folder;
            const std::string name = folder.filename().string();
            if (name == "Corvana" || name == "corvana" || name == "CorvanaTessaly")
            {
                break;
            }
        }
    }
    // chmod follows links, so tightening through the link in the suite's folder would have changed
    // this file.
    EXPECT_EQ(PermissionsOf(outside), 0644u);
    EXPECT_EQ(PermissionsOf(data / "contacts/ada.vcf"), 0644u);
    EXPECT_EQ(PermissionsOf(data), 0755u); // the user's data folder is the user's to set
    EXPECT_EQ(PermissionsOf(Home() / "Documents"), 0755u);
}
} // namespace
} // namespace platform::fs
