// Changes below the PC's media folders reaching the media trees through
// the real folder monitor, and the main window's notification.

#include "app/settings/DeskwardManager.h"
#include "media_fixture.h"
#include "platform/module/library.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/msg/windows.h"

#include <chrono>
#include <thread>

namespace tsy_settings_test
{
namespace
{
// Leaves all messages to the default handling. The tests do not rely on it for notifications:
// Notifications takes them from the queue itself and never dispatches them.
LRESULT Receiver(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::msg::DefWindowProcW(window, message, wParam, lParam);
}

// Gives each test a hidden window in place of the main window. The tests create the PC managers
// first and only then add folders to the monitor, which feeds its changes to those managers.
class FolderMonitorTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        m_window = platform::msg::CreateHiddenWindow(&Receiver);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        // Shut down before the window goes, so that the monitor does not outlive the window it was
        // told to notify.
        CDeskwardManager::Uninit();
        platform::msg::DestroyWindow(m_window);
        MediaTest::TearDown();
    }

    // Sets the window on each call, so a test has to get the monitor through here before it
    // expects any notification.
    CDeskwardManager& Monitor()
    {
        CDeskwardManager* monitor = CDeskwardManager::GetInstance();
        EXPECT_NE(monitor, nullptr);
        monitor->SetMainWnd(m_window);
        return *monitor;
    }

    // The kinds the main window is told of within the time, in order.
    std::vector<WPARAM> Notifications(std::chrono::milliseconds within)
    {
        // Returns as soon as one pass over the queue has found something, or empty when the time
        // is up. A notification that comes later is left for the next call, which is why a test
        // for a single one has to call again.
        std::vector<WPARAM> kinds;
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end)
        {
            MSG message;
            // Takes out all messages of this window and drops those of other kinds. The window
            // belongs to the test's thread, so this must run on that thread.
            while (platform::msg::PeekMessageW(&message, m_window, 0, 0, platform::msg::PM_REMOVE))
            {
                if (message.message == TSY_DESKWARD_NOTIFY)
                {
                    kinds.push_back(message.wParam);
                }
            }
            if (!kinds.empty())
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return kinds;
    }

    HWND m_window = nullptr;
};

// The folder flag decides the kind for added, modified and renamed entries, but not for removed
// ones. A root that comes back counts as an added folder, one that is gone as a removal, and an
// unknown code gives -1.
TEST(FolderChanges, TakeTheMediaLibrarysKindOfChange)
{
    const struct
    {
        LONG code;
        bool folder;
        INT32 kind;
    } cases[] = {
        {DESKWARD_ADDED, false, 0},
        {DESKWARD_ADDED, true, 4},
        {DESKWARD_REMOVED, false, 6},
        {DESKWARD_REMOVED, true, 6},
        {DESKWARD_MODIFIED, false, 2},
        {DESKWARD_MODIFIED, true, 7},
        {DESKWARD_RENAMED, false, 1},
        {DESKWARD_RENAMED, true, 5},
        {DESKWARD_ROOT_BACK, true, 4},
        {DESKWARD_ROOT_GONE, false, 6},
        {5, false, -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ChangeKindOf(c.code, c.folder), c.kind) << c.code << " " << c.folder;
    }
}

TEST_F(FolderMonitorTest, AnAddedSongReachesTheTreeAndTheMainWindowOnce)
{
    ASSERT_TRUE(Profiles().Load());
    PutMedia(MediaFile::Song, Music() / "a.mp3");
    CreatePCManagers();
    CDeskwardManager& monitor = Monitor();
    monitor.AddMonitorFolder(&PC(enumMediaKind_Music));
    // Gives the watch time to start before files are added. The check after it shows that a.mp3,
    // there from the beginning, is not taken for a change.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(monitor.HasPendingChanges());
    PutMedia(MediaFile::Song, Music() / "b.mp3");
    PutMedia(MediaFile::Song, Music() / "c.mp3");
    // Taken after the second file, since the quiet time counts from the last change. The limit of
    // 3500 ms leaves half a second of slack below the four seconds.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<WPARAM> told = Notifications(std::chrono::seconds(15));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Two files were added, yet exactly one notification is expected for both.
    ASSERT_EQ(told, std::vector<WPARAM>{enumMediaKind_Music});
    EXPECT_GE(waited, std::chrono::milliseconds(3500)) << "told after four quiet seconds";
    EXPECT_FALSE(monitor.HasPendingChanges());
    EXPECT_TRUE(Notifications(std::chrono::milliseconds(800)).empty()) << "told once";
    PC(enumMediaKind_Music).BuildGroupTree();
    // One song from before the monitor started and two added while it ran make 3.
    EXPECT_EQ(ItemNames(*PC(enumMediaKind_Music).GetSections()[0], true),
              std::vector<std::u16string>{u"My Music(3)"});
}

// The main window stops the monitor while it rebuilds the library: the
// changes still queued are dropped, and the removals are left to the batch,
// which prunes the playlists that list the removed files.
TEST_F(FolderMonitorTest, ManyRemovalsLeftToTheBatchReachTheirKindsManager)
{
    ASSERT_TRUE(Profiles().Load());
    std::string list = "[playlist]\n";
    for (int i = 0; i < 8; ++i)
    {
        const stdfs::path file =
            PutMedia(MediaFile::Picture, Pictures() / "Trip" / (std::to_string(i) + ".jpg"));
        list += "File" + std::to_string(i + 1) + "=" + file.string() + "\n";
    }
    // Written before the managers are created, so that they find the playlist when they load.
    WriteFile(stdfs::path(U8(ProfileValue(u"PhotoPlaylistCurrentPath"))) / "Trip.tsy",
              list + "NumberOfEntries=8\n");
    CreatePCManagers();
    CComMediaMgt& photos = PC(enumMediaKind_Photo);
    const auto tripEntries = [&]
    {
        // Looks the playlist up anew each time, so the count does not depend on an id taken before
        // the removals.
        const ItemID playlist = photos.GetItemID(photos.GetRootID(), 1, 1);
        return photos.GetNum(playlist, 0);
    };
    // Proves that the playlist was read at all; without this, the 0 at the end would show nothing.
    ASSERT_EQ(tripEntries(), 8);
    CDeskwardManager& monitor = Monitor();
    monitor.AddPhotoVideoMonitorFolders();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        // The dispatch thread waits for the manager while the removals come.
        std::lock_guard busy(photos.GetLock());
        // The lock is held from before the first removal until after Stop, so the removals are
        // still queued when Stop drops them. It must be released before the wait below, because
        // the batch needs the manager.
        for (int i = 0; i < 8; ++i)
        {
            stdfs::remove(Pictures() / "Trip" / (std::to_string(i) + ".jpg"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        monitor.Stop();
    }
    // The batch goes two seconds after the last removal, the notification
    // four seconds after that.
    ASSERT_EQ(Notifications(std::chrono::seconds(20)), std::vector<WPARAM>{enumMediaKind_Photo});
    // Counted without building the tree again, so the entries must have been taken out of the
    // playlist by the batch itself.
    EXPECT_EQ(tripEntries(), 0) << "the playlist still lists removed pictures";
}

TEST_F(FolderMonitorTest, AFewRemovalsArePrunedOneByOne)
{
    ASSERT_TRUE(Profiles().Load());
    for (int i = 0; i < 3; ++i)
    {
        PutMedia(MediaFile::Picture, Pictures() / (std::to_string(i) + ".jpg"));
    }
    CreatePCManagers();
    CDeskwardManager& monitor = Monitor();
    monitor.AddPhotoVideoMonitorFolders();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Two removals stay below the number that is left to the batch, and still bring a single
    // notification.
    stdfs::remove(Pictures() / "0.jpg");
    stdfs::remove(Pictures() / "1.jpg");
    ASSERT_EQ(Notifications(std::chrono::seconds(20)), std::vector<WPARAM>{enumMediaKind_Photo});
    // The sections are read from the built tree, so it is rebuilt before looking. Of three
    // pictures, two were removed and 1 remains.
    PC(enumMediaKind_Photo).BuildGroupTree();
    EXPECT_EQ(ItemNames(*PC(enumMediaKind_Photo).GetSections()[1], true),
              std::vector<std::u16string>{u"My Photos(1)"});
}
} // namespace
} // namespace tsy_settings_test
