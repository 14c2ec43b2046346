// The engine's exports at their edges: refused blocks and handles, the
// property ids, and the sync modes an album may have.

#include "lib/albumsync/tests/tidewell_fixture.h"

#include <cstring>
#include <stdexcept>

namespace tidewell_test
{
namespace
{
// Stands in wherever a test needs a valid handler but no events: with a null, stale or foreign
// handle it rules out a missing handler as the reason for the refusal, and with a live handle it
// shows that the session still accepts one.
void IgnoreEvent(std::uintptr_t, std::int32_t, std::intptr_t, std::intptr_t, std::intptr_t) {}

// Throws back into the engine from the middle of its own call, since the engine runs the handler
// while it reports an event. The parameters go unused because the first event is enough.
void ThrowingEvent(std::uintptr_t, std::int32_t, std::intptr_t, std::intptr_t, std::intptr_t)
{
    throw std::runtime_error("the caller's handler failed");
}

TEST_F(TidewellTest, CreateRefusesAnIncompleteBlock)
{
    // Each entry spoils one field of a block that is otherwise complete, so a refusal can be laid
    // to that field alone.
    const std::function<void(AlbumSyncInfo&)> breaks[] = {
        [](AlbumSyncInfo& info) { info.wszProfileID[0] = 0; },
        [](AlbumSyncInfo& info) { info.hDevice = nullptr; },
        [](AlbumSyncInfo& info) { info.hDeviceModule = nullptr; },
        [](AlbumSyncInfo& info) { info.hTransferModule = nullptr; },
        [this](AlbumSyncInfo& info) { info.hTransferModule = m_hShelver; }, // no transfer exports
        [](AlbumSyncInfo& info) { info.wszDatabasePath[0] = 0; },
    };
    for (const auto& spoil : breaks)
    {
        // The block is built anew for each entry; if it were shared, the damage of an earlier
        // entry would stay in it and hide whether the next one is refused for its own sake.
        AlbumSyncInfo info = Info();
        spoil(info);
        EXPECT_EQ(api.NTidewell_Create(&info), nullptr);
    }
    EXPECT_EQ(api.NTidewell_Create(nullptr), nullptr);
}

TEST_F(TidewellTest, NullHandlesAndRefusedArguments)
{
    std::int32_t value = 0;
    std::int32_t out = 0;
    // SetCallback answers DAERR_TIDEWELL_NOFUNCTION both for a null handle and, further down, for
    // a null handler on a live one; the other exports checked here answer DAERR_TIDEWELL_FAILED.
    EXPECT_EQ(api.NTidewell_SetCallback(nullptr, &IgnoreEvent, 0), DAERR_TIDEWELL_NOFUNCTION);
    EXPECT_EQ(api.NTidewell_SetProperty(nullptr, 3, nullptr), DAERR_TIDEWELL_FAILED);
    EXPECT_EQ(api.NTidewell_GetProperty(nullptr, 7, &value, &out), DAERR_TIDEWELL_FAILED);
    EXPECT_EQ(api.NTidewell_Prepare(nullptr), DAERR_TIDEWELL_FAILED);
    EXPECT_EQ(api.NTidewell_Start(nullptr), DAERR_TIDEWELL_FAILED);
    EXPECT_EQ(api.NTidewell_Cancel(nullptr), DAERR_TIDEWELL_FAILED);
    api.NTidewell_Destroy(nullptr);

    // From here the handle is live, so the two refusals that follow come from the arguments: a
    // null handler, and a null place for the answer.
    AlbumSyncInfo info = Info();
    HTidewell handle = api.NTidewell_Create(&info);
    ASSERT_TRUE(handle);
    m_handles.push_back(handle);
    EXPECT_EQ(api.NTidewell_SetCallback(handle, nullptr, 0), DAERR_TIDEWELL_NOFUNCTION);
    EXPECT_EQ(api.NTidewell_GetProperty(handle, 7, &value, nullptr), DAERR_TIDEWELL_FAILED);
}

// A handle that was destroyed, or that no Create gave out, names no
// session: every export refuses it, and a second Destroy frees nothing.
TEST_F(TidewellTest, StaleAndForeignHandlesAreRefused)
{
    AlbumSyncInfo info = Info();
    HTidewell stale = api.NTidewell_Create(&info);
    ASSERT_TRUE(stale);
    // Destroyed by hand and kept out of m_handles, which takes only the live handle below.
    api.NTidewell_Destroy(stale);
    HTidewell live = api.NTidewell_Create(&info);
    ASSERT_TRUE(live);
    m_handles.push_back(live);
    // The second session is made after the first is gone, when a plain memory address could come
    // round again. Were the value reused, the calls below meant for the stale handle would reach
    // the live session.
    EXPECT_NE(live, stale) << "a handle is never given out twice";
    AlbumSyncInfo foreign = Info();
    // The foreign handle is the address of a local block: not null and readable, yet never
    // returned by Create, so a mere null check in the engine would let it through.
    for (HTidewell handle : {stale, static_cast<HTidewell>(&foreign)})
    {
        std::int32_t value = 1;
        AlbumSyncReport report{};
        EXPECT_EQ(api.NTidewell_SetCallback(handle, &IgnoreEvent, 0), DAERR_TIDEWELL_NOFUNCTION);
        EXPECT_EQ(api.NTidewell_SetProperty(handle, enumTidewellProperty_SetImportMode, nullptr),
                  DAERR_TIDEWELL_FAILED);
        EXPECT_EQ(api.NTidewell_GetProperty(handle, enumTidewellQuery_Report, &value, &report),
                  DAERR_TIDEWELL_FAILED);
        EXPECT_EQ(api.NTidewell_Prepare(handle), DAERR_TIDEWELL_FAILED);
        EXPECT_EQ(api.NTidewell_Start(handle), DAERR_TIDEWELL_FAILED);
        EXPECT_EQ(api.NTidewell_Cancel(handle), DAERR_TIDEWELL_FAILED);
        api.NTidewell_Destroy(handle);
    }
    // The live session still takes a handler, so the refused calls, both Destroys among them, did
    // not end it.
    EXPECT_EQ(api.NTidewell_SetCallback(live, &IgnoreEvent, 0), 0);
}

// What goes wrong inside an export, here the caller's own event handler
// throwing, becomes the export's failure instead of leaving through its C
// interface; the session stays whole and is destroyed as usual.
TEST_F(TidewellTest, AnExceptionInsideAnExportBecomesItsFailure)
{
    AlbumSyncInfo info = Info();
    HTidewell handle = api.NTidewell_Create(&info);
    ASSERT_TRUE(handle);
    m_handles.push_back(handle);
    ASSERT_EQ(api.NTidewell_SetCallback(handle, &ThrowingEvent, 0), 0);
    // This session has no albums, for which Prepare would otherwise return DAERR_TIDEWELL_NOALBUM;
    // DAERR_TIDEWELL_FAILED shows that the exception decided the result.
    EXPECT_EQ(api.NTidewell_Prepare(handle), DAERR_TIDEWELL_FAILED);
    // Cancel returning 0 shows that the handle still names a usable session after the exception.
    EXPECT_EQ(api.NTidewell_Cancel(handle), 0);
}

// A property id and what SetProperty returns for it when given a zeroed buffer.
struct PropertyCase
{
    std::int32_t id;
    std::int32_t result;
};

TEST_F(TidewellTest, PropertyIds)
{
    AlbumSyncInfo info = Info();
    HTidewell handle = api.NTidewell_Create(&info);
    ASSERT_TRUE(handle);
    m_handles.push_back(handle);
    std::int32_t data[4] = {};
    // Ids 3 and 4 are left out because they take blocks of their own, an album request and a
    // category block. Not every id without a visible effect is refused: 40 returns 0 just as 5
    // does, while 0 to 2 are unsupported.
    for (const PropertyCase& c :
         {PropertyCase{0, DAERR_TIDEWELL_UNSUPPORTED}, PropertyCase{1, DAERR_TIDEWELL_UNSUPPORTED},
          PropertyCase{2, DAERR_TIDEWELL_UNSUPPORTED}, PropertyCase{5, 0}, PropertyCase{9, 0},
          PropertyCase{11, 0}, PropertyCase{12, 0}, PropertyCase{40, 0}})
    {
        EXPECT_EQ(api.NTidewell_SetProperty(handle, c.id, data), c.result) << c.id;
    }
    // The module is the right one here, so the media kind is what gets refused.
    for (std::int32_t kind : {4, 5, 8, -1})
    {
        AlbumSyncCategoryInfo categories{};
        categories.hPcModule = m_hShelver;
        categories.lMediaKind = kind;
        EXPECT_EQ(api.NTidewell_SetProperty(handle, 4, &categories), DAERR_TIDEWELL_UNSUPPORTED)
            << kind;
    }
    // The reverse case: kind 1 is accepted with m_hShelver in SetUpAndStartByMode, so the module
    // is at fault, and that has a result code of its own.
    AlbumSyncCategoryInfo wrongModule{};
    wrongModule.hPcModule = m_hFerrymix;
    wrongModule.lMediaKind = 1;
    EXPECT_EQ(api.NTidewell_SetProperty(handle, 4, &wrongModule), DAERR_TIDEWELL_NOFUNCTION);

    // Queries: a report of a kind without one is left untouched.
    std::int32_t kind = 5;
    AlbumSyncReport report;
    // The pattern tells an untouched report from one filled with zeros: the query returns 0 either
    // way, but alCount[0] still reads 0x5a5a5a5a only if nothing was written there.
    std::memset(&report, 0x5a, sizeof report);
    EXPECT_EQ(api.NTidewell_GetProperty(handle, 7, &kind, &report), 0);
    EXPECT_EQ(report.alCount[0], 0x5a5a5a5a);
    // Starting from -1 makes the write visible: the unsupported query still sets the count to 0.
    std::int32_t count = -1;
    EXPECT_EQ(api.NTidewell_GetProperty(handle, 5, nullptr, &count), DAERR_TIDEWELL_UNSUPPORTED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(api.NTidewell_GetProperty(handle, 6, &kind, &count), DAERR_TIDEWELL_NOTFOUND);
    EXPECT_EQ(api.NTidewell_GetProperty(handle, 8, nullptr, &count), 0);
    EXPECT_EQ(count, 0);
    std::int32_t index = 0;
    AlbumSyncFailedFile failed{};
    // Nothing was synced in this session, so there are no failed files and even index 0 is past
    // the end.
    EXPECT_EQ(api.NTidewell_GetProperty(handle, 9, &index, &failed), DAERR_TIDEWELL_FAILED);
    EXPECT_EQ(api.NTidewell_GetProperty(handle, 3, &index, &failed), DAERR_TIDEWELL_UNSUPPORTED);
}

TEST_F(TidewellTest, PrepareWithoutAlbumsCompletesAtOnce)
{
    AlbumSyncInfo info = Info();
    HTidewell handle = api.NTidewell_Create(&info);
    ASSERT_TRUE(handle);
    m_handles.push_back(handle);
    CSyncRecorder& recorder = Recorder(handle);
    EXPECT_EQ(api.NTidewell_Prepare(handle), DAERR_TIDEWELL_NOALBUM);
    // The events are compared right after Prepare returns, with no wait, so both must have been
    // reported by then, progress first and completion once.
    EXPECT_EQ(recorder.EngineCodes(),
              (std::vector<std::int32_t>{DA_EVENT_TIDEWELL_PROGRESS, DA_EVENT_TIDEWELL_COMPLETED}));
}

// One row of the mode table. `setup` is the expected result of handing over the album request;
// `start` is looked at only when that is 0, so rows refused at set-up carry a 0 there that is
// never checked.
struct ModeCase
{
    std::int32_t mode;
    bool pcAlbumOnly; // else both albums exist
    std::int32_t setup;
    std::int32_t start; // when set up
};

class TidewellModes : public TidewellTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(TidewellModes, SetUpAndStartByMode)
{
    const ModeCase& c = GetParam();
    Make(m_music / "Blue" / "one.mp3", "one");
    if (!c.pcAlbumOnly)
    {
        Make(m_phone / "Blue" / "one.mp3", "one");
    }
    AlbumSyncInfo info = Info();
    HTidewell handle = api.NTidewell_Create(&info);
    ASSERT_TRUE(handle);
    m_handles.push_back(handle);
    CSyncRecorder& recorder = Recorder(handle);
    void* pc = OpenFolder(m_music);
    void* device = OpenFolder(m_phone);
    AlbumSyncCategoryInfo categories{};
    categories.hPcModule = categories.hDeviceModule = m_hShelver;
    categories.hPcSession = pc;
    categories.hCategorySessionOnDevice = device;
    categories.lMediaKind = 1;
    ASSERT_EQ(api.NTidewell_SetProperty(handle, 4, &categories), 0);
    // The album ids come from the same two sessions that the category block gave the engine. In a
    // pcAlbumOnly row the phone's folder has no "Blue" for the lookup to find.
    AlbumSyncAlbumRequest request =
        Request(c.mode, Albums(pc, {u"Blue"})[0], Albums(device, {u"Blue"})[0]);
    EXPECT_EQ(api.NTidewell_SetProperty(handle, 3, &request), c.setup);
    if (c.setup != 0)
    {
        return;
    }
    ASSERT_EQ(api.NTidewell_Prepare(handle), 0);
    // Prepare returning 0 does not mean the preparation is over; the start result is read only
    // once its completion has been reported.
    ASSERT_TRUE(recorder.WaitFor(DA_EVENT_TIDEWELL_PREPARECOMPLETED));
    EXPECT_EQ(recorder.StartResult(), c.start);
}

// Mode 8 shows why pcAlbumOnly matters: with the PC album alone it is refused at set-up, with both
// albums it sets up and starts with 0, whereas mode 9 does both with the PC album alone. Modes 4,
// 5, 10 and 12 pass set-up and fail only at the start.
INSTANTIATE_TEST_SUITE_P(Table, TidewellModes,
                         ::testing::Values(ModeCase{0, true, DAERR_TIDEWELL_FAILED, 0},
                                           ModeCase{1, false, DAERR_TIDEWELL_FAILED, 0},
                                           ModeCase{11, false, DAERR_TIDEWELL_FAILED, 0},
                                           ModeCase{17, false, DAERR_TIDEWELL_FAILED, 0},
                                           ModeCase{15, false, DAERR_TIDEWELL_FAILED, 0},
                                           // No library: its album is not taken for gone.
                                           ModeCase{16, false, DAERR_TIDEWELL_FAILED, 0},
                                           ModeCase{4, true, 0, DAERR_TIDEWELL_FAILED},
                                           ModeCase{5, false, 0, DAERR_TIDEWELL_FAILED},
                                           ModeCase{10, false, 0, DAERR_TIDEWELL_FAILED},
                                           ModeCase{12, true, 0, DAERR_TIDEWELL_FAILED},
                                           ModeCase{8, true, DAERR_TIDEWELL_FAILED, 0},
                                           ModeCase{8, false, 0, 0}, ModeCase{9, true, 0, 0}));
} // namespace
} // namespace tidewell_test
