// The update dialogs as the dialog manager shows them, on the offscreen
// display: one dialog per state, the buttons' and close box's events, the
// progress texts, the session's data in the texts, links, growing to fit
// and the end of the session.

#include "platform/base/text.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "update/dialogs/FWLLang.h"
#include "update/dialogs/tests/dialog_fixture.h"
#include "update/engine/FirmliftApp.h"

#include <QImage>
#include <chrono>
#include <thread>

using namespace platform::ui;

namespace Firmlift::testing
{
namespace
{
// Gives a control's rectangle in the dialog's client coordinates. GetWindowRect answers in screen
// coordinates, which would change with the dialog's position, so both corners are converted before
// a test compares them with template numbers.
RECT ChildRect(HWND dialog, int id)
{
    RECT rect{};
    HWND child = GetDlgItem(dialog, id);
    GetWindowRect(child, &rect);
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// The application object outlives a single test, so data set by an earlier one would show up in
// the next one's texts. Both records are cleared under the state machine's lock.
void ResetSessionData()
{
    CUpgradeStateMachine& machine = App().Machine();
    std::lock_guard guard(machine.Lock());
    machine.Upgrade().Reset();
    machine.DeviceInfo().Reset();
}

using DialogsShown = DialogSession;

TEST_F(DialogsShown, EachStateShowsItsDialogWhoseButtonsAndCloseBoxSendTheirEvents)
{
    ResetSessionData();
    // Pairs of state and expected dialog key. Several states may share a dialog: 1 and 2 both show
    // key 3, and 7, 8 and 9 all show key 16, so going from one to the next must leave the same
    // dialog up.
    const std::pair<int, int> states[] = {
        {1, 3},   {2, 3},   {3, 14}, {4, 4},   {5, 8},   {6, 20},  {7, 16},    {8, 16},
        {9, 16},  {10, 19}, {11, 5}, {12, 18}, {13, 10}, {15, 1},  {16, 17},   {17, 15},
        {18, 11}, {19, 13}, {20, 7}, {21, 12}, {22, 2},  {23, 21}, {10011, 6}, {10013, 9}};
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            // Runs before the first RefreshUI, so it shows that the dialogs exist as soon as the
            // session runs and are not made when a state asks for them.
            OnUi([&] { EXPECT_EQ(manager.Dialog(3) != nullptr, true); });
            for (auto [state, key] : states)
            {
                SCOPED_TRACE("state " + std::to_string(state));
                WithDialog(
                    manager, state,
                    [&, key = key](CFWLDialog& dialog)
                    {
                        ASSERT_EQ(dialog.Key(), key);
                        // Goes through the whole dialog table, so a former dialog left on screen
                        // fails here as well as a missing one.
                        for (const DialogSpec& spec : DialogSpecs())
                        {
                            EXPECT_EQ(IsWindowVisible(manager.Dialog(spec.key)->GetSafeHwnd()) != 0,
                                      spec.key == key)
                                << spec.className;
                        }
                        EXPECT_FALSE(IsWindowVisible(manager.Window()));
                        EXPECT_EQ(GetWindowTextString(dialog.GetSafeHwnd()),
                                  GetString(dialog.Spec().captionKey));
                        EXPECT_FALSE(dialog.Body().empty());
                        // Drops whatever was recorded so far; the comparison below is then about
                        // this dialog's clicks alone.
                        TakeEvents();
                        std::vector<int> expected;
                        for (const DialogButton& button : dialog.Spec().buttons)
                        {
                            HWND control = GetDlgItem(dialog.GetSafeHwnd(), button.id);
                            ASSERT_TRUE(control) << button.labelKey;
                            EXPECT_EQ(GetWindowTextString(control), GetString(button.labelKey));
                            // SendMessageW returns after the click has been handled, so the event
                            // is already recorded when the next button is pressed and the order of
                            // the two lists can be compared.
                            SendMessageW(control, BM_CLICK, 0, 0);
                            expected.push_back(button.event);
                        }
                        SendMessageW(dialog.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
                        // Appends as many cancel events as the dialog's table entry asks for: a
                        // closeEvents of 2 adds two, and 0 adds none, which is how a dialog that
                        // ignores its close box is expected to behave.
                        expected.insert(expected.end(), dialog.Spec().closeEvents,
                                        UPGRADE_MSG_USER_CANCEL);
                        EXPECT_EQ(TakeEvents(), expected);
                        // The window stays: the state machine decides.
                        EXPECT_TRUE(IsWindowVisible(dialog.GetSafeHwnd()));
                    });
            }
            // States without a dialog leave the one on screen.
            for (int state : {0, 14, 24})
            {
                // The last state in the table was 10013, so key 9 has to stay the current one
                // through all three calls.
                manager.RefreshUI(state);
                OnUi([&] { EXPECT_EQ(manager.CurrentKey(), 9); });
            }
            // Key 6 belongs to 10011, the last state but one. Had the three states without a
            // dialog been counted as changes, the previous key would be a different one.
            OnUi([&] { EXPECT_EQ(manager.PreviousKey(), 6); });
        });
}

// A progress record holds the percentage, the total, the amount done and a unit flag: {42,
// "118.5", "512", 0} reads "512 KB of 118.5 MB", and a flag of 1 turns the first unit into MB.
TEST_F(DialogsShown, TheTransferScreensShowTheirProgress)
{
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            // No progress screen on display: the report goes, freed.
            manager.RefreshUI(2);
            // True says only that the record was queued for a living session, not that a dialog
            // showed it.
            EXPECT_TRUE(manager.RefreshProgressBar({30, "1.0", "10", 0}));
            // OnUi handles the messages already posted before it calls the function, so the count
            // is read after the host has dealt with the record. Asked directly from this thread,
            // it could still be 1.
            OnUi([&] { EXPECT_EQ(manager.PendingProgress(), 0u); });
            for (int state : {5, 6})
            {
                // RefreshUI alone must give the starting text, since no record has been sent for
                // this screen yet.
                WithDialog(manager, state,
                           [&](CFWLDialog& dialog)
                           {
                               EXPECT_EQ(dialog.ProgressText(), state == 5
                                                                    ? u"0 KB of 0.0 MB downloaded"
                                                                    : u"0 KB of 0.0 MB copied");
                           });
                manager.RefreshProgressBar({42, "118.5", "512", 0});
                // Looks the dialog up again on the user-interface thread, after the posted record
                // has been handled there.
                OnUi(
                    [&]
                    {
                        CFWLDialog& dialog = *manager.Dialog(manager.CurrentKey());
                        HWND bar = GetDlgItem(dialog.GetSafeHwnd(), kProgressBarId);
                        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 42);
                        EXPECT_EQ(dialog.ProgressText(), state == 5
                                                             ? u"512 KB of 118.5 MB downloaded"
                                                             : u"512 KB of 118.5 MB copied");
                        EXPECT_FALSE(RenderWindow(dialog.GetSafeHwnd()).isNull());
                    });
                // A second record must replace the first in the bar as well as in the text; the
                // total stays the same while the amount changes its unit.
                manager.RefreshProgressBar({77, "118.5", "91.2", 1});
                OnUi(
                    [&]
                    {
                        CFWLDialog& dialog = *manager.Dialog(manager.CurrentKey());
                        EXPECT_EQ(SendMessageW(GetDlgItem(dialog.GetSafeHwnd(), kProgressBarId),
                                               PBM_GETPOS, 0, 0),
                                  77);
                        EXPECT_EQ(dialog.ProgressText(), state == 5
                                                             ? u"91.2 MB of 118.5 MB downloaded"
                                                             : u"91.2 MB of 118.5 MB copied");
                    });
            }
            // Shown again, a transfer screen starts from nothing.
            manager.RefreshUI(2);
            // The same dialog object last showed 77 percent. Leaving for state 2 and coming back
            // must clear both its bar and its text, or a new transfer would open with the old
            // figures.
            WithDialog(manager, 5,
                       [&](CFWLDialog& dialog)
                       {
                           EXPECT_EQ(dialog.ProgressText(), u"0 KB of 0.0 MB downloaded");
                           EXPECT_EQ(SendMessageW(GetDlgItem(dialog.GetSafeHwnd(), kProgressBarId),
                                                  PBM_GETPOS, 0, 0),
                                     0);
                       });
        });
}

TEST_F(DialogsShown, AfterTheSessionTheManagerRefusesAndKeepsNothing)
{
    // The handle is copied inside the session because afterwards the manager has no window to
    // give; IsWindow then shows that the window was really destroyed.
    HWND window = nullptr;
    RunSession([&](CFWLDialogManager& manager) { window = manager.Window(); });
    EXPECT_FALSE(IsWindow(window));
    // The manager object still exists in m_manager here, only its session is over. The calls must
    // fail without queueing, as no window is left to collect a record.
    EXPECT_FALSE(m_manager->RefreshUI(3));
    EXPECT_FALSE(m_manager->RefreshProgressBar({10, "1.0", "100", 0}));
    EXPECT_EQ(m_manager->PendingProgress(), 0u);
    EXPECT_EQ(m_manager->Dialog(3), nullptr);
    // Reports still queued when the session ends are freed with it.
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            manager.RefreshUI(5);
            // No OnUi follows the loop, so nothing waits for these 50 records and Close may
            // overtake the handling of some. The count must come out as 0 however many were shown.
            for (int i = 0; i < 50; ++i)
            {
                manager.RefreshProgressBar({i, "1.0", std::to_string(i), 0});
            }
        });
    EXPECT_EQ(m_manager->PendingProgress(), 0u);
}

TEST_F(DialogsShown, TheTestDialogSettingReplacesTheOffer)
{
    // State 3 normally shows key 14. A value naming one of the 21 dialogs replaces it, while 0, 22
    // (one past the end) and a word that is no number leave the offer in place.
    const std::pair<const char*, int> cases[] = {{"7", 7}, {"0", 14}, {"22", 14}, {"word", 14}};
    for (auto [value, key] : cases)
    {
        SCOPED_TRACE(value);
        // Written before the session starts, with a fresh manager for each value, so no case
        // depends on the one before it.
        WriteFile(m_root.ProgramFolder() / "FWLConfig.ini",
                  std::string("[Settings]\nTestDialogID=") + value + "\n");
        RunSession([&, key = key](CFWLDialogManager& manager)
                   { WithDialog(manager, 3, [&](CFWLDialog& d) { EXPECT_EQ(d.Key(), key); }); });
    }
}

// Without a server to ask, the server's screen says where its address is set.
TEST_F(DialogsShown, TheServerDownScreenSaysWhenNoServerIsSet)
{
    // The path is used twice: to write the settings, and to work out the folder that the message
    // must name. That folder is expected in its canonical form, with symbolic links resolved.
    const std::filesystem::path settings = m_root.ProgramFolder() / "FWLConfig.ini";
    // Three situations for one screen: both addresses empty, both set, and offline mode without
    // any address line. Only the first may speak of a missing server; offline mode keeps the
    // ordinary text.
    const struct
    {
        const char* file;
        std::u16string body;
    } cases[] = {
        {"[Settings]\nEndPointURL=\nInternetCheckURL=\n",
         u"No update server is set, so the phone's software cannot be checked for updates. The "
         u"administrator sets the server's address (EndPointURL and InternetCheckURL) in the "
         u"file FWLConfig.ini in " +
             platform::base::Utf8ToUtf16(
                 std::filesystem::weakly_canonical(settings).parent_path().string()) +
             u"."},
        {"[Settings]\nEndPointURL=http://127.0.0.1:1/qnl\nInternetCheckURL=http://127.0.0.1:1/\n",
         u"The update server is not available right now. Try again later."},
        {"[Settings]\nOfflineMode=1\n",
         u"The update server is not available right now. Try again later."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        WriteFile(settings, c.file);
        // State 19 shows the server's screen. The whole body is compared, so an extra sentence in
        // the ordinary cases fails too.
        RunSession(
            [&](CFWLDialogManager& manager)
            { WithDialog(manager, 19, [&](CFWLDialog& d) { EXPECT_EQ(d.Body(), c.body); }); });
    }
}

TEST_F(DialogsShown, TheSessionsDataFillTheTexts)
{
    ResetSessionData();
    {
        CUpgradeStateMachine& machine = App().Machine();
        // The guard ends with the block, so the session below does not run with the state
        // machine's lock held by this thread.
        std::lock_guard guard(machine.Lock());
        machine.Upgrade().displayName = "Tessa 7";
        machine.Upgrade().intermediateTargetVersion = "plat.4.6.0";
        machine.Upgrade().minorFileSize = 350;
        machine.DeviceInfo().SetVorlisVersion("plat.4.5.7");
        machine.DeviceInfo().SetDeviceID("A1000042B3C4D5");
    }
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            WithDialog(manager, 3,
                       [](CFWLDialog& d)
                       {
                           // Searches for the part that holds the data and leaves the wording
                           // around it free. It still fixes the order: name, current version, new
                           // version.
                           EXPECT_NE(d.Body().find(u"your Tessa 7.\n\nCurrent version:\n"
                                                   u"plat.4.5.7\n\nNew version:\nplat.4.6.0"),
                                     std::u16string::npos)
                               << platform::base::Utf16ToUtf8(d.Body());
                       });
            WithDialog(manager, 12,
                       [](CFWLDialog& d) {
                           EXPECT_EQ(d.Body(),
                                     u"Your Tessa 7 is up to date: it runs version plat.4.5.7.");
                       });
            WithDialog(
                manager, 16,
                [](CFWLDialog& d)
                { EXPECT_NE(d.Body().find(u"phone A1000042B3C4D5 was"), std::u16string::npos); });
            WithDialog(manager, 21,
                       [](CFWLDialog& d)
                       { EXPECT_NE(d.Body().find(u": 350MB are needed"), std::u16string::npos); });
        });
    // Without data: the initial values, and the device name from the file.
    ResetSessionData();
    // After the reset the fields hold their initial values: the version reads "N/A", the size 0MB,
    // and the device is called "phone" where "Tessa 7" stood before.
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            WithDialog(manager, 12,
                       [](CFWLDialog& d)
                       { EXPECT_EQ(d.Body(), u"Your phone is up to date: it runs version N/A."); });
            WithDialog(manager, 21,
                       [](CFWLDialog& d)
                       { EXPECT_NE(d.Body().find(u": 0MB are needed"), std::u16string::npos); });
        });
}

TEST_F(DialogsShown, TheDeviceNameNamedByTheTextIsDeletedWhereItIsShown)
{
    // The text names the device itself after a placeholder, so the name's
    // place in the shown text differs from its place in the file's.
    WriteFile(LangFile(), "<STRINGS><UPDATE_NOT_AVAILABLE_UP_TO_DATE><en>Up to date: %s. Your "
                          "phone runs %s.</en></UPDATE_NOT_AVAILABLE_UP_TO_DATE>"
                          "<UPDATE_NOT_AVAILABLE_DEVICE_KEYWORDS><en>phone</en>"
                          "</UPDATE_NOT_AVAILABLE_DEVICE_KEYWORDS></STRINGS>");
    // No display name is set from here on, which is the case in which the device keyword from the
    // file matters.
    ResetSessionData();
    App().Machine().DeviceInfo().SetVorlisVersion("plat.4.5.7");
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            WithDialog(manager, 12,
                       [](CFWLDialog& d)
                       { EXPECT_EQ(d.Body(), u"Up to date:  Your phone runs plat.4.5.7."); });
        });
}

TEST_F(DialogsShown, StrayPercentSignsInTheFileAreShownAsText)
{
    // Mixes real placeholders with sequences a formatting function would act on, such as %n, %x
    // and %d, and ends in a lone percent sign with nothing after it.
    WriteFile(LangFile(), "<STRINGS><UPDATE_AVAILABLE_NEW_SW_AVAILABLE><en>100% %n%x %s %d %s "
                          "%s %s %%s %</en></UPDATE_AVAILABLE_NEW_SW_AVAILABLE>"
                          "<UPDATE_FAILED_UPDATE_NOT_SUCCESSFUL><en>%s%s%s%s%n</en>"
                          "</UPDATE_FAILED_UPDATE_NOT_SUCCESSFUL></STRINGS>");
    ResetSessionData();
    App().Machine().Upgrade().displayName = "Tessa";
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            WithDialog(manager, 3,
                       [](CFWLDialog& d)
                       {
                           // Traced through FillFields: the first "%s" takes the name, the next
                           // two take "N/A", and the fourth becomes empty, which leaves two
                           // spaces. "%%s" turns into "%s", and the other percent signs stay.
                           EXPECT_EQ(d.Body(), u"100% %n%x Tessa %d N/A N/A  %s %");
                           EXPECT_FALSE(RenderWindow(d.GetSafeHwnd()).isNull());
                       });
            // Of four placeholders in a row only one yields text; the rest vanish, and "%n" stays
            // as it was written.
            WithDialog(manager, 16, [](CFWLDialog& d) { EXPECT_EQ(d.Body(), u"N/A%n"); });
        });
}

TEST_F(DialogsShown, LinksOpenOnlyWebAddresses)
{
    const std::filesystem::path record = m_root.Root() / "opened.txt";
    const std::filesystem::path opener = m_root.Root() / "opener";
    WriteFile(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                          record.string() + "'; done\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    setenv("CORVANA_OPENER", opener.c_str(), 1);
    // The first address carries ";" and "$(id)", which a shell would act on, and must arrive
    // unchanged. The second shows that the scheme's case does not matter. Other schemes, a leading
    // option and an address without a scheme must open nothing.
    const std::pair<const char*, bool> cases[] = {
        {"https://www.corvana.com/notes?v=4.6;x=$(id)", true},
        {"HTTP://notes.example/4.6", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-x https://notes.example", false},
        {"notes.example/4.6", false},
    };
    for (auto [address, opens] : cases)
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(IsOpenableLink(platform::base::Utf8ToUtf16(address)), opens);
        // Without this a line left by the previous address would be read as the result of this
        // one.
        std::filesystem::remove(record);
        ResetSessionData();
        App().Machine().Upgrade().releaseNotesURL = address;
        RunSession(
            [&, opens = opens](CFWLDialogManager& manager)
            {
                WithDialog(manager, 3,
                           [&](CFWLDialog& d)
                           {
                               // Painted first, because the link's rectangles are found while the
                               // text is being drawn; before a paint there would be nothing to
                               // click on.
                               RenderWindow(d.GetSafeHwnd());
                               ASSERT_FALSE(d.LinkRects().empty());
                               const RECT r = d.LinkRects().front();
                               // The middle of the first rectangle, in client coordinates packed
                               // into one value as mouse messages expect. A link that wraps has
                               // further rectangles, which are not tried here.
                               const LPARAM at =
                                   MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                               SendMessageW(d.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
                               SendMessageW(d.GetSafeHwnd(), WM_LBUTTONUP, 0, at);
                               (void)opens;
                           });
            });
        std::string opened;
        // The opener is a separate program, so its file may appear after the session has ended. An
        // address that should open gets up to 50 * 100 ms = 5 s and stops at the first text; one
        // that should not is watched for the full 50 * 10 ms = 0.5 s.
        for (int i = 0; i < 50 && opened.empty(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(opens ? 100 : 10));
            std::ifstream in(record);
            // With a null character as the delimiter the whole file is read, line ends included,
            // so a second argument would show in the comparison.
            std::getline(in, opened, '\0');
        }
        EXPECT_EQ(opened, opens ? std::string(address) + "\n" : std::string());
    }
    unsetenv("CORVANA_OPENER");
}

TEST_F(DialogsShown, DialogsAreLaidOutByTheirTemplatesAndGrowToFitTheirTexts)
{
    // Replaces the language file with one that holds just the texts measured here. Any other key
    // now gives the empty text, so the sizes below do not depend on the wording of the real file.
    WriteFile(
        LangFile(), "<STRINGS><INTERNET_LOST_LOST><en>Lost.</en></INTERNET_LOST_LOST>"
                    "<INTERNET_LOST_RETRY_BUTTON><en>Retry</en></INTERNET_LOST_RETRY_BUTTON>"
                    "<INTERNET_LOST_CANCEL_BUTTON><en>Cancel</en></INTERNET_LOST_CANCEL_BUTTON>"
                    "<BATTERY_LOW_BATTERY_TOO_LOW><en>" +
                        []
                        {
                            std::string text;
                            // The sentence has 38 characters with its final blank, so 20 of them
                            // make 760: long enough to outgrow the template, yet under
                            // kMaxLangText, so nothing is cut off.
                            for (int i = 0; i < 20; ++i)
                            {
                                text += "The battery is too low for an update. ";
                            }
                            return text;
                        }() +
                        "</en></BATTERY_LOW_BATTERY_TOO_LOW>"
                        "<BATTERY_LOW_OK_BUTTON><en>OK, I will charge the phone first</en>"
                        "</BATTERY_LOW_OK_BUTTON></STRINGS>");
    ResetSessionData();
    // 200 letters without a separator cannot be wrapped, so the offer at the end of this test has
    // to grow in width and not only in height.
    App().Machine().DeviceInfo().SetVorlisVersion(std::string(200, 'v'));
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            WithDialog(manager, 13,
                       [](CFWLDialog& d)
                       {
                           RenderWindow(d.GetSafeHwnd());
                           // "Lost." fits its rectangle, so this dialog must keep the exact size
                           // of its template. It is the reference for the dialogs that grow.
                           EXPECT_EQ(d.ClientSize().cx, 398);
                           EXPECT_EQ(d.ClientSize().cy, 135);
                           const RECT text = d.GetTextRect();
                           EXPECT_EQ(text.left, 73);
                           EXPECT_EQ(text.top, 27);
                           EXPECT_EQ(text.right, 375);
                           EXPECT_EQ(text.bottom, 58);
                           const RECT cancel = ChildRect(d.GetSafeHwnd(), 2);
                           const RECT retry = ChildRect(d.GetSafeHwnd(), 4035);
                           EXPECT_EQ(cancel.left, 259);
                           EXPECT_EQ(cancel.top, 98);
                           EXPECT_EQ(retry.left, 131);
                           // Retry ends at 131 + 116 = 247, which leaves 12 pixels before Cancel
                           // at 259.
                           EXPECT_EQ(retry.right - retry.left, 116);
                       });
            WithDialog(manager, 5,
                       [](CFWLDialog& d)
                       {
                           // The body and the progress text need more room
                           // than the template gives: the dialog grew.
                           RenderWindow(d.GetSafeHwnd());
                           EXPECT_GT(d.ClientSize().cy, 167);
                           const RECT bar = ChildRect(d.GetSafeHwnd(), kProgressBarId);
                           EXPECT_EQ(bar.left, 15);
                           // The bar hangs from the bottom edge, 49 + 19 + 21 = 89 pixels above
                           // it, and so moves down as the dialog grows. At the template's height
                           // of 167 its top would be 78.
                           EXPECT_EQ(bar.top, d.ClientSize().cy - 49 - 19 - 21);
                           EXPECT_EQ(bar.right - bar.left, 360);
                       });
            WithDialog(manager, 15,
                       [](CFWLDialog& d)
                       {
                           RenderWindow(d.GetSafeHwnd());
                           const RECT text = d.GetTextRect();
                           EXPECT_GT(d.ClientSize().cy, 135);
                           // The body fits the grown text rectangle.
                           HDC dc = GetDC(d.GetSafeHwnd());
                           // A fresh context does not carry the dialog's font, so the shared one
                           // is selected before measuring. The flags are those the renderer
                           // measures with; others could wrap the text differently and give
                           // another height.
                           SelectObject(dc, SharedFont(enumFont_Normal));
                           RECT measured = text;
                           const std::u16string body = d.Body();
                           DrawTextW(dc, body.c_str(), static_cast<int>(body.size()), &measured,
                                     DT_CALCRECT | DT_NOCLIP | DT_WORDBREAK);
                           ReleaseDC(d.GetSafeHwnd(), dc);
                           EXPECT_LE(measured.bottom, text.bottom);
                           // The long label widened its button.
                           const RECT ok = ChildRect(d.GetSafeHwnd(), 4032);
                           EXPECT_GT(ok.right - ok.left, 116);
                           // The right edge stays 23 pixels from the client edge, so the extra
                           // width for the label goes to the left.
                           EXPECT_EQ(ok.right, d.ClientSize().cx - 23);
                       });
            // Shown again later, a grown dialog keeps its size.
            const int grown = [&]
            {
                int height = 0;
                // Key 1 is the dialog of state 15, shown just before. Its height is read on the
                // user-interface thread and handed out through the captured variable, which works
                // because OnUi waits.
                OnUi([&] { height = manager.Dialog(1)->ClientSize().cy; });
                return height;
            }();
            // Puts another dialog on screen in between, so the next call really shows the grown
            // one anew.
            manager.RefreshUI(13);
            WithDialog(manager, 15,
                       [&](CFWLDialog& d)
                       {
                           RenderWindow(d.GetSafeHwnd());
                           // Equal and not merely large: a dialog that added its missing room
                           // again at every showing would be taller the second time.
                           EXPECT_EQ(d.ClientSize().cy, grown);
                       });
            // A version wider than the text widens the offer.
            WithDialog(manager, 3,
                       [](CFWLDialog& d)
                       {
                           RenderWindow(d.GetSafeHwnd());
                           // 398 is the width the dialog of state 13 kept above; the version text
                           // is measured on one line and pushes this one beyond it.
                           EXPECT_GT(d.ClientSize().cx, 398);
                       });
        });
}

// Keys are tried on the way to a control, before dispatch, and then the close command is tried on
// screens that show running work.
TEST_F(DialogsShown, KeysDoNotCloseOrPressAnything)
{
    RunSession(
        [&](CFWLDialogManager& manager)
        {
            WithDialog(manager, 13,
                       [&](CFWLDialog& d)
                       {
                           struct Key
                           {
                               UINT message;
                               WPARAM key;
                               bool eaten;
                           } keys[] = {{WM_KEYDOWN, VK_ESCAPE, true}, {WM_KEYDOWN, VK_RETURN, true},
                                       {WM_KEYDOWN, VK_SPACE, true},  {WM_SYSKEYDOWN, VK_F4, true},
                                       {WM_SYSKEYUP, VK_F4, true},    {WM_KEYDOWN, 'A', false}};
                           for (const Key& key : keys)
                           {
                               MSG msg{};
                               // Addressed to the Cancel button and not to the dialog, since a
                               // focused button would otherwise react to Space or Return itself.
                               msg.hwnd = GetDlgItem(d.GetSafeHwnd(), 2);
                               msg.message = key.message;
                               msg.wParam = key.key;
                               // True means the message was taken and must not be dispatched. The
                               // letter A is the counter-example: it has to pass, so the filter
                               // cannot simply swallow all keys.
                               EXPECT_EQ(PreTranslateThroughObjects(msg), key.eaten) << key.key;
                           }
                           EXPECT_TRUE(TakeEvents().empty());
                       });
            // The screens of running work cannot be closed by the user.
            for (int state : {6, 7})
            {
                // States 6 and 7 show keys 20 and 16, two different dialogs, so the rule is
                // checked on each of them.
                WithDialog(manager, state,
                           [&](CFWLDialog& d)
                           {
                               // FALSE asks for the window's own copy of the system menu; TRUE
                               // would reset it to the default and lose the greyed entry under
                               // test.
                               HMENU menu = GetSystemMenu(d.GetSafeHwnd(), FALSE);
                               EXPECT_TRUE(
                                   GetMenuState(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND) &
                                   MF_GRAYED);
                               // Sent straight to the window, past the greyed menu entry, because
                               // a close request can also arrive without the menu. It must raise
                               // no cancel event either.
                               SendMessageW(d.GetSafeHwnd(), WM_CLOSE, 0, 0);
                               EXPECT_TRUE(TakeEvents().empty());
                           });
            }
        });
}
} // namespace
} // namespace Firmlift::testing
