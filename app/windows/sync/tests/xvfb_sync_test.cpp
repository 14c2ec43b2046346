// The sync window mid-sync as a person sees it: shown on an X server of
// the test's own, its outer size that of the window table, every
// text fitting its control, and a screenshot kept in the build tree.

#include "app/windows/frame/tests/xvfb_window_run.h"

namespace
{
TEST(SyncWindowOnADisplay, ShowsTheTablesSizeAndTextsThatFitMidSync)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const std::string demo = std::string(CORVANA_TEST_MODULE_DIR) +
                             "/tsy_sync_window_xvfb_demo/tsy_sync_window_xvfb_demo";
    const feature_windows_test::ShownWindow shown =
        feature_windows_test::ShowOnDisplay(xvfb, root, {demo}, "sync-window-mid-sync");
    ASSERT_TRUE(feature_windows_test::ShownWhole(shown));
    EXPECT_EQ(shown.width, 484);
    EXPECT_EQ(shown.height, 320);
    // The title, the status line, the count line and the button.
    EXPECT_GE(shown.texts, 4) << shown.output;
    int state = -1;
    int pos = -1;
    std::sscanf(shown.output.substr(shown.output.find("state ")).c_str(), "state %d pos %d", &state,
                &pos);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(pos, 42);
}
} // namespace
