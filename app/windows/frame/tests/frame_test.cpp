// The frame of the feature windows: the table's rows, the window-type
// value and the registration a window holds while it lives, and the
// registry's close request reaching the windows of the frame.

#include "app/windows/frame/CFeatureWnd.h"
#include "app/windows/frame/tests/recording_main_window.h"

#include <set>

namespace
{
using namespace platform::ui;
using FeatureFrame = toolkit::testing::WindowTest;

// Three passes over the table: the first finds repeated bits, the second compares known types with
// their sizes and caption ids, and the last registers each type alone and compares the registry's
// answer with the row's mark.
TEST(FeatureWindowTable, HasOneRowPerBitAndHidesTheMainWindowForTheRegistryTypes)
{
    std::size_t count = 0;
    const FeatureWindowSpec* table = FeatureWindowTable(&count);
    std::set<DWORD> bits;
    for (std::size_t i = 0; i < count; ++i)
    {
        // insert reports false for a value the set already holds, so two rows sharing a bit fail
        // here; by the same rule at most one row may have the type 0.
        EXPECT_TRUE(bits.insert(table[i].dwType).second) << table[i].pszClass;
    }
    struct Case
    {
        DWORD type;
        int width;
        int height;
        UINT caption;
    };
    const Case cases[] = {{enumWndType_DeviceDisconnected, 670, 584, 103},
                          {enumWndType_Sync, 484, 320, 543},
                          {enumWndType_BRProcess, 484, 320, 432},
                          {enumWndType_About, 609, 470, 0},
                          {enumWndType_SyncHistory, 470, 400, 266},
                          {enumWndType_BR, 500, 340, 432},
                          {enumWndType_DataRefresh, 380, 230, 103},
                          {enumWndType_DeviceSwitching, 670, 584, 103},
                          {enumWndType_SignIn, 800, 600, 635}};
    for (const Case& c : cases)
    {
        const FeatureWindowSpec* spec = FindFeatureWindow(c.type);
        // Stops the test on a missing row, since the next lines dereference the row.
        ASSERT_NE(spec, nullptr) << c.type;
        EXPECT_EQ(spec->nWidth, c.width) << spec->pszClass;
        EXPECT_EQ(spec->nHeight, c.height) << spec->pszClass;
        EXPECT_EQ(spec->nCaptionId, c.caption) << spec->pszClass;
    }
    // What the table marks as hiding is what the registry's watcher hides for.
    CWndMgt* registry = CWndMgt::GetInstance();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!table[i].dwType)
        {
            continue;
        }
        struct Observer : IWndObserver
        {
            void OnWndNotify(DWORD, DWORD, DWORD) override {}
        } stand;
        // Each type is registered alone: 0 is the registry's success, and a refusal ends the test
        // because the check below would then say nothing about this row.
        ASSERT_EQ(registry->Register(&stand, table[i].dwType), 0);
        EXPECT_EQ(registry->IsMainWindowAllowed(), !table[i].bHidesMain) << table[i].pszClass;
        // Without this the bit of a hiding type would remain set and the rows after it would be
        // judged with the main window already hidden.
        registry->Unregister(table[i].dwType);
    }
}

class AboutLike : public CFeatureWnd
{
public:
    AboutLike(CPopupWnd* parent, CResModule* module, DWORD type) : CFeatureWnd(parent, module, type)
    {
    }
};

TEST_F(FeatureFrame, AWindowHoldsItsBitWhileItLivesAndClosesOnTheRegistrysRequest)
{
    feature_windows_test::RecordingMainWnd main;
    ASSERT_TRUE(main.Open());
    CWndMgt* registry = CWndMgt::GetInstance();
    {
        AboutLike window(&main, &m_resources, enumWndType_SyncHistory);
        EXPECT_EQ(window.GetTypeMask(), enumWndType_Dialog | enumWndType_SyncHistory);
        // The constructor alone takes the bit; the window has not been shown yet.
        EXPECT_TRUE(registry->HasWindowOfType(enumWndType_SyncHistory));
        // A second window of the type is refused by the registry.
        AboutLike second(&main, &m_resources, enumWndType_SyncHistory);
        EXPECT_EQ(registry->FindWindowByType(enumWndType_SyncHistory), &window);
        // Queued before Show, which returns only when the dialog has ended; the request therefore
        // arrives while the window's own loop runs.
        After(50, [&] { registry->CloseAllWindows(); });
        toolkit::testing::LoopDeadline deadline(window);
        EXPECT_EQ(window.Show(), 0);
    }
    // Both windows are gone at the end of the block, and the bit went with them.
    EXPECT_FALSE(registry->HasWindowOfType(enumWndType_SyncHistory));
}

TEST_F(FeatureFrame, ACaptionIdWithoutTextLeavesTheTitleEmpty)
{
    feature_windows_test::RecordingMainWnd main;
    ASSERT_TRUE(main.Open());
    // A copy, so that clearing the string modules leaves the fixture's own resources as they were.
    CResModule noStrings = m_resources;
    noStrings.m_hStringModule = nullptr;
    noStrings.m_hFallbackStringModule = nullptr;
    AboutLike untitled(&main, &noStrings, enumWndType_BR);
    AboutLike fixed(&main, &noStrings, enumWndType_About);
    // Starts as a dash so that a callback that never ran cannot pass for an empty title.
    std::u16string untitledTitle = u"-";
    std::u16string fixedTitle;
    After(30,
          [&]
          {
              untitledTitle = GetWindowTextString(untitled.GetSafeHwnd());
              untitled.EndDialog(0);
          });
    toolkit::testing::LoopDeadline deadline(untitled);
    EXPECT_EQ(untitled.Show(), 0);
    EXPECT_EQ(untitledTitle, u"");
    After(30,
          [&]
          {
              fixedTitle = GetWindowTextString(fixed.GetSafeHwnd());
              fixed.EndDialog(0);
          });
    toolkit::testing::LoopDeadline again(fixed);
    EXPECT_EQ(fixed.Show(), 0);
    // The same stripped resources still give this window its title, so that text does not come
    // from the string modules.
    EXPECT_EQ(fixedTitle, u"Corvana Tessaly");
}
} // namespace
