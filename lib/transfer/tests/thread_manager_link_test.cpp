// The adapters a transfer session loads, and the speed function each gives
// the estimates.

#include "lib/transfer/ThreadManagerLink.h"
#include "lib/transfer/TransferRecords.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
// Loads the fake device module into one slot and leaves another without an adapter, then checks
// that speed lookups follow the slots.
TEST(ThreadManagerLink, EachLoadedAdapterGivesItsOwnSpeedUntilFreed)
{
    corvana::testing::ScopedRoot root;
    CThreadManagerLink link;
    const std::filesystem::path device =
        std::filesystem::path(CORVANA_TEST_MODULE_DIR) / "ferrymix_fake_device" / "Portprobe.so";
    link.LoadAdapter(enumFerrymixSession_Device, platform::fs::WideFromPath(device));
    // An empty path leaves this slot without an adapter.
    link.LoadAdapter(enumFerrymixSession_PCTransfer, u"");
    ASSERT_NE(link.Adapter(enumFerrymixSession_Device), nullptr);
    const auto speed = link.SpeedFunction<PFN_DeviceGetSpeed>(enumFerrymixSession_Device);
    // Stops the test before a null function would be called.
    ASSERT_NE(speed, nullptr);
    const int parameter = 7;
    EXPECT_EQ(speed(2, &parameter), 1u << 20) << "the fake facade's own answer";
    EXPECT_EQ(link.SpeedFunction<PFN_DeviceGetSpeed>(enumFerrymixSession_PCTransfer), nullptr)
        << "no adapter, no speed";
    // The function pointer fetched above belongs to the loaded adapter; do not call it after this.
    link.FreeAdapters();
    EXPECT_EQ(link.SpeedFunction<PFN_DeviceGetSpeed>(enumFerrymixSession_Device), nullptr);
}
} // namespace
