#pragma once

// The tests' fixture over the sync driver: each test has its own root, with
// the music folder, the phone and the database below it. The phone is the
// simulated one behind the real device facade, as a mass-storage drive.

#include "lib/albumsync/tests/sync_driver.h"

#include <gtest/gtest.h>

namespace tidewell_test
{
class TidewellTest : public ::testing::Test, protected CSyncDriver
{
protected:
    // `ownProgramFolder`: for libraries a test puts beside the program.
    explicit TidewellTest(bool ownProgramFolder = false) : m_root(ownProgramFolder) {}
    void SetUp() override
    {
        m_phoneKind = Phone();
        ASSERT_EQ(Open(m_root.Root() / "sync"), "");
    }
    // The phone through the real device facade, unless a test needs faults.
    virtual PhoneKind Phone() const { return PhoneKind::MassStorage; }
    void TearDown() override
    {
        if (HasFailure())
        {
            std::printf("%s\n", LogTail().c_str()); // the engine's log tells why
        }
        Close();
    }

    // A whole sync whose properties were all taken.
    Sync Run(std::int32_t mode, const std::vector<std::u16string>& names,
             const RunOptions& options = RunOptions())
    {
        Sync sync = CSyncDriver::Run(mode, names, options);
        EXPECT_TRUE(sync.handle);
        for (std::int32_t result : sync.setResults)
        {
            EXPECT_EQ(result, 0);
        }
        EXPECT_TRUE(sync.completed || !options.wait);
        return sync;
    }

    AlbumSyncReport Report(HTidewell handle, std::int32_t kind)
    {
        AlbumSyncReport report{};
        EXPECT_EQ(api.NTidewell_GetProperty(handle, enumTidewellQuery_Report, &kind, &report), 0);
        return report;
    }

    corvana::testing::ScopedRoot m_root;
};

// A suite that runs on both phones of testing/device behind the real device
// facade: as a mass-storage drive and as a portable device. The phone's
// files are read and changed as its owner would, not through the PC's
// folders.
class TidewellPhoneTest : public TidewellTest, public ::testing::WithParamInterface<PhoneKind>
{
protected:
    PhoneKind Phone() const override { return GetParam(); }

    std::string OnPhone(const std::string& relative)
    {
        return m_devicePhone.Read(relative).value_or("(missing)");
    }
    void PutOnPhone(const std::string& relative, const std::string& content)
    {
        ASSERT_TRUE(m_devicePhone.Write(relative, content)) << relative;
    }
    // The album "Blue" of one.mp3, two.mp3 and three.mp3, synced to the
    // phone once: where a test of a second sync starts.
    void SyncBlueOnce()
    {
        Make(m_music / "Blue" / "one.mp3", "one");
        Make(m_music / "Blue" / "two.mp3", "two");
        Make(m_music / "Blue" / "three.mp3", "three");
        Sync first = Run(kToDevice, {u"Blue"});
        ASSERT_EQ(first.recorder->lStartResult, 0);
        Destroy(first);
    }
    std::int32_t Failed(HTidewell handle)
    {
        std::int32_t failed = -1;
        EXPECT_EQ(
            api.NTidewell_GetProperty(handle, enumTidewellQuery_FailedCount, nullptr, &failed), 0);
        return failed;
    }
};

inline std::string PhoneName(const ::testing::TestParamInfo<PhoneKind>& info)
{
    return info.param == PhoneKind::MassStorage ? "MassStorage" : "Mtp";
}

// The tests' own facade over a folder: copies of a source named "fail"
// fail, and a file ".unplugged" stands for a pulled cable.
class TidewellStandInTest : public TidewellTest
{
protected:
    using TidewellTest::TidewellTest;
    PhoneKind Phone() const override { return PhoneKind::StandIn; }
};
} // namespace tidewell_test
