// A contacts sync run from the sync window end to end: the contacts page's
// choice (the contacts provider taking part) makes the window queue the
// contacts between the two mode switches, and the sync manager runs the
// real contacts engine against the address-book server's vCard book and the
// simulated companion app; the window answers the emptied book's question
// and is the owner the notes are converted through.

#include "app/settings/ProgramLinks.h"
#include "app/sync/HistoryManager.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "app/sync/engines/SmallSyncEngines.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/sync/tests/reloaded_data.h"

#include <atomic>
#include <mutex>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

// The phone as the window and the engines see it: its USB mode follows the
// mode switches asked for.
class SwitchingPhone : public feature_windows_test::RecordingHost
{
public:
    std::int32_t CurrentDeviceMode() override { return mode; }
    bool Switch(std::int32_t to)
    {
        std::lock_guard guard(lock);
        switches.push_back(to);
        mode = to;
        return true;
    }
    std::vector<std::int32_t> Switches()
    {
        std::lock_guard guard(lock);
        return switches;
    }

    std::atomic<std::int32_t> mode{1};

private:
    std::mutex lock;
    std::vector<std::int32_t> switches;
};

CContactDataProvider*& ChosenProvider()
{
    static CContactDataProvider* provider = nullptr;
    return provider;
}

// As the program's contacts page answers the window.
bool ContactsIncluded()
{
    return ChosenProvider() != nullptr && ChosenProvider()->m_bIncluded;
}

class ContactsSyncWindow : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        std::string why;
        ASSERT_TRUE(PrepareBook(AddrBookType_OutlookExpress, &why)) << why;
        m_world = std::make_unique<SyncWorld>(AddrBookType_OutlookExpress, m_root.Root() / "data",
                                              SyncRoute::Manager);
        CPIMSyncEngine::SetSources(ContactsSyncSources{
            [this] { return m_phone.mode.load(); }, [this] { return &m_world->Provider(); },
            [] { return std::u16string(u"356938035643809"); },
            [this] { return (m_root.Root() / "data").u16string(); }});
        ModeSwitchSources switching;
        switching.modeSwitch = [this](std::int32_t mode) { return m_phone.Switch(mode); };
        switching.hasDevice = [] { return true; };
        switching.hasInternalDrive = [] { return true; };
        switching.hasExternalDrive = [] { return false; };
        CModeSwitchingEngine::SetSources(std::move(switching));
        ChosenProvider() = &m_world->Provider();
        SetContactsChoiceQuery(&ContactsIncluded);
        ASSERT_TRUE(m_main.Open());
        m_phone.mainWindow = m_main.GetSafeHwnd();
    }
    void TearDown() override
    {
        m_phone.mainWindow = nullptr;
        SetContactsChoiceQuery(nullptr);
        ChosenProvider() = nullptr;
        CModeSwitchingEngine::SetSources({});
        sync_window_testing::DropReloadedData();
        m_world.reset();
        WindowTest::TearDown();
    }

    struct Run
    {
        INT_PTR result = -2;
        std::int32_t resultCode = -1;
        int boxes = 0;
        // The contacts written, as the history has them before the window
        // writes it to the log: operation and name.
        std::multiset<std::pair<std::int32_t, std::u16string>> entries;
        std::int32_t historyResult = -1;
    };
    // The main window's Sync command; each box the window opens is ended
    // with that button.
    Run SyncCommand(DWORD button = kEventMsgBoxOk)
    {
        Run run;
        const SyncWorld::ChosenBook book(*m_world);
        static std::function<void()> poll;
        UINT_PTR watch = 0;
        run.result = m_main.Command<CSyncWindow>(
            enumWndType_Sync,
            [&](CSyncWindow& window)
            {
                poll =
                    [&window, &run, button, handled = static_cast<CMsgBoxWnd*>(nullptr)]() mutable
                {
                    CMsgBoxWnd* box = window.GetOpenBox();
                    if (box && box != handled && box->IsInitialised())
                    {
                        handled = box;
                        ++run.boxes;
                        box->OnCtrlEvent(button, 0);
                    }
                };
                watch = platform::ui::SetTimer(nullptr, 0, 30,
                                               [](HWND, UINT, UINT_PTR, DWORD) { poll(); });
            },
            [&](CSyncWindow& window)
            {
                run.resultCode = window.GetResultCode();
                for (const HistoryKindRecord& record :
                     CHistoryManager::GetInstance()->GetKindRecords())
                {
                    if (record.lKind != enumSyncKind_Contacts)
                    {
                        continue;
                    }
                    run.historyResult = record.lResult;
                    for (const HistoryEntry& entry : record.entries)
                    {
                        run.entries.emplace(entry.lOperation, entry.strText[0]);
                    }
                }
            },
            &m_resources, &m_main);
        platform::ui::KillTimer(nullptr, watch);
        poll = nullptr;
        return run;
    }

    SwitchingPhone m_phone;
    feature_windows_test::RecordingMainWnd m_main;
    std::unique_ptr<SyncWorld> m_world;
};

TEST_F(ContactsSyncWindow, TheWindowSyncsTheContactsAndAsksBeforeItEmptiesThePhone)
{
    const std::u16string pcNote = u"Grüße aus Köln – 東京 ✓ {braces} \\ and\na second line";
    const std::u16string phoneNote = u"Ελληνικά · Ünïcödé 🙂";
    const std::u16string ann = m_world->PcAdd(u"Ann Archer", {}, u"+49 30 1111", pcNote);
    const std::u16string bob = m_world->PcAdd(u"Bob Baker");
    m_world->PhoneAdd(u"Cid Carter", {}, u"+49 30 3333", phoneNote);
    // The contacts page left the contacts out: nothing to sync.
    EXPECT_EQ(SyncCommand().result, -1);
    EXPECT_TRUE(m_phone.Switches().empty());

    m_world->Provider().m_bIncluded = true;
    const Run first = SyncCommand();
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.resultCode, 0);
    EXPECT_EQ(first.boxes, 0);
    EXPECT_EQ(first.historyResult, 0);
    EXPECT_EQ(m_phone.Switches(), (std::vector<std::int32_t>{4, 1}))
        << "to the contacts mode and back";
    const Names all{u"Ann Archer", u"Bob Baker", u"Cid Carter"};
    EXPECT_EQ(m_world->PcNames(), all);
    EXPECT_EQ(m_world->PhoneNames(), all);
    EXPECT_EQ(first.entries, (std::multiset<std::pair<std::int32_t, std::u16string>>{
                                 {1, u"Ann Archer"}, {1, u"Bob Baker"}, {2, u"Cid Carter"}}));
    EXPECT_EQ(m_world->PhoneNoteOf(u"Ann Archer"), pcNote);
    EXPECT_EQ(m_world->PcNoteOf(u"Cid Carter"), phoneNote);
    EXPECT_EQ(m_world->PcNumberOf(u"Cid Carter"), u"+49 30 3333");

    // Emptied on the PC: the window asks; "no" keeps the phone's contacts.
    m_world->PcDelete(ann);
    m_world->PcDelete(bob);
    m_world->PcDelete(m_world->PcIdOf(u"Cid Carter"));
    const Run declined = SyncCommand(kEventMsgBoxCancel);
    EXPECT_EQ(declined.result, 0);
    EXPECT_EQ(declined.boxes, 1);
    EXPECT_EQ(declined.historyResult, 1) << "not done";
    EXPECT_TRUE(declined.entries.empty());
    EXPECT_EQ(m_world->PhoneNames(), all);
    EXPECT_EQ(m_world->PhonePairings(), 3u);

    const Run confirmed = SyncCommand(kEventMsgBoxOk);
    EXPECT_EQ(confirmed.boxes, 1);
    EXPECT_EQ(confirmed.historyResult, 0);
    EXPECT_TRUE(m_world->PhoneNames().empty());
    EXPECT_EQ(m_world->PhonePairings(), 0u);
    EXPECT_EQ(m_phone.Switches(), (std::vector<std::int32_t>{4, 1, 4, 1, 4, 1}));
}
} // namespace
