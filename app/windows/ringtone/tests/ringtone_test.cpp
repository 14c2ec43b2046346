// The ringtone editor over a real PC music folder: files made with ffmpeg
// (some without tags, names beyond ASCII, two albums of one name by
// different artists), read through the media library and the metadata
// service; the preview facade over the stand-in playback engine; the
// window on the offscreen display.

#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/tests/media_fixture.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/ringtone/CRingtoneEditWnd.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/module/library.h"
#include "platform/ui/controls/list_view.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/window.h"
#include "testing/media/media_fixtures.h"
#include "testing/xvfb_server.h"

#include <condition_variable>
#include <fstream>
#include <gmock/gmock.h>
#include <mutex>
#include <thread>

namespace
{
using namespace tsy_settings_test;
using namespace platform::ui;

// The file name is UTF-8 and becomes a path through a char8_t cast. An empty title switches off
// all four tags in MakeSong, so an artist or album given beside it would be ignored.
struct Song
{
    std::string file;  // below the music folder
    std::string title; // no tags at all when empty
    std::string artist;
    std::string album;
};

// Two albums called "Hits" by different artists, "Hits" and "hits" of one
// artist, a song without an artist, one without any tag.
const std::vector<Song> kSongs = {
    {"Ávila/uno.mp3", "Uno", "Ávila", "Hits"},
    {"Ávila/dos.mp3", "Dos", "Ávila", "hits"},
    {"Björk/trés.mp3", "Trés", "Björk", "Hits"},
    {"Björk/Post/ñandú.mp3", "Ñandú", "Björk", "Post"},
    {"loose/nobody.mp3", "Nobody's", "", "Strays"},
    {"loose/bare.mp3", "", "", ""},
};

// Has ffmpeg synthesise half a second of a 440 Hz sine as an MP3, so no recorded music is needed.
// The function returns void because ASSERT_EQ leaves by a plain return; that ends this song only,
// and the loop in MakeLibrary goes on to the next.
void MakeSong(const Song& song, const stdfs::path& path)
{
    // ffmpeg does not make missing folders, so "Björk/Post" has to exist before it writes there.
    stdfs::create_directories(path.parent_path());
    std::vector<std::string> args = {
        "ffmpeg",   "-v",         "error", "-y",
        "-f",       "lavfi",      "-i",    "sine=frequency=440:sample_rate=44100:duration=0.5",
        "-codec:a", "libmp3lame", "-b:a",  "64k"};
    // The title alone decides. "Nobody's" has one, so it still gets its album and genre while its
    // artist is passed as an empty value. Every tagged file says Rock, which lets a later check
    // tell the file's genre from the library's.
    if (!song.title.empty())
    {
        for (const std::string& tag : {"title=" + song.title, "artist=" + song.artist,
                                       "album=" + song.album, std::string("genre=Rock")})
        {
            args.push_back("-metadata");
            args.push_back(tag);
        }
    }
    args.push_back(path.string());
    const std::string output = corvana::testing::Run(args);
    ASSERT_EQ(output.find("<failed>"), std::string::npos) << output;
}

std::u16string Name(const CAssembledDataBase& group)
{
    return group.Name();
}

// Sorted by code unit, so a comparison does not depend on the order in which the group holds its
// songs: "Nobody's" comes before "bare.mp3" because capitals sort before small letters.
std::vector<std::u16string> Titles(const CAssembledDataBase& group)
{
    std::vector<std::u16string> titles;
    for (const SongEntry* song : group.Songs())
    {
        titles.push_back(song->tags->m_strTitle);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

// The tree's items as "label" lines, children indented, and the item
// handles in the same order.
struct TreeDump
{
    std::vector<std::u16string> lines;
    std::vector<HTREEITEM> items;
};

// The buffer starts zeroed, so a label that is not written comes back as an empty string. Its 300
// units leave room beyond the 259 characters at which the long title is expected to be cut.
std::u16string ItemLabel(HWND tree, HTREEITEM item)
{
    WCHAR text[300] = {};
    TVITEMW get;
    get.mask = TVIF_HANDLE | TVIF_TEXT;
    get.hItem = item;
    get.pszText = text;
    get.cchTextMax = 300;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
    return text;
}

// Walks the top items and their direct children, and goes no deeper. Both vectors grow together,
// so lines[i] is the label of items[i]; the selection test relies on that pairing.
TreeDump DumpTree(HWND tree)
{
    TreeDump dump;
    // One message serves all three steps: TVGN_ROOT takes no item, hence the null start, while
    // TVGN_CHILD and TVGN_NEXT go on from the item passed. Each returns null at the end, which
    // stops the loops.
    const auto next = [tree](HTREEITEM item, UINT code)
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    };
    for (HTREEITEM top = next(nullptr, TVGN_ROOT); top; top = next(top, TVGN_NEXT))
    {
        dump.lines.push_back(ItemLabel(tree, top));
        dump.items.push_back(top);
        for (HTREEITEM child = next(top, TVGN_CHILD); child; child = next(child, TVGN_NEXT))
        {
            dump.lines.push_back(u"  " + ItemLabel(tree, child));
            dump.items.push_back(child);
        }
    }
    return dump;
}

// Reads the first column only and keeps the list's own order; a caller that compares contents has
// to sort the rows itself.
std::vector<std::u16string> ListRows(HWND list)
{
    std::vector<std::u16string> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        WCHAR text[300] = {};
        LVITEMW item;
        // LVM_GETITEMTEXTW takes the row from wParam and looks only at the subitem, the buffer and
        // its size, so the structure's mask and item index stay unset.
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 300;
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        rows.push_back(text);
    }
    return rows;
}

// The control's own window is a host, and the real tree or list is its first child. Tree and list
// messages have to go to that child, not to the handle the control returns.
HWND Hosted(CBaseControl* control)
{
    return GetWindow(control->GetSafeHwnd(), GW_CHILD);
}

// Ends a case's process of its own without its destructors: the trees they
// would remove go by hand, the case's root and the program's own (which
// holds the runtime folder).
[[noreturn]] void EndProcess(const stdfs::path& root, int code)
{
    // The error_code overloads do not throw on a file system error, so a tree that is already gone
    // or cannot be removed does not change the exit code the parent checks.
    std::error_code ignored;
    stdfs::remove_all(root, ignored);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
    {
        stdfs::remove_all(stdfs::path(runtime).parent_path(), ignored);
    }
    // No static destructor or atexit handler runs, and buffered output is not sure to be written.
    // A caller that reports text must therefore have it out beforehand, as the facade cases do by
    // printing to the unbuffered stderr.
    std::_Exit(code);
}

// The stand-in engine registered in the current root, as its installer would.
bool RegisterEngine()
{
    using PFN_Register = HRESULT (*)();
    // A missing export gives a null pointer, which the return below turns into false, so callers
    // can assert on the result instead of calling through null.
    auto registerServer = platform::module::GetProc<PFN_Register>(
        platform::module::LoadLibrary(TSY_PLAYBACK_ENGINE), "DllRegisterServer");
    return registerServer != nullptr && SUCCEEDED(registerServer());
}

// Wraps the media fixture: the base is set up first and torn down last, so the resources and the
// profile are loaded and freed while the base's environment exists. The helpers below build a
// library, open the window on it and run checks from inside its message loop.
class RingtoneTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        platform::ui::EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
        ASSERT_TRUE(Profiles().Load());
    }
    void TearDown() override
    {
        FreeResourceModules(&m_resources);
        MediaTest::TearDown();
    }
    // The music folder of the songs, linked to the media player's library.
    void MakeLibrary(const std::vector<Song>& songs)
    {
        for (const Song& song : songs)
        {
            // The cast makes the path read the bytes as UTF-8 instead of the platform's narrow
            // encoding; names such as "ñandú.mp3" depend on it.
            MakeSong(song,
                     Music() / stdfs::path(reinterpret_cast<const char8_t*>(song.file.c_str())));
        }
        stdfs::create_directories(Music() / "Playlists");
        // The order matters: the song files are on disk first, then the managers are made, and
        // only then is the music manager linked to the library.
        CreatePCManagers();
        ASSERT_TRUE(SetMusicLinkLibrary(kLinkWindowsMediaPlayer, &PC(enumMediaKind_Music)));
    }
    stdfs::path SongPath(const Song& song) const
    {
        return Music() / stdfs::path(reinterpret_cast<const char8_t*>(song.file.c_str()));
    }

    // The tags the library keeps for each song (title, album, artist,
    // genre), by file name.
    using LibraryTags = std::map<std::string, std::vector<std::u16string>>;
    // Keyed by bare file name, so no two songs may share one, even in different folders; a second
    // "uno.mp3" would append its four texts to the first one's entry instead of making its own.
    LibraryTags ReadLibraryTags()
    {
        std::vector<std::unique_ptr<SongTags>> songs;
        EXPECT_TRUE(LoadSongItems(&songs));
        LibraryTags tags;
        for (const auto& song : songs)
        {
            auto& texts = tags[stdfs::path(U8(song->m_strFullPath)).filename().string()];
            for (INT32 f = 0; f < 4; ++f)
            {
                // The slot is added before the read, so a failed read leaves an empty text in
                // place and the later fields keep their positions.
                texts.emplace_back();
                EXPECT_TRUE(PC(enumMediaKind_Music).GetItemExtText(song->m_id, f, &texts.back()));
            }
        }
        return tags;
    }
    // Another writer's genre on every song, as the library keeps it.
    void SetLibraryGenres(const std::u16string& genre)
    {
        std::vector<std::unique_ptr<SongTags>> songs;
        ASSERT_TRUE(LoadSongItems(&songs));
        for (const auto& song : songs)
        {
            // Row 3 is the genre, the same index ReadLibraryTags uses; the other three rows go in
            // as empty texts. The zeroed block supplies the terminator, so the genre has to be
            // shorter than MAX_PATH.
            WCHAR block[4][MAX_PATH] = {};
            std::copy(genre.begin(), genre.end(), block[3]);
            PC(enumMediaKind_Music).SetItemExtAttributes(song->m_id, block);
        }
    }
    // Opens the window from the main window, runs the check once the tree
    // is filled (or after 10 s), then closes it.
    INT_PTR OpenWindow(const std::function<void(CRingtoneEditWnd&)>& check)
    {
        // The host is declared before the main window and so outlives it. A main window that fails
        // to open gives -3, which the tests can tell from the 0 they expect of a window that was
        // closed normally.
        feature_windows_test::RecordingHost host;
        feature_windows_test::RecordingMainWnd main;
        if (!main.Open())
        {
            return -3;
        }
        // The callback only arms the first poll. The check itself runs later, from a timer, while
        // Command is still dispatching messages for the window; that is why both the check and the
        // callers' locals can be held by reference.
        return main.Command<CRingtoneEditWnd>(
            enumWndType_RingtoneEdit, [&](CRingtoneEditWnd& window) { Poll(window, check, 0); },
            nullptr, &main, &m_resources);
    }
    // Polls every 50 ms and gives up waiting at round 200, so the 201st tick comes after about 10
    // s. The check then runs all the same: the case without an engine has a tree that stays empty
    // and gets its answer this way.
    static void Poll(CRingtoneEditWnd& window, const std::function<void(CRingtoneEditWnd&)>& check,
                     int round)
    {
        AfterMs(50,
                [&window, check, round]
                {
                    // The window may not have made its tree yet, so the null test has to come
                    // before Hosted, which calls through the pointer.
                    const bool filled =
                        window.ArtistTree() != nullptr &&
                        SendMessageW(Hosted(window.ArtistTree()), TVM_GETCOUNT, 0, 0) > 0;
                    if (filled || round >= 200)
                    {
                        check(window);
                        // Posted, not sent, so the timer callback that still refers to the window
                        // returns before the close is handled.
                        PostMessageW(window.GetSafeHwnd(), WM_CLOSE, 0, 0);
                    }
                    else
                    {
                        Poll(window, check, round + 1);
                    }
                });
    }
    // Drains the queue twenty times with 10 ms between, so at least 200 ms pass. Messages that
    // arise from earlier ones, such as repaints after a selection, get their turn before the
    // screenshot.
    static void PumpMessages()
    {
        MSG msg;
        for (int round = 0; round < 20; ++round)
        {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Holds a single action for the whole process. A second call before the first has fired
    // replaces the waiting action: the timer that fires first then runs the newer one, whatever
    // delay that was given. Calls can be chained, but not laid side by side.
    static void AfterMs(UINT delay, std::function<void()> action)
    {
        static std::function<void()> pending;
        pending = std::move(action);
        // The callback is a plain function pointer and cannot capture, hence the static slot. With
        // a null window SetTimer picks its own id, which arrives in the callback and is killed
        // there, so the timer fires once.
        SetTimer(nullptr, 0, delay,
                 [](HWND, UINT, UINT_PTR id, DWORD)
                 {
                     KillTimer(nullptr, id);
                     // Moved out before it is called, because the action may itself call AfterMs,
                     // as Poll does. Running it in place would overwrite the function while it
                     // executes. The null test lets a caller pass nullptr to forget a waiting
                     // action.
                     auto run = std::move(pending);
                     if (run)
                     {
                         run();
                     }
                 });
    }
    // Compose groups the songs that Load has put into Songs(), so it has to follow the load.
    // Uninit is left to the caller, who must call it before reading back what the library was
    // given.
    static void LoadAndCompose(CCompositeWrapperBusiness* model)
    {
        model->Init();
        model->SongLoader()->Load(&model->Songs());
        model->Compose();
    }

    CResModule m_resources;
};

TEST_F(RingtoneTest, WithoutTheEngineTheWindowStillOpensAndShowsAnEmptyLibrary)
{
    // The facade outlives every case once made, so this runs in a process
    // of its own that never registers the engine.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the program again and runs this case from its beginning, set-up
    // included, so no facade from an earlier case is inherited. The statement ends in _Exit, which
    // skips the fixture's own clean-up, hence the TearDown by hand.
    EXPECT_EXIT(
        {
            const bool none = CNPlayback::GetInstance() == nullptr;
            CreatePCManagers();
            bool business = false;
            std::vector<std::u16string> tree{u"unread"};
            const INT_PTR result = OpenWindow(
                [&](CRingtoneEditWnd& window)
                {
                    // The window is expected to have its play business even with no facade. The
                    // tree's start value "unread" makes an empty result mean something: it can
                    // only come from DumpTree having run here.
                    business = window.PlayBusiness() != nullptr;
                    tree = DumpTree(Hosted(window.ArtistTree())).lines;
                });
            const bool passed = none && result == 0 && business && tree.empty();
            TearDown();
            EndProcess(m_root.Root(), passed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RingtoneTest, TheFacadeRegistersObserversOnceAndMapsTheEngineSignals)
{
    ASSERT_TRUE(RegisterEngine());
    CNPlayback* playback = CNPlayback::GetInstance();
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(CNPlayback::GetInstance(), playback) << "one facade per process";
    EXPECT_EQ(playback->Worker().State(), 1);
    EXPECT_STREQ(playback->Worker().Name(), "NPlayback Handling Event Queue Thread");

    struct Observer
    {
        std::vector<int> codes;
        static void Handler(void* object, int code, void*, void*)
        {
            static_cast<Observer*>(object)->codes.push_back(code);
        }
    } observer, stranger;
    // The facade lives on between cases and may already have observers, so each count is compared
    // with this one and not with a fixed number.
    const std::size_t before = playback->ObserverCount();
    EXPECT_TRUE(playback->Register(&observer, &Observer::Handler));
    EXPECT_TRUE(playback->Register(&observer, &Observer::Handler));
    EXPECT_EQ(playback->ObserverCount(), before + 1);
    // The handler is a registered one but the object is not. The count must stay, which shows that
    // an observer is matched by its object too and not by its handler alone.
    playback->Unregister(&stranger, &Observer::Handler);
    EXPECT_EQ(playback->ObserverCount(), before + 1);

    EXPECT_EQ(
        PlaybackSignalCode(u"QYPC.Signal.Playback.Play..{8B571065-6334-4c1d-82AF-46F1C5588053}"),
        1);
    EXPECT_EQ(PlaybackSignalCode(u"QYPC.Signal.Complete..{CBE3E365-61C5-45d0-A224-240D357C5136}"),
              4);
    EXPECT_EQ(PlaybackSignalCode(u"qypc.signal.complete..{cbe3e365-61c5-45d0-a224-240d357c5136}"),
              0)
        << "names compare whole, with case";

    // The observer is a local, and the facade outlives this case; left registered, it would be a
    // dangling pointer for the next signal.
    playback->Unregister(&observer, &Observer::Handler);
    EXPECT_EQ(playback->ObserverCount(), before);
}

TEST_F(RingtoneTest, TheEventLoopHandsQueuedSignalsToObserversUntilToldToStop)
{
    ASSERT_TRUE(RegisterEngine());
    CNPlayback* playback = CNPlayback::GetInstance();
    ASSERT_NE(playback, nullptr);
    // The observer is called on the loop's thread.
    struct Observer
    {
        std::mutex lock;
        std::condition_variable seen;
        std::vector<int> codes;
        static void Handler(void* object, int code, void*, void*)
        {
            auto* self = static_cast<Observer*>(object);
            {
                // The loop's thread appends while the test's thread waits and reads, so every
                // access until the loop has ended is made under this lock. It is released before
                // the notify, so the woken thread need not wait for it.
                std::lock_guard guard(self->lock);
                self->codes.push_back(code);
            }
            self->seen.notify_one();
        }
    } observer;
    // Registered before the loop starts, because the first signal is already queued by then and
    // would otherwise be handed out with nobody listening.
    ASSERT_TRUE(playback->Register(&observer, &Observer::Handler));

    // The engine's queue, reached as any of its clients reaches it.
    platform::com::ComPtr<playback_engine::IEventQueue> queue;
    ASSERT_EQ(platform::com::CoCreateInstance(
                  playback_engine::CLSID_EventQueue, nullptr, CLSCTX_INPROC_SERVER,
                  playback_engine::IEventQueue::iid, queue.ReceiveVoid()),
              S_OK);
    // Each name with the code its observer should see. Names the facade does not know, here the
    // capitalised one and the one without an identifier, are not dropped but arrive as 0, so six
    // posts give 1, 2, 3, 4, 0, 0.
    const std::pair<std::u16string, int> signals[] = {
        {u"QYPC.Signal.Playback.Play..{8B571065-6334-4c1d-82AF-46F1C5588053}", 1},
        {u"QYPC.Signal.Playback.Pause..{563F8DB4-3873-4af1-9C2E-C26E358B65E4}", 2},
        {u"QYPC.Signal.Playback.Stop..{968ECE70-8982-4a08-97A3-959C32654F0A}", 3},
        {u"QYPC.Signal.Complete..{CBE3E365-61C5-45d0-A224-240D357C5136}", 4},
        {u"QYPC.SIGNAL.COMPLETE..{CBE3E365-61C5-45D0-A224-240D357C5136}", 0},
        {u"QYPC.Signal.Seek", 0},
    };
    const auto post = [&queue](const std::u16string& name)
    {
        const platform::com::Bstr text(name);
        EXPECT_EQ(queue->PostSignal(text.Get()), S_OK);
    };
    // The first is queued before the loop runs, the others once it started.
    post(signals[0].first);
    CComThreadRunnableAdapter<CNPlayback> runnable(playback, &CNPlayback::EventLoop,
                                                   COINIT_MULTITHREADED);
    // Starts at 1 so that the 0 checked at the end can only have come from Run. The worker writes
    // it, and it is read only after the join.
    DWORD exitCode = 1;
    std::thread worker([&runnable, &exitCode] { exitCode = runnable.Run(); });
    for (std::size_t i = 1; i < std::size(signals); ++i)
    {
        post(signals[i].first);
    }
    std::vector<int> expected;
    for (const auto& [name, code] : signals)
    {
        expected.push_back(code);
    }
    std::vector<int> codes;
    {
        std::unique_lock lock(observer.lock);
        // The 60 s are only an upper bound; the wait ends as soon as six codes are in. The
        // predicate also covers signals handled before the wait began. On a timeout the shorter
        // list is copied and the comparison below shows what is absent.
        observer.seen.wait_for(lock, std::chrono::seconds(60),
                               [&] { return observer.codes.size() >= expected.size(); });
        codes = observer.codes;
    }
    // The loop runs until it is told to stop, so the join would hang without this call first. The
    // observer is unregistered only after the join, when the loop can no longer call it.
    playback->RequestStop();
    worker.join();
    EXPECT_EQ(codes, expected) << "every signal once, in order, with its code";
    EXPECT_EQ(exitCode, 0u);
    playback->Unregister(&observer, &Observer::Handler);
}

// In a process of its own, with the recording logging library: registers
// the stand-in engine (when asked) with its refusing classes, asks for the
// facade and, when none is made, asks again once the engine creates. Tells
// each outcome and the creation failures logged after it, as
// "<made|none><line>...<then made|none><line>...".
std::string MakeFacadeAndReport(const stdfs::path& root, bool bRegister,
                                const std::vector<std::string>& refused)
{
    if (bRegister && !RegisterEngine())
    {
        return "<no engine to register>";
    }
    {
        // The inner scope closes the stream, so the list of refused classes is complete on disk
        // before the facade is first asked for.
        std::ofstream refusals(root / "playback-engine.txt");
        for (const std::string& name : refused)
        {
            refusals << name << "\n";
        }
    }
    using PFN_Lines = const std::vector<std::u16string>* (*)();
    const std::vector<std::u16string>* logged = nullptr;
    std::size_t taken = 0;
    const auto report = [&](bool made, const char* outcome)
    {
        // The library's record is looked up once, at the first report, and then reused. If the
        // library or its export cannot be found, the pointer stays null and only the outcome is
        // reported, which fails the rows that expect logged lines.
        if (logged == nullptr)
        {
            const auto lines = platform::module::GetProc<PFN_Lines>(
                platform::module::LoadLibrary(u"Ledgerline.so"), "RecordingLedgerline_Lines");
            logged = lines != nullptr ? lines() : nullptr;
        }
        std::string text = std::string("<") + outcome + (made ? "made>" : "none>");
        // The counter lives outside the lambda, so the second report starts where the first ended
        // and no line is told twice. Lines that do not mention CoCreateInstance are counted as
        // taken but left out of the text.
        for (; logged != nullptr && taken < logged->size(); ++taken)
        {
            const std::string line = U8((*logged)[taken]);
            if (line.find("CoCreateInstance") != std::string::npos)
            {
                text += "<" + line + ">";
            }
        }
        return text;
    };
    const bool made = CNPlayback::GetInstance() != nullptr;
    std::string text = report(made, "");
    if (!made)
    {
        // Without the list the engine refuses nothing, so the same call should now succeed. With
        // no engine registered the removal changes nothing and the second call fails like the
        // first.
        stdfs::remove(root / "playback-engine.txt");
        text += report(CNPlayback::GetInstance() != nullptr, "then ");
    }
    return text;
}

// Which of the engine's classes refuse their creation, whether that leaves a
// facade, and the failures logged with the engine's answers. Each case runs
// in a process of its own, since a facade once made stays.
TEST(PlaybackFacade, OnlyTheTargetFactoryDecidesAndEachFailedCreationIsLogged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    corvana::testing::ScopedRoot root(true);
    // Copied before any child process asks for the facade, under the plain name that
    // MakeFacadeAndReport also loads, so that both reach the recording library.
    stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "recording_ledgerline" /
                         "Ledgerline.so",
                     root.ProgramFolder() / "Ledgerline.so");
    // Compared letter for letter. The first text has a closing bracket and a comma before "(hr"
    // and the other three have not; evening them out here would break the match.
    const std::string playback =
        "m_pMediaPlayback.CoCreateInstance(__uuidof(QYPCMediaPlayback)),(hr =80004005)";
    const std::string queue =
        "m_pMediaPlayback.CoCreateInstance(__uuidof(QYCFEventQueue) (hr =80004005)";
    const std::string source =
        "m_pMediaPlayback.CoCreateInstance(__uuidof(QYPCMediaSourceFactory) (hr =80004005)";
    const std::string target =
        "m_pMediaPlayback.CoCreateInstance(__uuidof(QYPCMediaTargetFactory) (hr =80004005)";
    // Swaps the result code E_FAIL, the answer of a class that refuses, for REGDB_E_CLASSNOTREG,
    // the answer when no class is registered. Each line passed must contain the first code, since
    // replace throws when find comes back with npos.
    const auto unregistered = [](std::string line)
    { return line.replace(line.find("80004005"), 8, "80040154"); };
    const std::vector<std::string> nothing = {unregistered(playback), unregistered(queue),
                                              unregistered(source), unregistered(target)};
    // A facade is expected in every registered row whose refusals leave out the target factory,
    // whatever else is refused. The logged lines stand in the order playback, queue, source,
    // target, which is the order the creations are expected in.
    const struct
    {
        const char* name;
        bool bRegistered;
        std::vector<std::string> refused;
        bool bMade;
        std::vector<std::string> logged;
    } cases[] = {
        {"a whole engine", true, {}, true, {}},
        {"no playback object", true, {"playback"}, true, {playback}},
        {"no event queue", true, {"queue"}, true, {queue}},
        {"no source factory", true, {"source"}, true, {source}},
        {"only the target factory",
         true,
         {"playback", "queue", "source"},
         true,
         {playback, queue, source}},
        {"no target factory", true, {"target"}, false, {target}},
        {"nothing",
         true,
         {"playback", "queue", "source", "target"},
         false,
         {playback, queue, source, target}},
        {"no engine registered", false, {}, false, nothing},
    };
    // The recorded lines carry their level in front, so each expected text gets "Debug|" and the
    // same angle brackets that the report puts round a line.
    const auto lines = [](const std::vector<std::string>& logged)
    {
        std::string text;
        for (const std::string& line : logged)
        {
            text += "<Debug|" + line + ">";
        }
        return text;
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        // A failed creation is tried again by the next call: it makes the
        // facade once the engine creates, else logs the same failures.
        std::string expected = (row.bMade ? "<made>" : "<none>") + lines(row.logged);
        if (!row.bMade)
        {
            expected += row.bRegistered ? "<then made>" : "<then none>" + lines(nothing);
        }
        // The parent sees only the child's exit code and its stderr, so the report travels there.
        // HasSubstr lets other output come first, while the newline at the end makes the match
        // reach the end of the report: one more logged failure would break it.
        EXPECT_EXIT(
            {
                const std::string text =
                    MakeFacadeAndReport(root.Root(), row.bRegistered, row.refused);
                std::fprintf(stderr, "%s\n", text.c_str());
                EndProcess(root.Root(), 0);
            },
            ::testing::ExitedWithCode(0), ::testing::HasSubstr(expected + "\n"));
    }
}

TEST_F(RingtoneTest, SongsAreGroupedByArtistThenAlbumAndSavingBlanksNoTag)
{
    MakeLibrary(kSongs);
    SetLibraryGenres(u"Pop");
    CCompositeWrapperBusiness model;
    LoadAndCompose(&model);
    ASSERT_EQ(model.Songs().size(), kSongs.size());

    // Ávila's two songs are tagged "Hits" and "hits". Both spellings get a node of their own, yet
    // each node lists both songs, because songs are matched to albums without regard to case.
    // Björk's "Hits" holds only "Trés", since albums are kept per artist.
    struct Album
    {
        std::u16string name;
        std::vector<std::u16string> titles;
    };
    struct Artist
    {
        std::u16string name;
        std::vector<std::u16string> titles;
        std::vector<Album> albums;
    };
    // Code-unit order: the empty name first, "Björk" before "Ávila". The
    // metadata service titles an untagged file by its name.
    const std::vector<Artist> expected = {
        {u"", {u"Nobody's", u"bare.mp3"}, {{u"", {u"bare.mp3"}}, {u"Strays", {u"Nobody's"}}}},
        {u"Björk", {u"Trés", u"Ñandú"}, {{u"Hits", {u"Trés"}}, {u"Post", {u"Ñandú"}}}},
        {u"Ávila", {u"Dos", u"Uno"}, {{u"Hits", {u"Dos", u"Uno"}}, {u"hits", {u"Dos", u"Uno"}}}},
    };
    const std::vector<ArtistNode>& nodes = model.ArtistNodes();
    // Asserted, not just expected, because the loop indexes both lists by the expected size; a
    // shorter result would be read past its end. The album count below is asserted for the same
    // reason.
    ASSERT_EQ(nodes.size(), expected.size());
    for (std::size_t a = 0; a < expected.size(); ++a)
    {
        SCOPED_TRACE(U8(expected[a].name));
        EXPECT_EQ(Name(nodes[a].artist), expected[a].name);
        EXPECT_EQ(Titles(nodes[a].artist), expected[a].titles);
        ASSERT_EQ(nodes[a].albums.size(), expected[a].albums.size());
        for (std::size_t b = 0; b < expected[a].albums.size(); ++b)
        {
            EXPECT_EQ(Name(nodes[a].albums[b]), expected[a].albums[b].name);
            EXPECT_EQ(Titles(nodes[a].albums[b]), expected[a].albums[b].titles);
        }
    }
    // The tags are read back only after this call, so it must stay ahead of ReadLibraryTags.
    model.Uninit();

    // The completed tags reached the library; the genre the loader never
    // reads stays the library's own.
    LibraryTags written = ReadLibraryTags();
    // Would also fail if two songs shared a file name, since the map is keyed by it.
    ASSERT_EQ(written.size(), kSongs.size());
    for (const Song& song : kSongs)
    {
        const std::string name =
            stdfs::path(reinterpret_cast<const char8_t*>(song.file.c_str())).filename().string();
        SCOPED_TRACE(name);
        const std::u16string title = song.title.empty() ? U16(name) : U16(song.title);
        // For "bare.mp3" this expects its own name as title, an empty album and artist, and "Pop".
        // The files say Rock, so a genre taken from them would show here.
        EXPECT_EQ(written[name],
                  (std::vector<std::u16string>{title, U16(song.album), U16(song.artist), u"Pop"}));
    }

    // The metadata service titles a song whose file went by its name and
    // gives it no other tag: the library keeps the ones it had.
    const Song& broken = kSongs[0];
    // Only the file goes; the library still lists the song, so the second load meets an entry with
    // nothing behind it.
    stdfs::remove(SongPath(broken));
    CCompositeWrapperBusiness again;
    LoadAndCompose(&again);
    again.Uninit();
    // Of all the texts only this title changes, from "Uno" to the file name. The comparison takes
    // in the whole map, so a lost album, artist or genre on this or another song would fail it.
    written["uno.mp3"][0] = u"uno.mp3";
    EXPECT_EQ(ReadLibraryTags(), written);

    // The song files themselves keep every tag they had.
    for (const Song& song : kSongs)
    {
        if (&song == &broken)
        {
            continue;
        }
        SCOPED_TRACE(song.file);
        const auto tags = corvana::testing::Probe(SongPath(song));
        const auto tag = [&](const char* key)
        {
            // An absent tag reads as empty, so a file without any tags and one with a blank artist
            // both compare equal to the empty strings in the song table.
            const auto found = tags.find(key);
            return found == tags.end() ? std::string() : found->second;
        };
        EXPECT_EQ(tag("tag:title"), song.title);
        EXPECT_EQ(tag("tag:artist"), song.artist);
        EXPECT_EQ(tag("tag:album"), song.album);
        EXPECT_EQ(tag("tag:genre"), song.title.empty() ? "" : "Rock");
    }
}

TEST_F(RingtoneTest, TheTreeShowsArtistsWithTheirAlbumsAndASelectionListsItsSongs)
{
    std::vector<Song> songs = kSongs;
    const std::string longTitle(300, 'x');
    // Lies directly in the music folder and joins Ávila's "Hits", so it should also turn up under
    // "hits". Its 300 characters are more than a list row is expected to show.
    songs.push_back({"long.mp3", longTitle, "Ávila", "Hits"});
    MakeLibrary(songs);
    ASSERT_TRUE(RegisterEngine());
    // This first call makes the facade if no earlier case did, so the count taken is the one
    // before the window adds its own observer.
    const std::size_t observers = CNPlayback::GetInstance()->ObserverCount();
    std::size_t observersOpen = 0;
    TreeDump tree;
    std::map<std::u16string, std::vector<std::u16string>> listed;
    int columns = 0;
    int width = 0;
    std::u16string emptyLabel;
    const INT_PTR result = OpenWindow(
        [&](CRingtoneEditWnd& window)
        {
            observersOpen = CNPlayback::GetInstance()->ObserverCount();
            WCHAR text[260] = {};
            EXPECT_TRUE(m_resources.LoadString(581, text, 260));
            emptyLabel = text;
            HWND treeWnd = Hosted(window.ArtistTree());
            HWND listWnd = Hosted(window.SongList());
            tree = DumpTree(treeWnd);
            // Every item selected in turn, twice: the list always shows the last one's songs.
            for (int pass = 0; pass < 2; ++pass)
            {
                for (std::size_t i = 0; i < tree.items.size(); ++i)
                {
                    SendMessageW(treeWnd, TVM_SELECTITEM, TVGN_CARET,
                                 reinterpret_cast<LPARAM>(tree.items[i]));
                    std::vector<std::u16string> rows = ListRows(listWnd);
                    std::sort(rows.begin(), rows.end());
                    // Keyed by label, and "  Hits" occurs under two artists, so that entry keeps
                    // only the later one's songs; the checks below leave it out. The second pass
                    // overwrites the first, so what is compared is the state after the
                    // reselection.
                    listed[tree.lines[i]] = rows;
                }
            }
            width = static_cast<int>(SendMessageW(listWnd, LVM_GETCOLUMNWIDTH, 0, 0));
            // A column that does not exist reports a width of 0, so 1 means that the second is
            // absent and 2 stands for more than one.
            columns =
                static_cast<int>(SendMessageW(listWnd, LVM_GETCOLUMNWIDTH, 1, 0)) == 0 ? 1 : 2;
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(observersOpen, observers + 1) << "the play business registers while open";
    EXPECT_EQ(CNPlayback::GetInstance()->ObserverCount(), observers);
    ASSERT_FALSE(emptyLabel.empty());
    // 259 characters and a terminator fill a 260-unit buffer. ListRows reads into 300 units, so
    // the cut cannot come from the test's own reading.
    const std::u16string cut = U16(longTitle.substr(0, 259));
    EXPECT_EQ(tree.lines,
              (std::vector<std::u16string>{emptyLabel, u"  " + emptyLabel, u"  Strays", u"Björk",
                                           u"  Hits", u"  Post", u"Ávila", u"  Hits", u"  hits"}));
    using Rows = std::vector<std::u16string>;
    EXPECT_EQ(listed[emptyLabel], (Rows{u"Nobody's", u"bare.mp3"}));
    EXPECT_EQ(listed[u"  Strays"], (Rows{u"Nobody's"}));
    EXPECT_EQ(listed[u"Björk"], (Rows{u"Trés", u"Ñandú"}));
    EXPECT_EQ(listed[u"  Post"], (Rows{u"Ñandú"}));
    EXPECT_EQ(listed[u"Ávila"], (Rows{u"Dos", u"Uno", cut}));
    EXPECT_EQ(listed[u"  hits"], (Rows{u"Dos", u"Uno", cut})) << "albums group without case";
    EXPECT_EQ(width, 300);
    EXPECT_EQ(columns, 1);
}

// Framed by a window manager or not, the window has its caption (text 582)
// above the tables and a Close button below them that ends it.
TEST_F(RingtoneTest, TheWindowHasItsCaptionAndItsCloseButton)
{
    MakeLibrary(kSongs);
    ASSERT_TRUE(RegisterEngine());
    feature_windows_test::RecordingHost host;
    feature_windows_test::RecordingMainWnd main;
    ASSERT_TRUE(main.Open());
    std::u16string caption, close;
    RECT captionBox{}, treeBox{}, closeBox{}, client{};
    bool stillOpen = false;
    const INT_PTR result = main.Command<CRingtoneEditWnd>(
        enumWndType_RingtoneEdit,
        [&](CRingtoneEditWnd& window)
        {
            // The delay gives the window time to make its controls before they are read and
            // clicked. The action runs inside Command's message loop, so the locals it fills are
            // still alive.
            AfterMs(50,
                    [&]
                    {
                        ASSERT_TRUE(window.Caption() && window.CloseButton());
                        caption = GetWindowTextString(window.Caption()->GetSafeHwnd());
                        close = GetWindowTextString(window.CloseButton()->GetSafeHwnd());
                        GetClientRect(window.GetSafeHwnd(), &client);
                        for (auto [control, box] : {std::pair{window.Caption(), &captionBox},
                                                    std::pair{window.ArtistTree(), &treeBox},
                                                    std::pair{window.CloseButton(), &closeBox}})
                        {
                            GetWindowRect(control->GetSafeHwnd(), box);
                            // GetWindowRect answers in screen coordinates. Treating the rectangle
                            // as two points maps both corners into the window's client area, where
                            // they can be compared with each other and with the client size.
                            MapWindowPoints(nullptr, window.GetSafeHwnd(),
                                            reinterpret_cast<POINT*>(box), 2);
                        }
                        // Only when the button does not end it.
                        AfterMs(20000,
                                [&]
                                {
                                    stillOpen = true;
                                    PostMessageW(window.GetSafeHwnd(), WM_CLOSE, 0, 0);
                                });
                        SendMessageW(window.CloseButton()->GetSafeHwnd(), BM_CLICK, 0, 0);
                    });
        },
        nullptr, &main, &m_resources);
    AfterMs(0, nullptr); // the pending safety forgotten with the window
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(stillOpen) << "Close ends the window";
    WCHAR text[260] = {};
    ASSERT_TRUE(m_resources.LoadString(582, text, 260));
    EXPECT_EQ(caption, text);
    ASSERT_TRUE(m_resources.LoadString(487, text, 260));
    EXPECT_EQ(close, text);
    // Checks only the order from top to bottom and that the button stays within the client area,
    // not exact positions, so it holds with a window manager's frame or without.
    EXPECT_LE(captionBox.bottom, treeBox.top);
    EXPECT_LE(treeBox.bottom, closeBox.top);
    EXPECT_LE(closeBox.right, client.right);
    EXPECT_LE(closeBox.bottom, client.bottom);
}

// On a display of its own (below): the window over the real library, its
// outer size, whether every tree label fits the tree, and a screenshot.
TEST_F(RingtoneTest, OnADisplayShowsTheTablesSizeAndLabelsThatFit)
{
    // The variable is set by the display case when it starts this program again, so an ordinary
    // run skips here. What is printed below is read by that parent, so the wording must stay in
    // step with its checks.
    const char* shot = std::getenv("TSY_RINGTONE_SHOT");
    if (shot == nullptr)
    {
        GTEST_SKIP() << "run on a display by the case below";
    }
    MakeLibrary(kSongs);
    OpenWindow(
        [&](CRingtoneEditWnd& window)
        {
            RECT outer{};
            GetWindowRect(window.GetSafeHwnd(), &outer);
            std::printf("size %ld %ld\n", static_cast<long>(outer.right - outer.left),
                        static_cast<long>(outer.bottom - outer.top));
            HWND tree = Hosted(window.ArtistTree());
            RECT client{};
            GetClientRect(tree, &client);
            const TreeDump dump = DumpTree(tree);
            for (std::size_t i = 0; i < dump.items.size(); ++i)
            {
                // TVM_GETITEMRECT takes the item handle in the first bytes of the rectangle it is
                // about to fill, so the handle is written there anew for each item. The TRUE asks
                // for the box of the label text instead of the whole row.
                RECT label{};
                *reinterpret_cast<HTREEITEM*>(&label) = dump.items[i];
                SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
                // Child labels carry two spaces from DumpTree after the one in the format, so the
                // album "Post" prints with three spaces, as the parent looks for it.
                std::printf("%s %s\n", label.right <= client.right ? "fits" : "overflow",
                            U8(dump.lines[i]).c_str());
            }
            // Item 3 is "Björk": the artist without a name comes first with its two albums as
            // items 1 and 2. Selecting it fills the song list for the picture.
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(dump.items[3]));
            PumpMessages();
            // stdout is a pipe here and so fully buffered; flushing gets the sizes and labels out
            // before the screenshot program is started.
            std::fflush(stdout);
            const std::string output = corvana::testing::Run({"import", "-window", "root", shot});
            std::printf("shot %s\n",
                        output.find("<failed>") == std::string::npos ? "made" : "failed");
            std::fflush(stdout);
        });
}

TEST(RingtoneWindowOnADisplay, ShowsTheTablesSizeAndLabelsThatFit)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const stdfs::path runtime = root.Root() / "runtime";
    stdfs::create_directories(runtime);
    // A runtime folder is meant to be open to its owner alone, and programs may warn about or
    // refuse one with wider permissions.
    stdfs::permissions(runtime, stdfs::perms::owner_all);
    const std::string shot = std::string(TSY_TEST_OUTPUT) + "/ringtone-window.png";
    // The picture is written outside the temporary root and survives the case, so an old one has
    // to go first for the final exists check to say anything about this run.
    stdfs::remove(shot);
    // Starts this very program again, found through /proc/self/exe, limited to the one case above.
    // The child gets its own runtime folder and a bus address inside the temporary root, which
    // keeps it off the session bus of whoever runs the tests.
    const std::string output = corvana::testing::Run(
        xvfb.Command({"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0",
                      "XDG_RUNTIME_DIR=" + runtime.string(), "TSY_RINGTONE_SHOT=" + shot,
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root.Root() / "no-bus").string()},
                     {stdfs::read_symlink("/proc/self/exe").string(),
                      "--gtest_filter=RingtoneTest.OnADisplayShowsTheTablesSizeAndLabelsThatFit"}));
    EXPECT_NE(output.find("size 600 300"), std::string::npos) << output;
    EXPECT_NE(output.find("fits   Post"), std::string::npos) << output;
    // No "overflow" would also be true of a child that printed nothing, so this check counts only
    // together with the size and "Post" lines above it.
    EXPECT_EQ(output.find("overflow"), std::string::npos) << output;
    EXPECT_NE(output.find("shot made"), std::string::npos) << output;
    EXPECT_TRUE(stdfs::exists(shot));
}
} // namespace
