/*
 * Checks how drives are listed, described and ejected, using simulated devices loaded from a
 * fixture, and then which names the built library exports. NMass_GetNum makes the list that the
 * calls by index read, so it has to come first; the Drives helper does both steps and returns the
 * roots that the other calls take as device ids. Calling it again shows the state after a change
 * such as an eject.
 */
#include "lib/device/massstorage/Bulkvault.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "testing/device/simulated_devices.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace
{
// Makes a string of the field, so that comparisons look at the characters and not at the pointer.
std::u16string Text(const WCHAR* field)
{
    return field;
}

class MassDevices : public corvana::testing::SimulatedDevicesTest
{
protected:
    // The simulated devices are in place before the instance is created, and TearDown destroys the
    // instance before the base class takes them down.
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices("phone.fixture");
        m_instance = NMass_Create();
        ASSERT_TRUE(m_instance);
    }
    void TearDown() override
    {
        NMass_Destroy(m_instance);
        SimulatedDevicesTest::TearDown();
    }

    // The roots of the listed drives, in list order.
    std::vector<std::u16string> Drives()
    {
        // If NMass_GetNum fails without writing, the count stays -1, the loop does not run and the
        // result is empty.
        std::int32_t count = -1;
        EXPECT_EQ(NMass_GetNum(m_instance, 0, &count), 0);
        std::vector<std::u16string> roots;
        for (std::int32_t i = 0; i < count; ++i)
        {
            DeviceInfo info{};
            EXPECT_EQ(NMass_GetDeviceByIndex(m_instance, i, &info), 0);
            roots.push_back(info.wszDeviceId_Halden);
        }
        return roots;
    }

    void* m_instance = nullptr;
};

TEST_F(MassDevices, ListRemovableDrivesOnly)
{
    DeviceInfo info{};
    EXPECT_EQ(NMass_GetDeviceByIndex(m_instance, 0, &info), 0x700E); // no list yet
    const auto roots = Drives();
    ASSERT_EQ(roots.size(), 2u); // the phone's two volumes, not the PC's disk
    // Two entries mean indexes 0 and 1. An index outside the list gives 0x7007, which differs from
    // the 0x700E given before there is a list.
    EXPECT_EQ(NMass_GetDeviceByIndex(m_instance, 2, &info), 0x7007);
    EXPECT_EQ(NMass_GetDeviceByIndex(m_instance, -1, &info), 0x7007);
    for (const std::u16string& root : roots)
    {
        // The drive letter is not fixed, so just the length and the part after the letter are
        // checked.
        EXPECT_EQ(root.size(), 3u);
        EXPECT_EQ(root.substr(1), u":\\");
    }
}

// Both volumes belong to one phone and share its serial number and maker; the LUN name is what
// tells them apart.
TEST_F(MassDevices, TakeAShortSerialFromTheDiskInterfaceAndNameTheLun)
{
    const auto roots = Drives();
    ASSERT_EQ(roots.size(), 2u);
    std::vector<std::u16string> luns;
    for (std::int32_t i = 0; i < 2; ++i)
    {
        DeviceInfo info{};
        ASSERT_EQ(NMass_GetDeviceByIndex(m_instance, i, &info), 0);
        EXPECT_EQ(Text(info.wszSerialNumber), u"A1B2C3D4E5");
        EXPECT_EQ(Text(info.wszManufacturer), u"Corvana");
        DriveInfo drive{};
        ASSERT_EQ(NMass_GetDriveByIndex(m_instance, roots[i].c_str(), i, &drive, 0), 0);
        EXPECT_EQ(Text(drive.wszDriveId), roots[i]);
        EXPECT_EQ(Text(drive.wszDriveRoot), roots[i]);
        EXPECT_GT(drive.i64Capacity, 0);
        luns.push_back(drive.wszModelOrLun);
    }
    // Sorting keeps the test independent of which volume is listed first.
    std::sort(luns.begin(), luns.end());
    EXPECT_EQ(luns, (std::vector<std::u16string>{u"Lun0", u"Lun1"}));
}

TEST_F(MassDevices, ReportADriveWithoutMediaAsListedButNotReady)
{
    // Both volumes lose their media because roots[0] may be either of them.
    Devices().SetMedia("phone.lun1", false);
    Devices().SetMedia("phone.lun0", false);
    const auto roots = Drives();
    ASSERT_EQ(roots.size(), 2u);
    std::int32_t count = -1;
    EXPECT_EQ(NMass_GetNumOfDrive(m_instance, roots[0].c_str(), &count), 0);
    EXPECT_EQ(count, 0);
    // The answer is 0 for a drive without media, so a caller must not read that 0 as ready. The
    // missing instance below gives 0x7002 instead.
    EXPECT_EQ(NMass_IsReady(m_instance, roots[0].c_str()), 0);
    std::int64_t freeBytes = -1, totalBytes = -1;
    EXPECT_EQ(
        NMass_GetDriveFreeSpace(m_instance, nullptr, roots[0].c_str(), &freeBytes, &totalBytes), 0);
    // Free space without media is a success with zero sizes; the starting values of -1 prove that
    // both were written.
    EXPECT_EQ(freeBytes, 0);
    EXPECT_EQ(totalBytes, 0);
    EXPECT_EQ(NMass_IsReady(nullptr, roots[0].c_str()), 0x7002);
}

TEST_F(MassDevices, GiveFreeSpaceOfAReadyDrive)
{
    const auto roots = Drives();
    std::int64_t freeBytes = 0, totalBytes = 0;
    ASSERT_EQ(
        NMass_GetDriveFreeSpace(m_instance, nullptr, roots[0].c_str(), &freeBytes, &totalBytes), 0);
    EXPECT_GT(totalBytes, 0);
    EXPECT_LE(freeBytes, totalBytes);
    std::int32_t count = 0;
    EXPECT_EQ(NMass_GetNumOfDrive(m_instance, roots[0].c_str(), &count), 0);
    // The count is 1 with media in the drive, against 0 for the listed but empty drive in the test
    // above.
    EXPECT_EQ(count, 1);
}

TEST_F(MassDevices, EjectFallsBackToTheForcedRemovalAndReportsItsOutcome)
{
    struct Case
    {
        const char* name;
        int vetoes;
        bool forcedFails;
        DeviceResult result;
        int requests;
        int forced;
    };
    // An accepted eject takes one request and no forced removal. Three vetoes use up three
    // requests, then a single forced removal follows, and its failure becomes the result, 0x7014.
    const Case cases[] = {
        {"accepted at once", 0, false, 0, 1, 0},
        {"vetoed three times, forced", 3, false, 0, 3, 1},
        {"vetoed and the removal fails", 3, true, 0x7014, 3, 1},
    };
    for (const Case& c : cases)
    {
        // Reloading brings back the drives that the case before removed. The exact counts below
        // also need the counters to start again at zero.
        LoadDevices("phone.fixture");
        Devices().VetoEjects(c.vetoes, "player");
        Devices().FailForcedRemovals(c.forcedFails);
        const auto roots = Drives();
        ASSERT_FALSE(roots.empty()) << c.name;
        EXPECT_EQ(NMass_EjectDrive(m_instance, nullptr, roots[0].c_str(), 0), c.result) << c.name;
        EXPECT_EQ(Devices().EjectRequests(), c.requests) << c.name;
        EXPECT_EQ(Devices().ForcedRemovals(), c.forced) << c.name;
        // Ejecting one volume takes both off the list, as they sit on the same phone; after a
        // failed removal the list is not empty.
        EXPECT_EQ(Drives().empty(), !c.forcedFails) << c.name;
    }
}

TEST_F(MassDevices, RefuseNullArguments)
{
    std::int32_t count;
    EXPECT_EQ(NMass_GetNum(nullptr, 0, &count), 0x7007);
    EXPECT_EQ(NMass_GetNum(m_instance, 0, nullptr), 0x7007);
    EXPECT_EQ(NMass_GetDeviceByIndex(m_instance, 0, nullptr), 0x7007);
    EXPECT_EQ(NMass_SetCallback(m_instance, nullptr, nullptr), 0x7007);
    EXPECT_EQ(NMass_SetCurrent(m_instance, u"E:\\", 0), 0);
    EXPECT_EQ(NMass_SetCurrent(nullptr, u"E:\\", 0), 0x7007);
    // Ejecting and asking for free space answer a null argument with 0x7002, where the calls above
    // use 0x7007.
    EXPECT_EQ(NMass_EjectDrive(m_instance, nullptr, nullptr, 0), 0x7002);
    EXPECT_EQ(NMass_GetDriveFreeSpace(nullptr, nullptr, u"E:\\", nullptr, nullptr), 0x7002);
}

TEST(BulkvaultLibrary, ExportsItsInterfaceByName)
{
    const std::string path = (platform::fs::ExecutableFolder() / "Bulkvault.so").string();
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here and not at a
    // later call. RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    for (const char* name :
         {"NMass_Create", "NMass_CopyFile", "NMass_RunThread", "NMass_GetSpeed", "NMass_IsBusy"})
    {
        EXPECT_TRUE(dlsym(library, name)) << name;
    }
    // This is the mangled name of Bulkvault::CFileSys::CopyFile, which must stay hidden. It
    // encodes the parameter types, so when the signature changes this string has to change too, or
    // the check no longer tests anything.
    EXPECT_FALSE(dlsym(library, "_ZN9Bulkvault8CFileSys8CopyFileEPKDsS2_iS2_"));
    dlclose(library);
}
} // namespace
