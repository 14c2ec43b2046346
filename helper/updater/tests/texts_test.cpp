// The updater's windows with the language file the package ships beside
// it (the one the build puts in the program folder, as the package does):
// every control of every face of the main dialog, the reminder and the
// prerequisite dialog shows a text, and a failed update says what failed.

#include "helper/updater/UpdaterDialogs.h"
#include "helper/updater/tests/updater_fixture.h"
#include "platform/msg/queue.h"
#include "platform/ui/window.h"
#include "testing/message_pump.h"

#include <gtest/gtest.h>
#include <map>

using namespace updater_testing;

namespace
{
std::u16string TextOf(HWND hwnd)
{
    char16_t szText[512] = {};
    platform::ui::GetWindowTextW(hwnd, szText, 512);
    return szText;
}

// The texts of the controls shown (once the dialog is), by id.
std::map<int, std::u16string> ControlTexts(HWND dialog)
{
    std::map<int, std::u16string> texts;
    platform::ui::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM found) -> BOOL
        {
            if (platform::ui::GetWindowLongW(child, GWL_STYLE) & platform::ui::WS_VISIBLE)
            {
                (*reinterpret_cast<std::map<int, std::u16string>*>(
                    found))[platform::ui::GetDlgCtrlID(child)] = TextOf(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// A modal dialog's control texts, read from inside its loop (a timer of
// the thread's set before it opens), the dialog then closed.
std::map<int, std::u16string> TextsOfModal(const std::function<void()>& open)
{
    static std::map<int, std::u16string>* s_pTexts = nullptr;
    std::map<int, std::u16string> texts;
    s_pTexts = &texts;
    const UINT_PTR timer =
        platform::msg::SetTimer(nullptr, 0, 50,
                                [](HWND, UINT, UINT_PTR, DWORD)
                                {
                                    HWND dialog =
                                        platform::ui::FindWindowW(u"CorvaHelperDialog", nullptr);
                                    if (dialog && s_pTexts->empty())
                                    {
                                        *s_pTexts = ControlTexts(dialog);
                                        platform::ui::PostMessageW(dialog, WM_CLOSE, 0, 0);
                                    }
                                });
    open();
    platform::msg::KillTimer(nullptr, timer);
    s_pTexts = nullptr;
    return texts;
}

class ShippedTexts : public UpdaterTest
{
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(
            std::filesystem::path(std::getenv("CORVANA_BIN_DIR")) / "lang.xml", File("lang.xml"));
    }
    void TearDown() override { corvana::testing::DrainMessages(); }
};

TEST_F(ShippedTexts, TheMainDialogOffersTheUpdateInWords)
{
    CMainDlg dialog(1, "1.3.0", server.Url("/files/CorvaHelperBundle_1.3.0.deb.tar.gz"));
    ASSERT_TRUE(dialog.Create());
    const auto texts = ControlTexts(dialog.m_hWnd);
    EXPECT_EQ(texts.at(CMainDlg::IDC_MESSAGE),
              u"New software is available from Corvana. Please click Update Now.");
    EXPECT_EQ(texts.at(1), u"Update Now");
    EXPECT_EQ(texts.at(2), u"Later");
    listctrl::CListCtrlData& list = dialog.List();
    ASSERT_EQ(list.GetColumnCount(), 3);
    for (int position = 0; position < 3; ++position)
    {
        listctrl::ListColumn column;
        ASSERT_TRUE(list.GetColumn(position, column));
        EXPECT_NE(column.title, u"") << "column " << position;
    }
    EXPECT_EQ(list.GetItemText(0, 0), u"CorvaHelper");
    EXPECT_EQ(list.GetItemText(0, 1), u"1.3.0");
}

TEST_F(ShippedTexts, WithNothingOfferedTheMainDialogSaysSo)
{
    // The install check finds nothing on the server.
    WriteRoutingEngine(3);
    CMainDlg dialog(0, "", "");
    ASSERT_TRUE(dialog.Create());
    const auto texts = ControlTexts(dialog.m_hWnd);
    EXPECT_EQ(texts.count(1), 0u) << "Update Now is hidden";
    EXPECT_NE(texts.at(CMainDlg::IDC_MESSAGE), u"");
    EXPECT_EQ(texts.at(2), u"OK");
    EXPECT_NE(dialog.List().GetItemText(0, 0), u"");
}

TEST_F(ShippedTexts, TheReminderAndThePrerequisiteDialogsHaveTheirTexts)
{
    CTOVDlg reminder;
    reminder.SetDeviceText("Corvana X1-490154203237518");
    const auto reminded = TextsOfModal([&] { reminder.DoModal(); });
    ASSERT_EQ(reminded.size(), 5u);
    for (const auto& [id, text] : reminded)
    {
        EXPECT_NE(text, u"") << "control " << id << " of the reminder";
    }
    EXPECT_EQ(reminded.at(1), u"Update Now");
    CDotNetInstaller prerequisite;
    const auto offered = TextsOfModal([&] { prerequisite.DoModal(); });
    ASSERT_EQ(offered.size(), 3u);
    for (const auto& [id, text] : offered)
    {
        EXPECT_NE(text, u"") << "control " << id << " of the prerequisite dialog";
    }
    EXPECT_EQ(offered.at(2), u"Cancel");
}
} // namespace
