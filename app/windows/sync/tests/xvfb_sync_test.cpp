// The sync window as a person sees it, mid-sync and with the emptied phone's
// question open: shown on an X server of the test's own, its outer size that
// of its table, every text fitting its control, and a screenshot kept in the
// build tree.

#include "app/windows/frame/tests/xvfb_window_run.h"

namespace
{
class SyncWindowOnADisplay : public ::testing::Test
{
protected:
    // The window's program with the arguments given; its screenshot as <shot>.png.
    feature_windows_test::ShownWindow Show(const std::vector<std::string>& arguments,
                                           const std::string& shot)
    {
        std::vector<std::string> command{std::string(CORVANA_TEST_MODULE_DIR) +
                                         "/tsy_sync_window_xvfb_demo/tsy_sync_window_xvfb_demo"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        EXPECT_TRUE(m_xvfb.Running());
        return feature_windows_test::ShowOnDisplay(m_xvfb, m_root, command, shot);
    }

    corvana::testing::ScopedRoot m_root;
    const corvana::testing::XvfbServer m_xvfb;
};

TEST_F(SyncWindowOnADisplay, ShowsTheTablesSizeAndTextsThatFitMidSync)
{
    const feature_windows_test::ShownWindow shown = Show({}, "sync-window-mid-sync");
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

// The question of a phone that reports no contacts: every text whole in its
// box, and the box ended without a choice keeps the PC's contacts.
TEST_F(SyncWindowOnADisplay, ShowsTheEmptiedPhonesQuestionWhole)
{
    const feature_windows_test::ShownWindow shown =
        Show({"--empty-phone"}, "sync-window-empty-phone-question");
    ASSERT_TRUE(feature_windows_test::ShownWhole(shown));
    EXPECT_EQ(shown.width, 380);
    EXPECT_EQ(shown.height, 230);
    // The message and the two buttons.
    EXPECT_GE(shown.texts, 3) << shown.output;
    EXPECT_NE(shown.output.find("answer 0"), std::string::npos) << shown.output;
}

// An engine's notice, every text whole in its box: the contacts sync's
// word that the chosen address book is not on this computer now, and the
// media sync's that the phone is full.
TEST_F(SyncWindowOnADisplay, ShowsTheNoticesWhole)
{
    for (const char* notice : {"book-notice", "phone-full"})
    {
        SCOPED_TRACE(notice);
        const feature_windows_test::ShownWindow shown =
            Show({std::string("--") + notice}, std::string("sync-window-") + notice);
        ASSERT_TRUE(feature_windows_test::ShownWhole(shown));
        EXPECT_EQ(shown.width, 420);
        // The message and its button.
        EXPECT_GE(shown.texts, 2) << shown.output;
    }
}
} // namespace
