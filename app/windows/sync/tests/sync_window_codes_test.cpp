// The sync window's answers to what an engine asks of it, driven by a
// stand-in engine that the sync manager runs for the fitness task (the
// only task of a fitness phone with nothing else chosen): the yes/no
// question (code 16) and the album confirmations (code 10 with an answer)
// answered either way, the notice (code 10), a registry-wide close while a
// box is open, the text conversions and the imported-music name (codes 13
// to 15), and a window with nothing to sync.

#include "app/settings/ProgramLinks.h"
#include "app/sync/SyncManager.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/CWndMgt.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/sync/tests/reloaded_data.h"
#include "lib/albumsync/TidewellRecords.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/ui/controls/standard.h"

#include <atomic>

namespace
{
using feature_windows_test::RecordingHost;
using feature_windows_test::RecordingMainWnd;

class FitnessPhone : public IDeviceMgtLink
{
public:
    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return nullptr; }
    bool GetIsSupportedDualVolumes() override { return false; }
    bool HasExternalDrive() override { return false; }
    bool IsQuillonPhone() override { return quillon; }
    bool SetCurrentDrive(const DriveInfo&) override { return false; }
    void* GetFacadeModule() override { return nullptr; }
    void* GetFacadeSession() override { return nullptr; }
    bool quillon = true;
};

// Calls the owner as the engines do, on the sync's thread, from a script the
// test gives.
class ScriptedEngine : public CBaseSyncEngine
{
public:
    using Script = std::function<void(ScriptedEngine&)>;
    static Script& Current()
    {
        static Script script;
        return script;
    }
    static std::shared_ptr<CBaseSyncEngine> Make(const SyncTask&, SyncCallback callback,
                                                 std::uintptr_t user)
    {
        return std::make_shared<ScriptedEngine>(callback, user);
    }

    using CBaseSyncEngine::CBaseSyncEngine;
    bool Init() override { return true; }
    bool Start() override
    {
        SetPrepared();
        if (Current())
        {
            Current()(*this);
        }
        SetProgress(100);
        return true;
    }
    bool Cancel() override
    {
        cancelled = true;
        return true;
    }
    void OnFinished() override {}

    // The contacts engine's question: the answer byte, preset to yes.
    BYTE YesNo()
    {
        BYTE question = 1;
        BYTE answer = 1;
        Notify(enumSyncCallback_YesNo, reinterpret_cast<std::intptr_t>(&question),
               reinterpret_cast<std::intptr_t>(&answer));
        return answer;
    }
    // The contacts engine's question when the phone reports no contact.
    BYTE EmptyPhone(std::int32_t synced)
    {
        const SyncQuestion question{enumSyncQuestion_EmptyPhone, synced};
        BYTE answer = DefaultAnswerOf(question.bKind);
        Notify(enumSyncCallback_YesNo, reinterpret_cast<std::intptr_t>(&question),
               reinterpret_cast<std::intptr_t>(&answer));
        return answer;
    }
    // The album sync engine's confirmation of an overwrite or a deletion.
    std::int32_t Confirm(std::int32_t event, const WCHAR* file = nullptr,
                         const WCHAR* folder = nullptr)
    {
        SyncConfirmation confirmation;
        confirmation.lAnswer = -1;
        confirmation.pszFile = file;
        confirmation.pszFolder = folder;
        Notify(enumSyncCallback_Question, event, reinterpret_cast<std::intptr_t>(&confirmation));
        return confirmation.lAnswer;
    }
    void Notice() { Notify(enumSyncCallback_Question); }
    // The contacts engine's word of the address book it did not sync with.
    void TellAboutBook(std::int32_t kind, const std::u16string& chosen,
                       const std::u16string& synced)
    {
        const SyncNotice notice{kind, chosen.c_str(), synced.c_str()};
        Notify(enumSyncCallback_Notice, reinterpret_cast<std::intptr_t>(&notice));
    }
    // The media engine's word of a full phone and the files it did not copy.
    void TellPhoneFull(std::int32_t files, const std::u16string& names)
    {
        SyncNotice notice;
        notice.lKind = kSyncNoticePhoneFull;
        notice.lFiles = files;
        notice.pszFiles = names.c_str();
        Notify(enumSyncCallback_Notice, reinterpret_cast<std::intptr_t>(&notice));
    }
    // A note converted by the owner (codes 13 and 14); none when no text came.
    std::optional<std::u16string> Converted(std::int32_t code, const std::u16string& text)
    {
        BSTR result = nullptr;
        Notify(code, reinterpret_cast<std::intptr_t>(text.c_str()),
               reinterpret_cast<std::intptr_t>(&result));
        if (!result)
        {
            return std::nullopt;
        }
        std::u16string copy(platform::com::BstrView(result));
        platform::com::SysFreeString(result);
        return copy;
    }
    std::u16string ImportedMusicName(std::size_t room)
    {
        std::vector<WCHAR> buffer(room, u'#');
        Notify(enumSyncCallback_ImportedMusicName, reinterpret_cast<std::intptr_t>(buffer.data()),
               static_cast<std::intptr_t>(room));
        return std::u16string(buffer.begin(), std::find(buffer.begin(), buffer.end(), u'\0'));
    }
    // Waits for the window's cancel; false when it did not come in time.
    bool WaitForCancel()
    {
        for (int i = 0; i < 1000 && !cancelled; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return cancelled;
    }

    std::atomic<bool> cancelled{false};
};

class SyncWindowCodes : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SetDeviceMgtLink(&m_phone);
        m_previous = SetSyncEngineFactory(enumSyncTask_Fitness, &ScriptedEngine::Make);
        ASSERT_TRUE(m_main.Open());
        m_host.mainWindow = m_main.GetSafeHwnd();
    }
    void TearDown() override
    {
        m_host.mainWindow = nullptr;
        ScriptedEngine::Current() = nullptr;
        SetSyncEngineFactory(enumSyncTask_Fitness, m_previous);
        sync_window_testing::DropReloadedData();
        SetDeviceMgtLink(nullptr);
        WindowTest::TearDown();
    }

    // The main window's Sync command with the engine's script; `onBox` acts
    // on each box the window opens, on the UI thread inside the box's loop.
    INT_PTR SyncCommand(ScriptedEngine::Script script,
                        std::function<void(CSyncWindow&, CMsgBoxWnd&)> onBox = {})
    {
        ScriptedEngine::Current() = std::move(script);
        UINT_PTR watch = 0;
        const INT_PTR result = m_main.Command<CSyncWindow>(
            enumWndType_Sync,
            [&](CSyncWindow& window)
            {
                if (onBox)
                {
                    watch = WatchBoxes(window, onBox);
                }
            },
            {}, &m_resources, &m_main);
        if (watch)
        {
            platform::ui::KillTimer(nullptr, watch);
        }
        return result;
    }

    // Acts once on each box the window opens; the timer's id.
    static UINT_PTR WatchBoxes(CSyncWindow& window,
                               std::function<void(CSyncWindow&, CMsgBoxWnd&)> act)
    {
        static std::function<void()> poll;
        static CMsgBoxWnd* handled = nullptr;
        handled = nullptr;
        poll = [&window, act]
        {
            CMsgBoxWnd* box = window.GetOpenBox();
            if (box && box != handled && box->IsInitialised())
            {
                handled = box;
                act(window, *box);
            }
        };
        return platform::ui::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) { poll(); });
    }

    FitnessPhone m_phone;
    RecordingHost m_host;
    RecordingMainWnd m_main;
    SyncEngineFactory m_previous = nullptr;
};

TEST_F(SyncWindowCodes, AQuestionIsAnsweredAsTheUserChose)
{
    struct Case
    {
        const char* name;
        std::function<std::int32_t(ScriptedEngine&)> ask;
        DWORD button;
        std::int32_t answer;
    };
    const Case cases[] = {
        {"yes/no, first button", [](ScriptedEngine& e) { return e.YesNo(); }, kEventMsgBoxOk, 1},
        {"yes/no, second button", [](ScriptedEngine& e) { return e.YesNo(); }, kEventMsgBoxCancel,
         0},
        {"overwrite, first button",
         [](ScriptedEngine& e) { return e.Confirm(DA_EVENT_TIDEWELL_CONFIRMOVERWRITE); },
         kEventMsgBoxOk, 1},
        {"deletion, second button",
         [](ScriptedEngine& e) { return e.Confirm(DA_EVENT_TIDEWELL_CONFIRMDELETE); },
         kEventMsgBoxCancel, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::int32_t answer = -1;
        int boxes = 0;
        const INT_PTR result = SyncCommand([&](ScriptedEngine& engine) { answer = c.ask(engine); },
                                           [&](CSyncWindow&, CMsgBoxWnd& box)
                                           {
                                               ++boxes;
                                               box.OnCtrlEvent(c.button, 0);
                                           });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(answer, c.answer);
    }
}

// The texts of a box's windows (its message and its buttons, left to right).
struct BoxTexts
{
    std::u16string message;
    std::vector<std::u16string> buttons;
    std::u16string defaultButton;
};

BoxTexts TextsOf(HWND box)
{
    using namespace platform::ui;
    BoxTexts texts;
    std::vector<std::pair<LONG, HWND>> buttons;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param)
        {
            auto& found = *reinterpret_cast<std::vector<std::pair<LONG, HWND>>*>(param);
            found.emplace_back(0, child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&buttons));
    std::erase_if(buttons,
                  [&](std::pair<LONG, HWND>& entry)
                  {
                      WCHAR name[32] = {};
                      GetClassNameW(entry.second, name, 32);
                      if (std::u16string_view(name) != WC_BUTTONW)
                      {
                          const std::u16string text = GetWindowTextString(entry.second);
                          texts.message = text.size() > texts.message.size() ? text : texts.message;
                          return true;
                      }
                      RECT rect{};
                      GetWindowRect(entry.second, &rect);
                      entry.first = rect.left;
                      return false;
                  });
    std::sort(buttons.begin(), buttons.end());
    for (const auto& [left, button] : buttons)
    {
        texts.buttons.push_back(GetWindowTextString(button));
        if (SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
        {
            texts.defaultButton = texts.buttons.back();
        }
    }
    return texts;
}

// The emptied phone's question says what the phone reports against what was
// synced with it and what each answer does; its default keeps the PC's
// The question before a file leaves the phone names the file and the
// folder it left, as the photo and video pages call it.
TEST_F(SyncWindowCodes, TheRemovalQuestionNamesTheFileAndItsFolder)
{
    std::int32_t answer = -1;
    BoxTexts texts;
    EXPECT_EQ(SyncCommand(
                  [&](ScriptedEngine& engine)
                  {
                      answer = engine.Confirm(DA_EVENT_TIDEWELL_CONFIRMDELETE,
                                              u"/Pictures/Holiday/Beach.jpg", u"Holiday");
                  },
                  [&](CSyncWindow&, CMsgBoxWnd& box)
                  {
                      texts = TextsOf(box.GetSafeHwnd());
                      box.OnCtrlEvent(kEventMsgBoxOk, 0);
                  }),
              0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(texts.message,
              u"The sync removes /Pictures/Holiday/Beach.jpg from the phone: it is no "
              u"longer in the folder Holiday on this computer. Do you want to remove "
              u"it?");
    EXPECT_EQ(texts.message.find(u"album"), std::u16string::npos);
}

// contacts, as Return, Escape and a close do: only its Delete deletes them.
TEST_F(SyncWindowCodes, TheEmptiedPhonesQuestionDeletesNothingUnlessDeleteIsChosen)
{
    using platform::ui::PostMessageW;
    struct Case
    {
        const char* name;
        std::function<void(CMsgBoxWnd&)> act;
        BYTE answer;
    };
    const auto key = [](WPARAM which)
    {
        return [which](CMsgBoxWnd& box)
        {
            PostMessageW(box.GetSafeHwnd(), WM_KEYDOWN, which, 0);
            PostMessageW(box.GetSafeHwnd(), WM_KEYUP, which, 0);
        };
    };
    const Case cases[] = {
        {"Return", key(platform::ui::VK_RETURN), 0},
        {"Escape", key(platform::ui::VK_ESCAPE), 0},
        {"close", [](CMsgBoxWnd& box) { PostMessageW(box.GetSafeHwnd(), WM_CLOSE, 0, 0); }, 0},
        {"Keep", [](CMsgBoxWnd& box) { box.OnCtrlEvent(kEventMsgBoxCancel, 0); }, 0},
        {"Delete", [](CMsgBoxWnd& box) { box.OnCtrlEvent(kEventMsgBoxOk, 0); }, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BYTE answer = 2;
        BoxTexts texts;
        EXPECT_EQ(SyncCommand([&](ScriptedEngine& engine) { answer = engine.EmptyPhone(3); },
                              [&](CSyncWindow&, CMsgBoxWnd& box)
                              {
                                  texts = TextsOf(box.GetSafeHwnd());
                                  c.act(box);
                              }),
                  0);
        EXPECT_EQ(answer, c.answer);
        EXPECT_NE(
            texts.message.find(u"The phone reports no contacts, although 3 were synced with it."),
            std::u16string::npos)
            << platform::base::Utf16ToUtf8(texts.message);
        EXPECT_NE(texts.message.find(u"Delete: they are deleted from this computer too."),
                  std::u16string::npos);
        EXPECT_NE(texts.message.find(u"Keep: nothing is deleted"), std::u16string::npos);
        EXPECT_EQ(texts.buttons, (std::vector<std::u16string>{u"Delete", u"Keep"}));
        EXPECT_EQ(texts.defaultButton, u"Keep");
    }
}

TEST_F(SyncWindowCodes, TheNoticeHoldsTheSyncUntilItIsClosed)
{
    std::atomic<bool> closed{false};
    bool heldUntilClosed = false;
    const INT_PTR result = SyncCommand(
        [&](ScriptedEngine& engine)
        {
            engine.Notice();
            heldUntilClosed = closed;
        },
        [&](CSyncWindow&, CMsgBoxWnd& box)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            closed = true;
            box.OnCtrlEvent(kEventMsgBoxOk, 0);
        });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(heldUntilClosed);
}

// An engine's notice says what happened in its words and what to do, and
// holds the sync until the box is closed: the contacts sync's word of the
// book it did not sync with names the books in the sentence of its kind,
// the media sync's of a full phone how many files were not copied and the
// first of them.
TEST_F(SyncWindowCodes, TheNoticesSayWhatHappenedAndHoldTheSync)
{
    const auto book = [](std::int32_t kind)
    {
        return [kind](ScriptedEngine& engine)
        { engine.TellAboutBook(kind, u"Desktop address book", u"vCard folder"); };
    };
    const struct
    {
        const char* what;
        std::function<void(ScriptedEngine&)> tell;
        const char16_t* says;
        const char16_t* then;
    } cases[] = {
        {"the book chosen is not listed", book(1),
         u"The contacts were not synced: Desktop address book, the address book chosen for "
         u"them, is not on this computer now.",
         u"Nothing was changed on the phone or on this computer."},
        {"another book synced before", book(2),
         u"The contacts were not synced: the phone's contacts were synced with vCard folder, "
         u"and Desktop address book is chosen now.",
         u"Nothing was changed on the phone or on this computer."},
        {"the book synced before is not listed", book(3),
         u"The contacts were not synced: the phone's contacts were synced with an address book "
         u"that is not on this computer now, and Desktop address book is chosen now.",
         u"Nothing was changed on the phone or on this computer."},
        {"the phone is full",
         [](ScriptedEngine& engine)
         { engine.TellPhoneFull(241, u"song059.mp3, song060.mp3, song061.mp3"); },
         u"The phone is full: 241 of the files chosen for it were not copied, among them "
         u"song059.mp3, song060.mp3, song061.mp3.",
         u"Make room on the phone, or choose less to sync, then sync again."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::atomic<bool> closed{false};
        bool heldUntilClosed = false;
        BoxTexts texts;
        EXPECT_EQ(SyncCommand(
                      [&](ScriptedEngine& engine)
                      {
                          c.tell(engine);
                          heldUntilClosed = closed;
                      },
                      [&](CSyncWindow&, CMsgBoxWnd& box)
                      {
                          texts = TextsOf(box.GetSafeHwnd());
                          closed = true;
                          box.OnCtrlEvent(kEventMsgBoxOk, 0);
                      }),
                  0);
        EXPECT_TRUE(heldUntilClosed);
        EXPECT_NE(texts.message.find(c.says), std::u16string::npos)
            << platform::base::Utf16ToUtf8(texts.message);
        EXPECT_NE(texts.message.find(std::u16string(u"\r\n\r\n") + c.then), std::u16string::npos)
            << platform::base::Utf16ToUtf8(texts.message);
    }
}

// The registry's close ends the box with "no", which lets the sync thread
// go, and the window cancels the sync, reloads and closes.
TEST_F(SyncWindowCodes, ARegistryCloseWithABoxOpenAnswersNoAndCancels)
{
    BYTE answer = 1;
    bool cancelled = false;
    int stateAfter = -1;
    const INT_PTR result = SyncCommand(
        [&](ScriptedEngine& engine)
        {
            answer = engine.YesNo();
            cancelled = engine.WaitForCancel();
        },
        [&](CSyncWindow& window, CMsgBoxWnd&)
        {
            CWndMgt::GetInstance()->CloseAllWindows();
            stateAfter = window.GetState();
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(cancelled) << "the window cancelled the sync";
    EXPECT_EQ(stateAfter, enumSyncWnd_Syncing) << "the cancel is queued, not run in the box";
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_main.Received(TSY_SYNCCOMPLETED_MESSAGE));
}

TEST_F(SyncWindowCodes, NotesAndTheImportedMusicNameComeBackWhole)
{
    const std::u16string note = u"Grüße aus Köln – 東京 ✓ {braces} \\ and\r\na second line";
    std::optional<std::u16string> rtf;
    std::optional<std::u16string> plain;
    std::optional<std::u16string> empty;
    std::u16string name;
    std::u16string cramped;
    EXPECT_EQ(SyncCommand(
                  [&](ScriptedEngine& engine)
                  {
                      rtf = engine.Converted(enumSyncCallback_PlainToRich, note);
                      plain =
                          rtf ? engine.Converted(enumSyncCallback_RichToPlain, *rtf) : std::nullopt;
                      empty = engine.Converted(enumSyncCallback_RichToPlain, u"");
                      name = engine.ImportedMusicName(260);
                      cramped = engine.ImportedMusicName(3);
                  }),
              0);
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->rfind(u"{\\rtf1", 0), 0u);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, note);
    EXPECT_FALSE(empty) << "no text, no string";
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.find_first_not_of(u'#'), std::u16string::npos);
    EXPECT_EQ(cramped, u"###") << "a name that does not fit is not written";
}

TEST_F(SyncWindowCodes, NothingToSyncEndsTheWindowAtOnce)
{
    m_phone.quillon = false;
    bool started = false;
    CSyncManager* manager = nullptr;
    int state = -1;
    const INT_PTR result = m_main.Command<CSyncWindow>(
        enumWndType_Sync, {},
        [&](CSyncWindow& window)
        {
            manager = window.GetSyncManager();
            state = manager ? manager->GetState() : -1;
            started = window.GetState() != enumSyncWnd_Constructed;
        },
        &m_resources, &m_main);
    EXPECT_EQ(result, -1);
    EXPECT_NE(manager, nullptr);
    EXPECT_EQ(state, enumSyncState_Idle) << "no sync started";
    EXPECT_FALSE(started);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_main.Received(TSY_SYNCCOMPLETED_MESSAGE));
}
} // namespace
