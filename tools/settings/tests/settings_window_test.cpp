// The settings window on the offscreen display: the language list and the
// stored code it preselects, the automatic-sync box, OK and Cancel, and what
// each leaves in the language store and "Default.ini".

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/support/UILanguage.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "tools/settings/SettingsStartup.h"
#include "tools/settings/SettingsWindow.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace platform::config;

namespace
{
std::u16string Wide(const std::filesystem::path& path)
{
    return path.u16string();
}

// Writes the registry value directly, past the language store, so that tests can plant spellings
// such as "enu" and codes of no row such as "XYZ".
void StoreRawCode(const char16_t* code)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana Tessaly", 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string value(code);
    // The size is in bytes and includes the terminating null: "ENU" gives (3 + 1) * 2 = 8.
    RegSetValueEx(key, u"UILanguage", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// The buffer starts as "none", so a call that leaves it untouched shows up in a comparison. Tests
// compare the result with case, so rewriting "enu" as "ENU" would be noticed.
std::u16string StoredCode()
{
    WCHAR code[128] = u"none";
    GetUILanguageCode(code);
    return code;
}

// A page that answers the confirmation itself and counts the questions.
class AnsweringPage : public CSettingsPage
{
public:
    // The counter belongs to the window and not to the page, so a test can read it after the loop
    // has ended. It must stay valid as long as the page may ask.
    AnsweringPage(CMainWnd* wnd, CResModule* res, const std::u16string& folder, bool hide,
                  INT_PTR answer, int* asked)
        : CSettingsPage(wnd, res, folder, hide), m_answer(answer), m_pAsked(asked)
    {
    }
    // Answers at once, where a real box would wait for a person and hold up the test. The answer 1
    // confirms and 2 refuses.
    INT_PTR ConfirmLanguageChange() override
    {
        ++*m_pAsked;
        return m_answer;
    }
    // The box's text, kept instead of shown.
    void ReportSaveFailure(const std::u16string& folder) override
    {
        reported.push_back(SaveFailureText(folder));
    }
    // Belongs to the page, so the test copies it out while the window is still open.
    std::vector<std::u16string> reported;

private:
    INT_PTR m_answer;
    int* m_pAsked;
};

// The real window with two things replaced: its page, which becomes an AnsweringPage, and on
// request the creation of combo boxes, which then fails.
class TestWindow : public CMainWnd
{
public:
    TestWindow(const RECT* rect, CResModule* res, std::u16string folder, bool hide, INT_PTR answer,
               bool withoutList = false)
        : CMainWnd(rect, res, std::move(folder), hide), m_answer(answer),
          m_bWithoutList(withoutList)
    {
    }
    CBaseControl* CreateControl(INT nType, const CtrlCreateParams* pParams,
                                const NotifyBinding* pBindings, DWORD dwFlags, INT nRight,
                                INT nBottom, CResModule* pRes, HWND hParent) override
    {
        // Only combo boxes are refused; the other controls are still made by the real window, so
        // the failure is confined to the language list.
        if (m_bWithoutList && nType == enumCtrlType_ComboBox)
        {
            return nullptr;
        }
        return CMainWnd::CreateControl(nType, pParams, pBindings, dwFlags, nRight, nBottom, pRes,
                                       hParent);
    }
    int asked = 0;

protected:
    std::unique_ptr<CSettingsPage> MakePage() override
    {
        return std::make_unique<AnsweringPage>(this, GetResModule(), WorkingFolder(),
                                               HideLanguage(), m_answer, &asked);
    }

private:
    INT_PTR m_answer;
    bool m_bWithoutList;
};

// Gives each test a profile folder below the fixture's root and runs the window's modal loop. The
// helpers reach the controls through the page, so they may be used only while the window has one.
class SettingsWindow : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        // Set ahead of the base class's SetUp, so the name is already in place when that runs.
        SetStringModuleName(kSettingsStringModule);
        WindowTest::SetUp();
        m_folder = m_root.Root() / "profile";
        // The folder exists but holds no "Default.ini", so AutoSync() returns "missing" until
        // something is written.
        std::filesystem::create_directories(m_folder);
        m_ini = Wide(m_folder / "Default.ini");
    }

    // Shows the window modally and runs the action inside its loop; the
    // action ends with the window still open, and the result tells whether
    // the loop ended by itself afterwards.
    bool Run(TestWindow& window, std::function<void(TestWindow&)> action)
    {
        // Stays true unless the second delayed step still finds the window open after the action.
        bool ended = true;
        After(50,
              [&]
              {
                  action(window);
                  After(50,
                        [&]
                        {
                            // A window that the action closed fails this check. One still open is
                            // ended here, since Show() would otherwise not return; the 7 has no
                            // further use, as the result of Show() is dropped.
                            if (window.IsInitialised() &&
                                platform::ui::IsWindowVisible(window.GetSafeHwnd()))
                            {
                                ended = false;
                                window.EndDialog(7);
                            }
                        });
              });
        // Must exist before Show(), which blocks until the loop ends.
        toolkit::testing::LoopDeadline deadline(window);
        (void)window.Show();
        return ended;
    }

    static int Selection(TestWindow& window)
    {
        // Neither a row nor the -1 the page starts with, so a property call that sets nothing
        // cannot pass for a selection.
        INT selection = -2;
        EXPECT_EQ(window.GetPage()->GetLanguageList()->GetProperty(enumComboBoxProp_CurSel,
                                                                   &selection, 0),
                  S_OK);
        return selection;
    }
    static void Select(TestWindow& window, INT row)
    {
        EXPECT_EQ(
            window.GetPage()->GetLanguageList()->SetProperty(enumComboBoxProp_CurSel, &row, 0),
            S_OK);
    }
    static DWORD Checked(TestWindow& window)
    {
        // Neither 0 nor 1, so a value that was not filled in cannot pass for a state of the box.
        DWORD checked = 9;
        EXPECT_EQ(window.GetPage()->GetSyncCheck()->GetProperty(enumButtonProp_Check, &checked, 0),
                  S_OK);
        return checked;
    }
    static void Check(TestWindow& window, DWORD on)
    {
        EXPECT_EQ(window.GetPage()->GetSyncCheck()->SetProperty(enumButtonProp_Check, &on, 0),
                  S_OK);
    }
    // Sends the button's event straight to the window, so the tests do not depend on where the
    // button lies.
    static void ClickOk(TestWindow& window) { window.OnCtrlEvent(IDC_SETTINGS_OK, 0); }

    // The default "missing" tells a key that was not written from a stored "0", which is how tests
    // see that OK wrote nothing.
    std::u16string AutoSync()
    {
        WCHAR value[16] = {};
        GetPrivateProfileString(u"Additional Profile Info", u"IsAutoSync", u"missing", value, 16,
                                m_ini.c_str());
        return value;
    }

    const RECT m_rect{0, 0, 510, 330};
    std::filesystem::path m_folder;
    std::u16string m_ini;
};

TEST_F(SettingsWindow, ListsTheLanguagesInTableOrderAndPreselectsTheStoredCodeOrUsEnglish)
{
    struct Case
    {
        const char16_t* stored;
        int row;
    };
    // Case does not matter: "ENU", "enu" and "Enu" all expect row 3. "cht" expects row 20, the
    // last of the 21. The unknown "XYZ" and no stored code at all both expect row 3, the row of
    // "ENU".
    const Case cases[] = {{u"ENU", 3}, {u"enu", 3}, {u"Enu", 3}, {u"cht", 20},
                          {u"DAN", 0}, {u"XYZ", 3}, {nullptr, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored ? std::string(c.stored, c.stored + 3) : "nothing stored");
        // Drops the code stored by the case before; without it the last case would find "XYZ"
        // instead of nothing.
        corvana::testing::ScopedRoot root;
        if (c.stored)
        {
            StoreRawCode(c.stored);
        }
        TestWindow window(&m_rect, &m_resources, Wide(m_folder), false, 1);
        // The action only looks, so the window must still be open afterwards.
        EXPECT_FALSE(Run(window,
                         [&](TestWindow& w)
                         {
                             CBaseControl* list = w.GetPage()->GetLanguageList();
                             ASSERT_NE(list, nullptr);
                             INT count = 0;
                             ASSERT_EQ(list->GetProperty(enumComboBoxProp_Count, &count, 0), S_OK);
                             ASSERT_EQ(count, kLanguageCount);
                             WCHAR text[64] = {};
                             // Asks for the text of row 5; its name checks that the list follows
                             // the table's order.
                             ComboItemTextValue item{5, text, 0};
                             ASSERT_EQ(list->GetProperty(enumComboBoxProp_ItemText, &item, 0),
                                       S_OK);
                             EXPECT_EQ(std::u16string(text), u"Français (France)");
                             EXPECT_EQ(Selection(w), c.row);
                             EXPECT_EQ(w.GetPage()->GetInitialLanguageIndex(), c.row);
                         }));
    }
}

TEST_F(SettingsWindow, OkWithTheSelectionUnchangedStoresNoLanguageAndWritesTheBox)
{
    // "enu" would show a rewrite in another case, and "XYZ" would show the preselected row being
    // stored in place of the unknown code. Both must survive OK as they are, without a question.
    for (const char16_t* stored : {u"enu", u"XYZ"})
    {
        corvana::testing::ScopedRoot root;
        StoreRawCode(stored);
        TestWindow window(&m_rect, &m_resources, Wide(m_folder), false, 1);
        EXPECT_TRUE(Run(window, [](TestWindow& w) { ClickOk(w); }));
        EXPECT_EQ(window.asked, 0);
        EXPECT_EQ(StoredCode(), stored);
        // The box was not touched, yet its state is written: OK turns a missing key into "0".
        EXPECT_EQ(AutoSync(), u"0");
    }
}

TEST_F(SettingsWindow, AChangedLanguageIsStoredOnlyWhenConfirmed)
{
    StoreRawCode(u"ENU");
    {
        // The answer 2 refuses the change, so the window has to stay open through both clicks.
        TestWindow window(&m_rect, &m_resources, Wide(m_folder), false, 2);
        EXPECT_FALSE(Run(window,
                         [](TestWindow& w)
                         {
                             Select(w, 7);
                             ClickOk(w);
                             ClickOk(w);
                         }));
        // Each OK asks again; a refusal is not remembered.
        EXPECT_EQ(window.asked, 2);
        EXPECT_EQ(StoredCode(), u"ENU");
        // A refused language holds back the box as well, so OK stores either everything or nothing
        // here.
        EXPECT_EQ(AutoSync(), u"missing");
    }
    TestWindow window(&m_rect, &m_resources, Wide(m_folder), false, 1);
    EXPECT_TRUE(Run(window,
                    [](TestWindow& w)
                    {
                        Select(w, 7);
                        Check(w, 1);
                        ClickOk(w);
                    }));
    EXPECT_EQ(window.asked, 1);
    EXPECT_EQ(StoredCode(), u"DEU");
    // The numeric id has to follow the stored code: 1031 is the Windows language id of German
    // (Germany), the language of "DEU".
    EXPECT_EQ(GetUILanguageId(), 1031);
    EXPECT_EQ(AutoSync(), u"1");
}

TEST_F(SettingsWindow, TheBoxShowsTheProfilesSettingAndOkWritesItsState)
{
    // Written before the window is made, so the page finds it when it sets up the box. Starting
    // from "1" also makes the final "0" proof of a write.
    ASSERT_TRUE(
        WritePrivateProfileString(u"Additional Profile Info", u"IsAutoSync", u"1", m_ini.c_str()));
    TestWindow window(&m_rect, &m_resources, Wide(m_folder), false, 1);
    EXPECT_TRUE(Run(window,
                    [](TestWindow& w)
                    {
                        EXPECT_EQ(Checked(w), 1u);
                        Check(w, 0);
                        ClickOk(w);
                    }));
    EXPECT_EQ(AutoSync(), u"0");
}

// Cancel, and Escape as a person presses it, close the window storing nothing.
TEST_F(SettingsWindow, CancelAndEscapeStoreNothing)
{
    for (const bool escape : {false, true})
    {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        StoreRawCode(u"ENU");
        TestWindow window(&m_rect, &m_resources, Wide(m_folder), false, 1);
        EXPECT_TRUE(Run(window,
                        [escape](TestWindow& w)
                        {
                            // Both settings are changed first, so that a way of closing that
                            // stores anything would be caught by the checks below.
                            Select(w, 7);
                            Check(w, 1);
                            if (!escape)
                            {
                                w.OnCtrlEvent(IDC_SETTINGS_CANCEL, 0);
                                return;
                            }
                            // Escape goes in as a key message for the window rather than as a call
                            // of OnEscape(), so the route from key to Cancel is tested too. The
                            // result must be true, meaning the key was taken.
                            MSG key{};
                            key.hwnd = w.GetSafeHwnd();
                            key.message = WM_KEYDOWN;
                            key.wParam = platform::ui::VK_ESCAPE;
                            EXPECT_TRUE(platform::ui::PreTranslateThroughObjects(key));
                        }));
        EXPECT_EQ(window.asked, 0);
        EXPECT_EQ(StoredCode(), u"ENU");
        EXPECT_EQ(AutoSync(), u"missing");
    }
}

TEST_F(SettingsWindow, AFailedWriteOfTheBoxIsToldAndKeepsTheWindowOpen)
{
    // The working folder does not exist, so "Default.ini" cannot be written.
    const std::u16string gone = Wide(m_folder / "gone");
    TestWindow window(&m_rect, &m_resources, gone, false, 1);
    std::vector<std::u16string> reported;
    EXPECT_FALSE(Run(window,
                     [&](TestWindow& w)
                     {
                         ClickOk(w);
                         // The cast holds because TestWindow::MakePage() makes no other kind of
                         // page. The copy is taken inside the loop, while the page is certain to
                         // exist.
                         reported = static_cast<AnsweringPage*>(w.GetPage())->reported;
                     }));
    // The failed write must not create the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "gone"));
    // One failed OK gives one message. The assertion also guards the access to the first element
    // below.
    ASSERT_EQ(reported.size(), 1u);
    const std::string text(platform::base::Utf16ToUtf8(reported[0]));
    EXPECT_NE(reported[0].find(gone), std::u16string::npos) << text;
    EXPECT_NE(text.find("could not be stored"), std::string::npos) << text;
}

// A "Default.ini" that no longer decodes is kept beside it under a dated
// name and the setting goes to a new file, so OK stores it and closes.
TEST_F(SettingsWindow, ADamagedSettingsFileMakesWayForTheSetting)
{
    // The first two need explicit lengths because they hold zero bytes, at which a plain
    // conversion to a string would stop: the first would keep 2 of its 8 bytes. The second has 5
    // bytes, an odd number, so its last two-byte unit is incomplete.
    const std::string damaged[] = {
        std::string("\xFF\xFE\x00\xD8[\x00A\x00", 8), // UTF-16 with a lone surrogate
        std::string("\xFF\xFE\x5B\x00\x41", 5),       // UTF-16 cut in a unit
        std::string("[Additional Profile Info]\nIsAutoSync=\xC3\x28\n"), // not UTF-8
    };
    for (const std::string& bytes : damaged)
    {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // Removes the file set aside in the round before, so that the count below starts from
        // nothing.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        ASSERT_TRUE(platform::fs::WriteFileAtomically(m_folder / "Default.ini", bytes));
        // The language row is hidden, so only the box takes part in OK.
        TestWindow window(&m_rect, &m_resources, Wide(m_folder), true, 1);
        EXPECT_TRUE(Run(window,
                        [](TestWindow& w)
                        {
                            Check(w, 1);
                            ClickOk(w);
                        }));
        EXPECT_EQ(AutoSync(), u"1");
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        {
            const std::string name = entry.path().filename().string();
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix. The new "Default.ini" lacks the suffix and is not counted.
            if (name.rfind("Default.ini.damaged-", 0) == 0)
            {
                ++aside;
                // The file set aside must keep the damaged content byte for byte, so nothing of
                // the user's is lost.
                EXPECT_EQ(platform::fs::ReadFileContent(entry.path()), bytes);
            }
        }
        EXPECT_EQ(aside, 1);
    }
}

// A list that could not be made must not be taken for a hidden one. In both cases the page has
// neither list nor panel, but here OK must store nothing and leave the window open, while with the
// language hidden it stores the box and closes.
TEST_F(SettingsWindow, OkWithoutALanguageListIsRefused)
{
    StoreRawCode(u"ENU");
    TestWindow window(&m_rect, &m_resources, Wide(m_folder), false, 1, true);
    EXPECT_FALSE(Run(window,
                     [](TestWindow& w)
                     {
                         EXPECT_EQ(w.GetPage()->GetLanguageList(), nullptr);
                         EXPECT_EQ(w.GetPage()->GetPanel(), nullptr);
                         ClickOk(w);
                     }));
    EXPECT_EQ(StoredCode(), u"ENU");
    EXPECT_EQ(AutoSync(), u"missing");
}

// The counterpart of the test above: the list is missing on purpose, so OK must go through without
// a question, leave "enu" exactly as stored and still write the box.
TEST_F(SettingsWindow, WithTheLanguageHiddenOkWritesOnlyTheBox)
{
    StoreRawCode(u"enu");
    TestWindow window(&m_rect, &m_resources, Wide(m_folder), true, 1);
    EXPECT_TRUE(Run(window,
                    [](TestWindow& w)
                    {
                        EXPECT_EQ(w.GetPage()->GetLanguageList(), nullptr);
                        EXPECT_EQ(w.GetPage()->GetPanel(), nullptr);
                        Check(w, 1);
                        ClickOk(w);
                    }));
    EXPECT_EQ(window.asked, 0);
    EXPECT_EQ(StoredCode(), u"enu");
    EXPECT_EQ(AutoSync(), u"1");
}
} // namespace
