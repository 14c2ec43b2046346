// The request section: what a slot must hold before its folder is watched.

#include "services/foldermonitor/Monitor.h"
#include "services/foldermonitor/SharedRequests.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace Sentrybox;

// A second mapping of the request section, through which a test writes raw slots the way another
// process could. It opens the section without creating it, so a CSharedRequests must exist first;
// otherwise bytes stays null.
struct Section
{
    Section()
    {
        fd = shm_open(RequestSectionName().c_str(), O_RDWR, 0);
        if (fd >= 0)
        {
            bytes = static_cast<unsigned char*>(
                mmap(nullptr, kRequestSectionBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        }
    }
    ~Section()
    {
        if (bytes)
        {
            munmap(bytes, kRequestSectionBytes);
        }
        if (fd >= 0)
        {
            close(fd);
        }
    }
    // Lays out a slot as a four-byte code followed by the UTF-16 path. No terminator is written: a
    // shorter path ends at the zeros already in the slot, so a slot should be empty before it is
    // filled.
    void Put(int slot, std::int32_t code, const std::u16string& path)
    {
        unsigned char* at = bytes + slot * kRequestSlotBytes;
        std::memcpy(at, &code, 4);
        std::memcpy(at + 4, path.data(),
                    std::min(path.size(), kRequestPathChars) * sizeof(char16_t));
    }
    int fd = -1;
    unsigned char* bytes = nullptr;
};

class RequestsTest : public ::testing::Test
{
protected:
    // The name outlives the mappings, so it is unlinked to keep one test's slots or size from
    // reaching the next.
    void TearDown() override { shm_unlink(RequestSectionName().c_str()); }
    corvana::testing::ScopedRoot m_root;
};

// Slot 3 is filled first and must survive the Take that finds slot 0 empty, since the next one
// returns it. Slot 5 is dropped for its code and slot 9 for its missing terminator; the rest come
// back in slot order.
TEST_F(RequestsTest, OnlySlotsWithATerminatedPathAreTakenAndSlotZeroOpensTheSection)
{
    CSharedRequests requests;
    ASSERT_TRUE(requests.IsOpen());
    Section section;
    ASSERT_NE(section.bytes, nullptr);
    section.Put(3, kRequestWatchFolder, u"/home/user/Photos");
    EXPECT_TRUE(requests.Take().empty()); // slot 0 is empty
    section.Put(0, kRequestWatchFolder, u"/home/user/Music");
    section.Put(5, 7, u"/home/user/Other");
    // Fills its whole field: no terminator within the slot.
    section.Put(9, kRequestWatchFolder, std::u16string(kRequestPathChars, u'a'));
    EXPECT_EQ(requests.Take(),
              (std::vector<std::u16string>{u"/home/user/Music", u"/home/user/Photos"}));
    EXPECT_TRUE(requests.Take().empty()); // cleared
}

// Shrinks the section to 64 bytes behind the open object's back. Take has to notice, because
// touching mapped pages wholly past the new end raises SIGBUS.
TEST_F(RequestsTest, ASectionOfAnotherSizeIsRefused)
{
    CSharedRequests requests;
    ASSERT_TRUE(requests.IsOpen());
    const int fd = shm_open(RequestSectionName().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 64), 0);
    close(fd);
    EXPECT_TRUE(requests.Take().empty());
}

// The link and the ".." path both begin with the home folder's text but lead outside it, so a
// plain prefix comparison would wrongly accept them. A folder that does not exist is refused too.
TEST_F(RequestsTest, FoldersOutsideTheUsersHomeAreNotWatched)
{
    const fs::path home = m_root.Root() / "home";
    fs::create_directories(home / "Photos");
    fs::create_directories(m_root.Root() / "elsewhere");
    fs::create_symlink(m_root.Root() / "elsewhere", home / "link");
    CDeskward monitor(u"");
    EXPECT_TRUE(monitor.MayWatch(home / "Photos"));
    EXPECT_FALSE(monitor.MayWatch(m_root.Root() / "elsewhere"));
    EXPECT_FALSE(monitor.MayWatch(home / "link"));
    EXPECT_FALSE(monitor.MayWatch(home / ".." / "elsewhere"));
    EXPECT_FALSE(monitor.MayWatch(home / "missing"));
    EXPECT_FALSE(monitor.MayWatch("/etc"));
}
} // namespace
