// The user-data actions: the delete-info file, the confirmation's texts and
// dialog, and deletion that stays inside the folder it was given.

#include "app/ui/controls/CNButton.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/fs/atomic_file.h"
#include "tools/installer/PromptDialog.h"
#include "tools/installer/UserData.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
// Each test gets its own folder tree beneath a scoped root, with the two data folders side by side
// under "Corvana", so a test can check that deleting one leaves the other. The suite folder holds
// a file at its top and one two folders down, so it goes only if the deletion works recursively.
class UserData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EXPECT_EQ(NInitDeleteInfo(nullptr), 0u); // the process's record starts anew
        m_local = m_root.Root() / "home" / ".local" / "share";
        m_suite = m_local / "Corvana" / "Corvana Tessaly";
        m_dare = m_local / "Corvana" / "Corvana Tessaly Dare";
        fs::create_directories(m_suite / "Profiles" / "deep");
        fs::create_directories(m_dare);
        Put(m_suite / "Profiles" / "deep" / "a.config", "a");
        Put(m_suite / "top.ini", "t");
        Put(m_dare / "Application.config", "d");
    }
    // The temporary stream is closed at the end of the statement, so the text is written before
    // the next line runs. The parent folder must already exist.
    static void Put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // Reads the record first and changes only the flag, so the language stored by NInitDeleteInfo
    // survives. A failed ASSERT_TRUE here leaves only this helper; the calling test runs on.
    void Answer(BYTE flag)
    {
        DeleteInfo info;
        ReadDeleteInfo(&info, false);
        info.deleteFlag = flag;
        ASSERT_TRUE(WriteDeleteInfo(info));
    }

    corvana::testing::ScopedRoot m_root;
    fs::path m_local;
    fs::path m_suite;
    fs::path m_dare;
};

TEST_F(UserData, TheDeleteInfoFileIsPrivateAndGoesOnceADeletionReadIt)
{
    InstallerSession session;
    session.GiveProperty("ProductLanguage", "1031");
    EXPECT_EQ(NInitDeleteInfo(&session), 0u);
    EXPECT_EQ(CurrentLanguageId(), 1031);
    auto path = GetDeleteInfoPath();
    ASSERT_TRUE(path);
    struct stat folder;
    ASSERT_EQ(stat(path->parent_path().c_str(), &folder), 0);
    // The mask drops the file type bits, leaving the permissions: everything for the owner and
    // nothing for group or others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    auto bytes = platform::fs::ReadFileContent(*path);
    ASSERT_TRUE(bytes);
    // The record is the language as four little-endian bytes and then the flag: 1031 is 0x0407, so
    // 07 04 00 00, followed by 00 for no answer yet. The explicit length 5 is needed because a
    // plain C string would end at the first zero byte.
    EXPECT_EQ(*bytes, std::string("\x07\x04\x00\x00\x00", 5));

    Answer(1);
    EXPECT_EQ(NScrubber(&session), 0u);
    EXPECT_FALSE(fs::exists(*path));
    EXPECT_FALSE(fs::exists(m_suite));
    // Later actions of the same removal still see the answer.
    EXPECT_EQ(NDeleteNimbletUserData(&session), 0u);
    EXPECT_FALSE(fs::exists(m_dare));
}

TEST_F(UserData, OnlyAnAnswerOfThisRemovalDeletes)
{
    struct Case
    {
        const char* name;
        std::string content;
    };
    // Each content misses the accepted form, five bytes ending in 1, in one way: the flag is 0,
    // the flag byte is absent, a byte follows it, or the flag is 2. The flag is thus compared with
    // 1 and not merely with zero.
    const Case cases[] = {
        {"answer no", std::string("\x09\x04\x00\x00\x00", 5)},
        {"a short file", std::string("\x09\x04\x00\x00", 4)},
        {"a long file", std::string("\x09\x04\x00\x00\x01\x01", 6)},
        {"another flag value", std::string("\x09\x04\x00\x00\x02", 5)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An answer outlives its file within the process, so the record starts anew here;
        // otherwise what one case read could decide the next.
        EXPECT_EQ(NInitDeleteInfo(nullptr), 0u);
        ASSERT_TRUE(platform::fs::WriteFileAtomically(*GetDeleteInfoPath(), c.content));
        NForceToDeleteNimbletUserData(); // forced: whatever the flag says
        EXPECT_EQ(NScrubber(nullptr), 0u);
        EXPECT_TRUE(fs::exists(m_suite / "top.ini"));
        EXPECT_FALSE(fs::exists(m_dare));
        // The forced deletion took this folder. Without putting it back, the next case's check
        // that it is gone would pass with nothing deleted.
        fs::create_directories(m_dare);
    }
    // A Yes left over from an earlier removal: this one starts anew and,
    // with nobody to ask, keeps the data.
    Answer(1);
    InstallerSession session;
    EXPECT_EQ(NInitDeleteInfo(&session), 0u);
    EXPECT_EQ(NPromptUser(&session), 0u);
    EXPECT_EQ(NScrubber(&session), 0u);
    EXPECT_TRUE(fs::exists(m_suite / "top.ini"));
}

TEST_F(UserData, DeletingFollowsNoLinkAndStaysInsideItsFolder)
{
    // Lies beside "home" under the test root, so whatever vanishes from it was reached through a
    // link or a path that climbed out.
    const fs::path outside = m_root.Root() / "outside";
    fs::create_directories(outside / "keep");
    Put(outside / "precious.txt", "p");
    fs::create_directory_symlink(outside, m_suite / "Profiles" / "linked-folder");
    fs::create_symlink(outside / "precious.txt", m_suite / "linked-file");

    NForceToScrubber();
    // symlink_status looks at the entry itself, so even a dangling link left in this place would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_suite)));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    EXPECT_TRUE(fs::exists(outside / "keep"));

    // Arguments that leave the local data folder or pass a link are refused.
    fs::create_directories(m_local / "Corvana" / "real");
    // With this link in place the arguments cover several ways out: from share, "/Corvana/../.."
    // and "/.." both end at ".local", "/Corvana/link/keep" passes through the link and
    // "/Corvana/link" is the link itself. The last two, "\." and the empty text, name the data
    // folder as a whole.
    fs::create_directory_symlink(outside, m_local / "Corvana" / "link");
    for (const char16_t* argument : {u"\\Corvana\\..\\..", u"/Corvana/../..", u"/..",
                                     u"/Corvana/link/keep", u"/Corvana/link", u"\\.", u""})
    {
        EXPECT_FALSE(KxScrubber(argument));
    }
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    EXPECT_TRUE(fs::is_symlink(m_local / "Corvana" / "link"));
    EXPECT_TRUE(fs::exists(m_local / "Corvana" / "real"));
    // A link given as the folder itself returns 0 and its target stays, while the real folder
    // beside it returns 1 and is gone.
    EXPECT_EQ(DeleteFolderRecursive(m_local / "Corvana" / "link"), 0);
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_EQ(DeleteFolderRecursive(m_local / "Corvana" / "real"), 1);
    EXPECT_FALSE(fs::exists(m_local / "Corvana" / "real"));
}

TEST(PromptTexts, FollowTheLanguageWithTheEnglishDefault)
{
    struct Case
    {
        INT32 language;
        const char16_t* question;
        const char16_t* caption;
        const char16_t* yes;
        const char16_t* no;
    };
    // 1048 gets the same four texts as 1033, which shows the default. 2057 shares their caption
    // and buttons but has a question of its own, so the English texts are not one single set.
    const Case cases[] = {
        {1031,
         u"Sind Sie sicher, dass Sie alle Konfigurationsdaten für CORVANA TESSALY löschen möchten?",
         u"Nachricht", u"Ja", u"Nein"},
        {1048, u"Are you sure you want to delete all your private data?", u"Message", u"Yes",
         u"No"},
        {1033, u"Are you sure you want to delete all your private data?", u"Message", u"Yes",
         u"No"},
        {2057, u"Are you sure you want to delete all your configuration data for CORVANA TESSALY?",
         u"Message", u"Yes", u"No"},
    };
    for (const Case& c : cases)
    {
        std::u16string text;
        EXPECT_TRUE(GetPromptText(1, c.language, &text));
        EXPECT_EQ(text, c.question);
        EXPECT_TRUE(GetPromptText(2, c.language, &text));
        EXPECT_EQ(text, c.caption);
        EXPECT_TRUE(GetPromptText(3, c.language, &text));
        EXPECT_EQ(text, c.yes);
        EXPECT_TRUE(GetPromptText(4, c.language, &text));
        EXPECT_EQ(text, c.no);
    }
    // The text starts out filled so that the check below can tell a cleared string from an
    // untouched one: an unknown text number must fail and also empty the output.
    std::u16string text = u"x";
    EXPECT_FALSE(GetPromptText(5, 1033, &text));
    EXPECT_TRUE(text.empty());
}

class PromptDialog : public toolkit::testing::WindowTest
{
};

TEST_F(PromptDialog, YesKeepsTheLanguageAndSetsTheFlagNoLeavesTheFile)
{
    InstallerSession session;
    session.GiveProperty("ProductLanguage", "1031");
    EXPECT_EQ(NInitDeleteInfo(&session), 0u);
    // No has to come first. It leaves the file as it is, so after a Yes the flag would still be 1
    // and the expected 0 would not be found.
    for (DWORD button : {kPromptNo, kPromptYes})
    {
        RECT rect{0, 0, 400, 190};
        CScrubberDlg dialog(&rect, &m_resources, 1031);
        // Scheduled before Show, because Show returns only once the dialog has ended, and it is
        // this callback that ends it. The captured dialog and button outlive the call, since Show
        // returns within the same pass of the loop.
        After(50,
              [&]
              {
                  WCHAR text[64] = {};
                  CtrlText value{text, 64};
                  EXPECT_EQ(dialog.GetYesButton()->GetProperty(enumButtonProp_Text, &value, 0),
                            S_OK);
                  EXPECT_EQ(std::u16string(text), u"Ja");
                  EXPECT_EQ(platform::ui::GetWindowTextString(dialog.GetSafeHwnd()), u"Nachricht");
                  dialog.OnCtrlEvent(button, 0);
              });
        toolkit::testing::LoopDeadline deadline(dialog);
        // The result is the number of the button passed to OnCtrlEvent, which tells the two passes
        // apart.
        EXPECT_EQ(dialog.Show(), static_cast<INT_PTR>(button));
        DeleteInfo info;
        ASSERT_TRUE(ReadDeleteInfo(&info, false));
        EXPECT_EQ(info.language, 1031);
        EXPECT_EQ(info.deleteFlag, button == kPromptYes ? 1 : 0);
    }
}
} // namespace
