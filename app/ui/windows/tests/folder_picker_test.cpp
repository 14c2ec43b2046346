/*
 * Checks the folder settings' two helpers against a real owner window and edit control. A script
 * set with SetFolderPickerScript answers in place of the system's picker and records what it was
 * asked and whether the owner was covered at that moment. The local-folder check works on real
 * folders: the test's own root stands for a fixed drive and /dev/shm for one that is not local.
 * Its box holds the call until it is closed, so a test that expects one first schedules, with
 * After, the callback that closes it.
 */
#include "app/ui/controls/CNEdit.h"
#include "app/ui/windows/FolderPicker.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/fs/paths.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/folder_picker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace platform::ui;
using toolkit::testing::WindowTest;

class Owner : public CPopupWnd
{
public:
    Owner() : CPopupWnd(nullptr, &kRect, u"owner", TRUE)
    {
        // Modeless, so that Show in SetUp returns and the tests run while the window is open.
        const BYTE yes = 1;
        SetWndProperty(enumWndProp_Modeless, &yes);
    }
    bool Covered() const { return m_bCovered != FALSE; }

private:
    static constexpr RECT kRect{0, 0, 300, 200};
};

std::u16string TextOf(CBaseControl* control)
{
    WCHAR text[MAX_PATH] = {};
    CtrlText buffer{text, MAX_PATH};
    EXPECT_EQ(control->GetProperty(enumEditProp_Text, &buffer, 0), S_OK);
    return text;
}

class FolderSettings : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_EQ(m_owner.Show(), 0);
        // Made in the owner's window, so the owner must be shown first; TearDown takes them down
        // in the reverse order.
        m_edit.reset(CreateCtrl(enumCtrlType_Edit, &kEdit, m_owner.GetSafeHwnd(), &m_resources));
        ASSERT_NE(m_edit, nullptr);
        // A known text, which a refused pick must leave in place; 6 is its length.
        CtrlText before{const_cast<WCHAR*>(u"before"), 6};
        EXPECT_EQ(m_edit->SetProperty(enumEditProp_Text, &before, 0), S_OK);
    }
    void TearDown() override
    {
        // The script captures this fixture, so it must go before the fixture does.
        SetFolderPickerScript(nullptr);
        m_edit->Destroy();
        m_edit.reset();
        m_owner.DestroyWindow();
        WindowTest::TearDown();
    }
    // The picker answers with the pick and notes what it was asked with.
    void Answer(FolderPick pick)
    {
        SetFolderPickerScript(
            [this, pick](const BROWSEINFOW& info)
            {
                // Copied, since the record is only lent for the call; the pointers in it are
                // compared later but not followed.
                m_asked = info;
                m_coveredWhileOpen = m_owner.Covered();
                return pick;
            });
    }

    static constexpr EditCreateParams kEdit{0, 0, 0, 0, 200, 22, 0};
    Owner m_owner;
    std::unique_ptr<CBaseControl> m_edit;
    std::optional<BROWSEINFOW> m_asked;
    bool m_coveredWhileOpen = false;
};

TEST_F(FolderSettings, APickedFolderGoesIntoTheControlWhileTheOwnerIsCovered)
{
    const std::u16string folder = platform::fs::WideFromPath(m_root.Root());
    Answer({true, folder, true});
    WCHAR path[MAX_PATH] = {};
    EXPECT_TRUE(BrowseFolderToCtrl(m_owner.GetSafeHwnd(), m_edit.get(), path));
    EXPECT_EQ(std::u16string(path), folder);
    EXPECT_EQ(TextOf(m_edit.get()), folder);
    ASSERT_TRUE(m_asked);
    EXPECT_EQ(m_asked->hwndOwner, m_owner.GetSafeHwnd());
    EXPECT_EQ(m_asked->ulFlags, 0x8077u);
    EXPECT_EQ(m_asked->pidlRoot, nullptr);
    EXPECT_TRUE(m_coveredWhileOpen);
    EXPECT_FALSE(m_owner.Covered());
}

TEST_F(FolderSettings, ACancelOrAPlaceWithoutAPathLeavesTheControlAlone)
{
    // A first flag of false is a cancel. The second pick is confirmed, but its last flag says it
    // has no path, so its name must not be taken for one.
    const FolderPick refused[] = {{false, u"", true}, {true, u"network place", false}};
    for (const FolderPick& pick : refused)
    {
        Answer(pick);
        WCHAR path[MAX_PATH] = {};
        EXPECT_FALSE(BrowseFolderToCtrl(m_owner.GetSafeHwnd(), m_edit.get(), path));
        EXPECT_EQ(TextOf(m_edit.get()), u"before");
        EXPECT_TRUE(m_coveredWhileOpen);
        EXPECT_FALSE(m_owner.Covered());
    }
    // Cleared so that the last check shows the picker was not even opened for a missing control or
    // buffer.
    m_asked.reset();
    WCHAR path[MAX_PATH];
    EXPECT_FALSE(BrowseFolderToCtrl(m_owner.GetSafeHwnd(), nullptr, path));
    EXPECT_FALSE(BrowseFolderToCtrl(m_owner.GetSafeHwnd(), m_edit.get(), nullptr));
    EXPECT_FALSE(m_asked);
}

TEST_F(FolderSettings, AFolderOnAFixedDriveIsMadeWithItsParents)
{
    // Both levels are missing, so one call has to make two folders; the second call finds them
    // there and accepts them as well.
    const std::filesystem::path deep = m_root.Root() / "backup" / "phone";
    const std::u16string path = platform::fs::WideFromPath(deep);
    EXPECT_TRUE(ValidateLocalFolder(m_owner.GetSafeHwnd(), path, &m_resources));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(ValidateLocalFolder(m_owner.GetSafeHwnd(), path, &m_resources));
    // A file where the folder should be is refused.
    std::filesystem::create_directories(m_root.Root() / "taken");
    const std::filesystem::path file = m_root.Root() / "taken" / "file";
    {
        std::ofstream(file) << "x";
    }
    EXPECT_FALSE(
        ValidateLocalFolder(m_owner.GetSafeHwnd(), platform::fs::WideFromPath(file), &m_resources));
}

TEST_F(FolderSettings, BadArgumentsAreRefusedWithoutAMessage)
{
    std::u16string tooLong = platform::fs::WideFromPath(m_root.Root() / "long");
    // Grows in steps of 9 characters to 257 or more and is then cut to exactly 257, which is
    // refused before anything is made.
    while (tooLong.size() < 257)
    {
        tooLong += u"/abcdefgh";
    }
    tooLong.resize(257);
    EXPECT_FALSE(ValidateLocalFolder(m_owner.GetSafeHwnd(), tooLong, &m_resources));
    EXPECT_FALSE(std::filesystem::exists(m_root.Root() / "long"));
    const std::u16string fine = platform::fs::WideFromPath(m_root.Root() / "x");
    // The path is fine where the owner or the module is null, so its absence afterwards shows that
    // the arguments are checked before the folder is made.
    EXPECT_FALSE(ValidateLocalFolder(nullptr, fine, &m_resources));
    EXPECT_FALSE(ValidateLocalFolder(m_owner.GetSafeHwnd(), fine, nullptr));
    EXPECT_FALSE(ValidateLocalFolder(m_owner.GetSafeHwnd(), u"", &m_resources));
    EXPECT_FALSE(std::filesystem::exists(m_root.Root() / "x"));
}

// The boxes of the check that are open.
int OpenBoxes()
{
    int open = 0;
    // Passing the last box found makes the search go on after it; the null at the start begins
    // with the first top-level window.
    for (HWND box = FindWindowExW(nullptr, nullptr, u"CorvanaDialog", u"CORVANA TESSALY"); box;
         box = FindWindowExW(nullptr, box, u"CorvanaDialog", u"CORVANA TESSALY"))
    {
        ++open;
    }
    return open;
}

// The owner's handlers run while the box is open (a timer, a click that
// reached it): a check made then answers no at once, with no box over the
// box, however often it is made.
TEST_F(FolderSettings, AQuestionOpenIsNotAskedAgainFromInsideItsBox)
{
    const std::filesystem::path shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm))
    {
        GTEST_SKIP() << "no tmpfs folder here";
    }
    const std::u16string path = platform::fs::WideFromPath(shm / "corvana-not-local" / "phone");
    // Static because the timer takes a plain function pointer, so its lambda cannot capture; set
    // again below for a repeated run.
    static int s_mostOpen = 0;
    s_mostOpen = 0;
    // Closes whatever boxes a nested check left open, so that a failure ends.
    const UINT_PTR closer =
        SetTimer(nullptr, 0, 1000,
                 [](HWND, UINT, UINT_PTR, DWORD)
                 {
                     s_mostOpen = std::max(s_mostOpen, OpenBoxes());
                     if (HWND box = FindWindowW(u"CorvanaDialog", u"CORVANA TESSALY"))
                     {
                         PostMessageW(box, WM_CLOSE, 0, 0);
                     }
                 });
    std::vector<bool> again;
    // Scheduled before the outer check, which does not return until its box closes; the three
    // nested calls therefore run inside it.
    After(150,
          [&]
          {
              s_mostOpen = std::max(s_mostOpen, OpenBoxes());
              for (int i = 0; i < 3; ++i)
              {
                  again.push_back(ValidateLocalFolder(m_owner.GetSafeHwnd(), path, &m_resources));
              }
              s_mostOpen = std::max(s_mostOpen, OpenBoxes());
              PostMessageW(FindWindowW(u"CorvanaDialog", u"CORVANA TESSALY"), WM_CLOSE, 0, 0);
          });
    EXPECT_FALSE(ValidateLocalFolder(m_owner.GetSafeHwnd(), path, &m_resources));
    KillTimer(nullptr, closer);
    // Exactly three answers prove that the callback ran, and a maximum of 1 that the outer box
    // opened and no nested one did.
    EXPECT_EQ(again, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(s_mostOpen, 1);
    EXPECT_EQ(OpenBoxes(), 0);
}

// Memory-backed folders (tmpfs) stand for the drives that are not local.
TEST_F(FolderSettings, AFolderElsewhereIsRefusedWithTheMessageNamingIt)
{
    const std::filesystem::path shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm))
    {
        GTEST_SKIP() << "no tmpfs folder here";
    }
    const std::u16string path = platform::fs::WideFromPath(shm / "corvana-not-local" / "phone");
    std::u16string shown;
    After(150,
          [&shown]
          {
              HWND box = FindWindowW(u"CorvanaDialog", u"CORVANA TESSALY");
              ASSERT_NE(box, nullptr);
              // Walks the box's children in order and keeps the first static control with a text,
              // which is the message.
              for (HWND child = GetWindow(box, GW_CHILD); child;
                   child = GetWindow(child, GW_HWNDNEXT))
              {
                  WCHAR name[32];
                  GetClassNameW(child, name, 32);
                  if (std::u16string_view(name) == WC_STATICW && shown.empty())
                  {
                      shown = GetWindowTextString(child);
                  }
              }
              PostMessageW(box, WM_CLOSE, 0, 0);
          });
    EXPECT_FALSE(ValidateLocalFolder(m_owner.GetSafeHwnd(), path, &m_resources));
    EXPECT_EQ(shown, u"The folder " + path +
                         u" is not on a fixed drive of this computer. Please choose a local "
                         u"folder.");
    // Refused before anything is made: not even the parent folder exists.
    EXPECT_FALSE(std::filesystem::exists(shm / "corvana-not-local"));
}

// The message text is a translation: only a text whose one conversion takes
// a wide text is used as a format; any other is shown as it stands with the
// path below it, so it never reads arguments that were not given.
TEST(NotLocalFolderMessage, UsesTheTextAsAFormatOnlyForItsOneWideTextConversion)
{
    // A doubled percent sign is no conversion and prints as one, and %-5s pads the 4 characters of
    // /m/x to 5. Two conversions, a number, a narrow text, %n and a lone percent sign at the end
    // all fall back to the text with the path below it.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"The folder %s is not local.", u"The folder /m/x is not local."},
        {u"%ls: 100%% remote", u"/m/x: 100% remote"},
        {u"[%-5s]", u"[/m/x ]"},
        {u"Not local.", u"Not local.\n/m/x"},
        {u"%s and %s", u"%s and %s\n/m/x"},
        {u"%d folders", u"%d folders\n/m/x"},
        {u"%hs", u"%hs\n/m/x"},
        {u"%n", u"%n\n/m/x"},
        {u"cut %", u"cut %\n/m/x"},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(NotLocalFolderMessage(text, u"/m/x"), expected)
            << std::string(text.begin(), text.end());
    }
}
} // namespace
