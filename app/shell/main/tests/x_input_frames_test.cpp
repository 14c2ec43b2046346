// A person's hold on the windows themselves, by clicks and keys alone, bare
// and under a window manager: every window has a frame that sets it apart
// and closes it (without a manager the program's own, which also moves
// it); what each window offers the manager (the main window a minimise and
// no maximise, a dialog neither; the settings program's window is a dialog
// of the main window and stays in front of it on a click); a message box
// opens with the focus on its button, which Space presses; Help hands the
// help that the build's program folder holds to the desktop's opener (a
// stand-in on the PATH of the whole binary) and opens no box; a minimised
// main window comes back with a second start; the session's end closes the
// program with its menu open.

#include "app/shell/main/tests/x_person.h"

#include <QColor>
#include <QImage>

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

// xdg-open for the programs the binary starts: a stand-in on the PATH that
// writes what it is given to "opened" in the program's own tree.
class StandInOpener : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string folder = (stdfs::temp_directory_path() / "corvana-opener-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        std::ofstream(m_folder / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$CORVANA_ROOT/opened.part\" && mv "
               "\"$CORVANA_ROOT/opened.part\" \"$CORVANA_ROOT/opened\"\n";
        stdfs::permissions(m_folder / "xdg-open", stdfs::perms::owner_all);
        m_path = std::getenv("PATH");
        setenv("PATH", (m_folder.string() + ":" + m_path).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_path.c_str(), 1);
        std::error_code ignored;
        stdfs::remove_all(m_folder, ignored);
    }

private:
    stdfs::path m_folder;
    std::string m_path;
};

const auto* const g_opener = ::testing::AddGlobalTestEnvironment(new StandInOpener);

class PersonAtTheWindows : public PersonAtTheProgram
{
protected:
    // A click on a button of the caption bar the program draws without a
    // manager; with one, the manager's close or minimise.
    bool CloseByItsFrame(const Place& window) const
    {
        if (m_person.HasManager())
        {
            return m_person.CloseWindow(window);
        }
        return ClickCaption(window, "close");
    }
    bool MinimiseByItsFrame(const Place& window) const
    {
        return m_person.HasManager() ? m_person.Minimize(window) : ClickCaption(window, "minimise");
    }
    bool ClickCaption(const Place& window, const std::string& part) const
    {
        const std::optional<Place> button = m_person.Find(
            [&](const Place& p)
            { return p.kind == "caption" && p.handle == window.handle && p.Is("part", part); },
            10s);
        if (!button)
        {
            return false;
        }
        m_places.WaitUntilStill();
        m_person.Note("click the caption's " + part);
        const auto [x, y] = button->Middle();
        return m_x.Click(x, y);
    }

    // Whether a frame sets the window apart from what lies behind it: the
    // manager's (it tells the window its extents), or without one the
    // program's own border and caption bar, which the screen shows in
    // other colours than the white of a box.
    ::testing::AssertionResult Framed(const Place& window, const std::string& shot) const
    {
        if (m_person.HasManager())
        {
            return m_x.Property(Xid(window), "_NET_FRAME_EXTENTS").empty()
                       ? ::testing::AssertionFailure() << "the manager frames it not"
                       : ::testing::AssertionSuccess();
        }
        m_person.Shot(shot);
        const QImage screen(QString::fromStdString(ShotFile(shot).string()));
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        std::sscanf(window.Field("rect").c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
        const int middle = (top + bottom) / 2;
        const struct
        {
            const char* what;
            int x;
            int y;
        } parts[] = {{"the left border", left + 1, middle},
                     {"the right border", right - 2, middle},
                     {"the bottom border", (left + right) / 2, bottom - 2},
                     {"the caption bar", (left + right) / 2, top + 12}};
        for (const auto& part : parts)
        {
            if (screen.isNull() || QColor(screen.pixel(part.x, part.y)) == QColor(Qt::white))
            {
                return ::testing::AssertionFailure() << part.what << " is not drawn";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Whether the window opens with the focus on its button of that text.
    bool FocusStartsOn(const Place& window, const std::string& text) const
    {
        return m_person
            .Find([&](const Place& p)
                  { return p.window == window.window && Text(text)(p) && p.Is("focused", "1"); },
                  10s)
            .has_value();
    }

    static unsigned long long Xid(const Place& window)
    {
        return std::strtoull(window.Field("xid").c_str(), nullptr, 10);
    }
    stdfs::path ShotFile(const std::string& name) const
    {
        return m_root.Root() / "shots" / (Label() + "-" + name + ".png");
    }
    // Named as the person names the shots.
    std::string Label() const { return m_x.HasManager() ? "framed" : "bare"; }
};

constexpr auto kEndOfProgram = 15s;
const Match kAnything = [](const Place&) { return true; };
const Match kMainWindow = WindowTitled("CORVANA TESSALY    Powered by Halden");
const Match kSettingsWindow = WindowTitled("Corvana TessalyCC(Dare)");
const Match kMenuOpen = [](const Place& p) { return p.kind == "menuitem"; };
// A window of the program's other than the main window and the settings program's.
const Match kOtherWindow = [](const Place& p)
{ return p.kind == "window" && !kMainWindow(p) && !kSettingsWindow(p); };

// What the window's hints to the manager offer of minimise and maximise
// (_MOTIF_WM_HINTS' functions and buttons; a manager's allowed actions
// besides, for maximise: a manager allows every window a minimise).
struct Offers
{
    bool minimise = false;
    bool maximise = false;
};
std::optional<Offers> OffersOf(const XSession& x, unsigned long long window)
{
    unsigned long flags = 0;
    unsigned long functions = 0;
    unsigned long decorations = 0;
    if (std::sscanf(x.Property(window, "_MOTIF_WM_HINTS").c_str(), "%lx, %lx, %lx", &flags,
                    &functions, &decorations) != 3 ||
        !(flags & 0x1))
    {
        return std::nullopt;
    }
    constexpr unsigned long kFunctionMinimise = 0x8;
    constexpr unsigned long kFunctionMaximise = 0x10;
    constexpr unsigned long kButtonMinimise = 0x20;
    constexpr unsigned long kButtonMaximise = 0x40;
    Offers offers;
    offers.minimise = (functions & kFunctionMinimise) || (decorations & kButtonMinimise);
    offers.maximise =
        (functions & kFunctionMaximise) || (decorations & kButtonMaximise) ||
        x.Property(window, "_NET_WM_ALLOWED_ACTIONS").find("_NET_WM_ACTION_MAXIMIZE") !=
            std::string::npos;
    return offers;
}

TEST_P(PersonAtTheWindows, FramesTheFirstQuestionAndTheMainWindowAndSpacePressesTheBoxesButtons)
{
    // The first question stands apart from the main window behind it and
    // opens with the focus on OK, which Space presses.
    const std::optional<Place> internal =
        m_person.Find(Text("Internal storage"), kFirstWindowPatience);
    ASSERT_TRUE(internal) << m_tsy.Output();
    const std::optional<Place> question = m_person.WindowOf(*internal);
    std::optional<Place> main = m_person.Find(kMainWindow);
    ASSERT_TRUE(question && main) << m_person.Report();
    EXPECT_TRUE(Framed(*question, "storage-question"));
    EXPECT_TRUE(FocusStartsOn(*question, "OK")) << m_person.Report();
    ASSERT_TRUE(m_person.KeyAway("space", *question)) << m_person.Report();
    const std::optional<Place> sync = m_person.Find(Enabled(Text("Sync")), 120s);
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();

    // The fixed-size main window offers the manager a minimise and no
    // maximise; without a manager its own caption bar moves it.
    EXPECT_TRUE(Framed(*main, "main"));
    const std::optional<Offers> mainOffers = OffersOf(m_x, Xid(*main));
    ASSERT_TRUE(mainOffers);
    EXPECT_TRUE(mainOffers->minimise);
    EXPECT_FALSE(mainOffers->maximise);
    if (!m_person.HasManager())
    {
        int left = 0;
        int top = 0;
        std::sscanf(main->Field("rect").c_str(), "%d,%d", &left, &top);
        m_places.WaitUntilStill();
        ASSERT_TRUE(m_x.Drag(left + 60, top + 12, left + 60 - 80, top + 12 - 50));
        const std::string moved = std::to_string(left - 80) + "," + std::to_string(top - 50) + ",";
        main = m_person.Find([&](const Place& p)
                             { return kMainWindow(p) && p.Field("rect").starts_with(moved); },
                             10s);
        ASSERT_TRUE(main) << "not moved by its caption bar\n" << m_person.Report();
        m_person.Shot("main-moved");
    }

    // Help opens the help that the program folder holds with the opener,
    // and no box; the podcast page's box opens with the focus on OK, and
    // Space closes it.
    const auto spaceAway = [&](const std::string& shot)
    {
        const std::optional<Place> box = m_person.Find(kOtherWindow);
        if (!box)
        {
            return ::testing::AssertionFailure() << "no box";
        }
        if (::testing::AssertionResult framed = Framed(*box, shot); !framed)
        {
            return framed;
        }
        if (!FocusStartsOn(*box, "OK"))
        {
            return ::testing::AssertionFailure() << "OK has not the focus";
        }
        m_person.Shot(shot + "-focus");
        return m_person.KeyAway("space", *box)
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "Space did not close it";
    };
    ASSERT_TRUE(OpenFromMenu(m_person, Text("Menu"), "Help", "Help", kAnything))
        << m_person.Report();
    const stdfs::path opened = m_tsy.Home().parent_path() / "opened";
    ASSERT_TRUE(corvana::testing::WaitUntil([&] { return stdfs::exists(opened); }))
        << "the help was not opened";
    EXPECT_EQ(Content(opened),
              std::string(CORVANA_BUILD_DIR_PATH) + "/bin/Helpers/CORVANATESSALY_en-US.html\n");
    EXPECT_FALSE(m_person.Find(kOtherWindow, 0ms)) << "a box for the help";
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found());
    ASSERT_TRUE(m_person.Click(rows.Row("3"), kOtherWindow)) << m_person.Report();
    ASSERT_TRUE(spaceAway("podcast-box")) << m_person.Report();

    // Space on the Menu button opens the menu (Escape closes it), and after
    // two clicks on the button (open, close) the main window is still the
    // active one: Return opens the menu again.
    const std::optional<Place> menuButton = m_person.Find(Text("Menu"));
    ASSERT_TRUE(menuButton);
    ASSERT_TRUE(m_person.Click(Text("Menu"), kMenuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Menu"), kAnything));
    ASSERT_TRUE(m_places.WaitForNone(kMenuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Key("space", *menuButton, kMenuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Key("Escape", *menuButton, kAnything));
    ASSERT_TRUE(m_places.WaitForNone(kMenuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Menu"), kMenuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Menu"), kAnything));
    ASSERT_TRUE(m_places.WaitForNone(kMenuOpen)) << m_person.Report();
    EXPECT_TRUE(
        m_person.Find([](const Place& p) { return kMainWindow(p) && p.Is("active", "1"); }, 10s))
        << m_person.Report();
    ASSERT_TRUE(m_person.Key("Return", *menuButton, kMenuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Key("Escape", *menuButton, kAnything));
    ASSERT_TRUE(m_places.WaitForNone(kMenuOpen)) << m_person.Report();
}

TEST_P(PersonAtTheWindows, KeepsItsDialogsInFrontAndComesBackFromAMinimiseToItsEnd)
{
    ASSERT_TRUE(MainWindowReady(m_person, m_tsy)) << m_person.Report() << m_tsy.Output();
    const std::optional<Place> main = m_person.Find(kMainWindow);
    ASSERT_TRUE(main) << m_person.Report();

    // Backup and Restore, a dialog of the main window that offers neither
    // minimise nor maximise, opens on its OK; Tab moves the focus mark on,
    // to Cancel beside it, then round to the window's first control.
    // Its restore question opens on OK too, and Space presses the Cancel
    // Tab brings the focus to. The window closes by its frame.
    ASSERT_TRUE(
        OpenFromMenu(m_person, Text("Menu"), "Tools", "Backup and Restore...", kOtherWindow))
        << m_person.Report();
    std::optional<Place> backup = m_person.Find(kOtherWindow);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(Framed(*backup, "backup"));
    EXPECT_TRUE(m_person.IsDialogOf(*backup, *main));
    EXPECT_TRUE(m_person.OffersNoMinimiseOrMaximise(*backup));
    EXPECT_TRUE(FocusStartsOn(*backup, "OK")) << m_person.Report();
    for (const char* next : {"Cancel", "Back Up"})
    {
        // Off the corner the key moves the pointer to (a move to where it
        // is already waits long).
        const auto [x, y] = backup->Middle();
        ASSERT_TRUE(m_x.MovePointer(x, y));
        ASSERT_TRUE(m_person.Key(
            "Tab", *backup, [&](const Place& p) { return Text(next)(p) && p.Is("focused", "1"); }))
            << next << m_person.Report();
    }
    m_person.Shot("backup-focus-on-back-up");
    ASSERT_TRUE(m_person.Click(Text("Back Up"), Text("100% done - 0 s left"))) << m_person.Report();
    ASSERT_TRUE(m_person.ClickAway(Text("OK"))) << m_person.Report();
    ASSERT_TRUE(OpenFromMenu(m_person, Text("Menu"), "Tools", "Backup and Restore...",
                             Enabled(Text("Restore"))))
        << m_person.Report();
    backup = m_person.Find(kOtherWindow);
    ASSERT_TRUE(backup);
    const Match restoreQuestion = Containing("restore the phone now");
    ASSERT_TRUE(m_person.Click(Text("Restore"), restoreQuestion)) << m_person.Report();
    const std::optional<Place> restore = m_person.Find(restoreQuestion);
    ASSERT_TRUE(restore);
    const std::optional<Place> restoreBox = m_person.WindowOf(*restore);
    ASSERT_TRUE(restoreBox);
    EXPECT_TRUE(Framed(*restoreBox, "restore-question"));
    EXPECT_TRUE(FocusStartsOn(*restoreBox, "OK")) << m_person.Report();
    ASSERT_TRUE(m_person.Key("Tab", *restoreBox,
                             [&](const Place& p) {
                                 return Text("Cancel")(p) && p.window == restoreBox->window &&
                                        p.Is("focused", "1");
                             }))
        << m_person.Report();
    ASSERT_TRUE(m_person.KeyAway("space", *restoreBox)) << m_person.Report();
    ASSERT_TRUE(m_person.Find(Text("Back Up"), 5s)) << "Backup and Restore stays";
    ASSERT_TRUE(CloseByItsFrame(*backup));
    ASSERT_TRUE(m_person.Gone(backup->window)) << m_person.Report();

    // The settings program's window is a dialog of the main window: a
    // click on the main window leaves it in front.
    ASSERT_TRUE(OpenFromMenu(m_person, Text("Menu"), "Tools", "Settings...", kSettingsWindow))
        << m_person.Report();
    const std::optional<Place> settings = m_person.Find(kSettingsWindow);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(m_person.IsDialogOf(*settings, *main))
        << m_x.Property(Xid(*settings), "WM_TRANSIENT_FOR");
    ASSERT_TRUE(m_person.ClickBeside(*main, *settings, kAnything));
    EXPECT_TRUE(m_person.InFront(*settings)) << "behind the main window after its click";
    m_person.Shot("settings-in-front");
    ASSERT_TRUE(m_person.ClickAway(In(settings->window, Text("Cancel")))) << m_person.Report();

    // Minimised by its frame, the main window comes back with a second
    // start, active.
    ASSERT_TRUE(MinimiseByItsFrame(*main));
    ASSERT_TRUE(WaitUntil([&] { return !m_x.Shows(Xid(*main)); }, 10s, 100ms)) << "not minimised";
    m_person.Shot("minimised");
    EXPECT_EQ(m_tsy.SecondStart(60s), 0) << m_tsy.Output();
    EXPECT_TRUE(
        m_person.Find([](const Place& p) { return kMainWindow(p) && p.Is("active", "1"); }, 10s))
        << m_person.Report();
    EXPECT_TRUE(m_x.Shows(Xid(*main)));
    EXPECT_TRUE(m_person.InFront(*main)) << "not in front after the second start";
    m_person.Shot("back-after-a-second-start");

    // With the phone connected, its frame closes the program.
    ASSERT_TRUE(CloseByItsFrame(*main));
    EXPECT_TRUE(m_tsy.EndsWithin(kEndOfProgram)) << m_person.Report() << m_tsy.Output();

    // Started again, it ends by the session's end with its menu open.
    ASSERT_TRUE(m_tsy.StartAgain());
    ASSERT_TRUE(m_person.Find(Enabled(Text("Sync")), kFirstWindowPatience)) << m_tsy.Output();
    ASSERT_TRUE(m_person.Click(Text("Menu"), kMenuOpen)) << m_person.Report();
    EXPECT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheWindows, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheWindows,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
