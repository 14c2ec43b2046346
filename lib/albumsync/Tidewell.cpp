/*
 * Runs one album sync session, from its creation to its orderly end. Create checks the caller's
 * data and Init binds the device and transfer functions, opens the rows and creates the transfer
 * session. The caller then hands in its callback, categories and albums, and Prepare starts the
 * traverse on a thread of its own. Answers come in through the transfer callback, so totals, plan
 * and pending answers are used under m_lock, while m_traverseLock covers the thread's running
 * flag. Cancel and the destructor both wait for that thread, but only the destructor joins it.
 */
#include "lib/albumsync/Tidewell.h"

#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/time.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// In the destructor these limits only decide when a log line is written, since an unbounded join
// or wait follows; Cancel really does go on once kTraverseWait has passed.
constexpr auto kTraverseWait = std::chrono::milliseconds(6000);
constexpr auto kCallbackWait = std::chrono::milliseconds(30000);

// The profile's number, or -1 when the id is not a plain decimal number
// (it then never reaches a statement).
LONG ProfileNumber(const std::u16string& id)
{
    // At most nine digits, so the largest value, 999999999, fits a 32-bit LONG and the loop below
    // cannot overflow. "205" builds up as 2, 20, 205; "12a" and "-5" give -1.
    if (id.empty() || id.size() > 9 ||
        !std::all_of(id.begin(), id.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    {
        return -1;
    }
    LONG value = 0;
    for (char16_t c : id)
    {
        value = value * 10 + (c - u'0');
    }
    return value;
}
} // namespace

// ---- Creation and destruction ----

std::unique_ptr<CTidewell> CTidewell::Create(const AlbumSyncInfo* info)
{
    DA_WriteLog(0, u"-----NTidewell_Create called by UI!--------");
    if (info == nullptr || info->hDevice == nullptr || info->hDeviceModule == nullptr ||
        info->hTransferModule == nullptr || info->wszProfileID[0] == 0)
    {
        DA_WriteLog(0, u"-----NTidewell_Create Parameter is wrong!--------");
        return nullptr;
    }
    // An allocation that fails here or in Init ends at the export's guard.
    std::unique_ptr<CTidewell> session(new CTidewell);
    // A failed Init is cleaned up by the destructor, which therefore also runs on sessions whose
    // rows or transfer session were never opened.
    if (session->Init(*info) != 0)
    {
        return nullptr;
    }
    return session;
}

std::int32_t CTidewell::Init(const AlbumSyncInfo& info)
{
    if (!m_device.Bind(info.hDeviceModule) || !m_transfer.Bind(info.hTransferModule))
    {
        DA_WriteLog(0, u"Load Ferrymix func failed!");
        return DAERR_TIDEWELL_NOFUNCTION;
    }
    m_lDeviceKind = info.lDeviceKind;
    m_strProfileID = FieldText(info.wszProfileID, 31);
    m_lProfileNumber = ProfileNumber(m_strProfileID);
    m_strWorkDrive = FieldText(info.wszWorkDrive, MAX_PATH);
    m_hDevice = info.hDevice;
    std::copy(std::begin(info.alCallerValues), std::end(info.alCallerValues),
              m_alCallerValues.begin());
    const std::int32_t opened =
        m_rows.Open(FieldText(info.wszUser, 64), FieldText(info.wszPassword, 64),
                    FieldText(info.wszDatabasePath, MAX_PATH), m_strProfileID, m_lProfileNumber);
    if (opened != 0)
    {
        return opened;
    }
    // The callback gets `this` back as a plain integer, so the object has to stay alive until
    // DestroySession in the destructor.
    if (!m_plan.CreateSession(info.stTransferInfo, &CTidewell::TransferCallback,
                              reinterpret_cast<std::int64_t>(this)))
    {
        DA_WriteLog(0, u"Create Ferrymix component failed.");
        return DAERR_TIDEWELL_FAILED;
    }
    m_rows.CheckVersion();
    return 0;
}

// The order matters: the traverse thread ends first, then the transfer session, then the answers
// still running; only after that are the last answers flushed and the rows closed.
CTidewell::~CTidewell()
{
    // A session destroyed before Prepare keeps the album rows it wrote.
    EndAlbumBurst();
    m_bCancelled = true;
    if (m_traverse.joinable())
    {
        // A thread cannot join itself, and destroying a std::thread that is still joinable ends
        // the program, so a session destroyed on its own traverse thread lets go of it instead.
        if (m_traverse.get_id() == std::this_thread::get_id())
        {
            m_traverse.detach();
        }
        else
        {
            std::unique_lock lock(m_traverseLock);
            if (!m_traverseDone.wait_for(lock, kTraverseWait, [&] { return !m_bTraverseRunning; }))
            {
                DA_WriteLog(0, u"NTidewell_Destroy: the traverse thread is still running.");
            }
            // Released before the join, because the traverse thread takes this lock too and could
            // otherwise never finish.
            lock.unlock();
            m_traverse.join();
        }
    }
    // No answer can start once the transfer session is gone; then wait for
    // the ones still running.
    m_plan.DestroySession();
    if (!m_completion.WaitIdle(kCallbackWait))
    {
        DA_WriteLog(0, u"NTidewell_Destroy: waiting for transfer answers still running.");
        m_completion.WaitIdle();
    }
    {
        // No answer can add to m_answers any more, and m_rows is still open to take what is
        // flushed.
        std::lock_guard guard(m_lock);
        m_answers.Flush();
    }
    m_rows.Close();
}

// ---- Small helpers ----

void CTidewell::Raise(std::int32_t event, std::intptr_t value1, std::intptr_t value2,
                      std::intptr_t extra)
{
    // The callback runs on whichever thread raises the event; before SetCallback events are simply
    // dropped.
    if (m_pfnCallback != nullptr)
    {
        m_pfnCallback(m_ulUserData, event, value1, value2, extra);
    }
}

// Null for a kind outside the table, for 4 and 5, and for a kind whose category has not been set,
// so callers need only test the pointer.
const CategorySides* CTidewell::SidesOf(std::int32_t kind) const
{
    if (kind < 0 || kind >= static_cast<std::int32_t>(m_sides.size()) || kind == 4 || kind == 5 ||
        !m_sides[kind].bSet)
    {
        return nullptr;
    }
    return &m_sides[kind];
}

void* CTidewell::SessionOf(const AlbumRecord& album, int side) const
{
    const CategorySides* sides = SidesOf(album.stRequest.Type);
    if (sides == nullptr)
    {
        return nullptr;
    }
    // A side other than Pc or Device falls to the third session, which SetProperty leaves null for
    // kinds other than 1.
    return side == enumSide_Pc       ? sides->stInfo.hPcSession
           : side == enumSide_Device ? sides->stInfo.hCategorySessionOnDevice
                                     : sides->stInfo.h3rdSession;
}

UINT64 CTidewell::IdOf(const AlbumRecord& album, int side) const
{
    return side == enumSide_Pc       ? album.stRequest.IdInPc
           : side == enumSide_Device ? album.stRequest.IdInDevice
                                     : album.stRequest.IdIn3rd;
}

std::u16string CTidewell::Attribute(void* session, ItemID node, int attribute, BYTE category) const
{
    WCHAR text[MAX_PATH] = {};
    // The id is checked before its attribute is read. A failure at any of these steps gives an
    // empty string, which callers cannot tell from an empty attribute.
    if (session == nullptr || m_category.NShelver_GetItemAttribute == nullptr ||
        !m_category.NShelver_CheckValidID(session, node, category) ||
        m_category.NShelver_GetItemAttribute(session, node, attribute, text) != 0)
    {
        return {};
    }
    return FieldText(text, MAX_PATH);
}

std::u16string CTidewell::DisplayPath(const std::u16string& object) const
{
    WCHAR text[MAX_PATH] = {};
    // When the device does not answer, the object id itself serves as the path, so the caller
    // still has something to show or match.
    if (m_device.NDevice_GetFileProperty(m_hDevice, object.c_str(), 0, text) != 0)
    {
        return object;
    }
    return FieldText(text, MAX_PATH);
}

std::u16string CTidewell::StorageForm(const std::u16string& folder) const
{
    WCHAR text[MAX_PATH] = {};
    std::u16string form = folder;
    if (!folder.empty() &&
        m_device.NDevice_GetFileProperty(m_hDevice, folder.c_str(), 3, text) == 0)
    {
        form = FieldText(text, MAX_PATH);
    }
    // A bare drive such as "E:" becomes a single backslash, also when the device call failed and
    // `form` is still the folder as given; "E:\Pictures" stays as it is.
    return form.size() == 2 && form[1] == u':' ? std::u16string(u"\\") : form;
}

std::int32_t CTidewell::BindCategories(const AlbumSyncCategoryInfo& info)
{
    if (!m_category.Bind(info.hPcModule))
    {
        DA_WriteLog(0, u"Load function from category is failed.");
        return DAERR_TIDEWELL_NOFUNCTION;
    }
    return 0;
}

// ---- Exports ----

std::int32_t CTidewell::SetCallback(AlbumSyncCallback callback, std::uintptr_t userData)
{
    // A refused null leaves an earlier callback in place.
    if (callback == nullptr)
    {
        return DAERR_TIDEWELL_NOFUNCTION;
    }
    m_pfnCallback = callback;
    m_ulUserData = userData;
    return 0;
}

std::int32_t CTidewell::SetProperty(std::int32_t id, const void* data)
{
    // Consecutive album requests share one burst of row writes. Any other property ends it first,
    // so that writes such as those of ClearRecOfDeletedAlbum do not join its transaction.
    if (id != enumTidewellProperty_AddAlbumToSync)
    {
        EndAlbumBurst();
    }
    switch (id)
    {
    case 0:
    case 1:
    case 2:
        return DAERR_TIDEWELL_UNSUPPORTED;
    case enumTidewellProperty_AddAlbumToSync:
        return data ? AddAlbum(*static_cast<const AlbumSyncAlbumRequest*>(data))
                    : DAERR_TIDEWELL_FAILED;
    case enumTidewellProperty_SetCategoryInfo:
    {
        if (data == nullptr)
        {
            return DAERR_TIDEWELL_FAILED;
        }
        const auto& info = *static_cast<const AlbumSyncCategoryInfo*>(data);
        const std::int32_t kind = info.lMediaKind;
        if (kind < 0 || kind > 7 || kind == 4 || kind == 5)
        {
            return DAERR_TIDEWELL_UNSUPPORTED;
        }
        m_sides[kind].stInfo = info;
        // Only kind 1 has a third side; for the others whatever the caller left in these fields is
        // dropped, so SessionOf gives null for it.
        if (kind != 1)
        {
            m_sides[kind].stInfo.h3rdModule = nullptr;
            m_sides[kind].stInfo.h3rdSession = nullptr;
        }
        m_sides[kind].bSet = true;
        SetImportCategory(kind, info.idImportCategory);
        const std::int32_t bound = BindCategories(info);
        // Photos and videos: rows of albums whose folders went on both sides go.
        if (kind == 0 || kind == 2)
        {
            return bound == 0 ? ClearRecOfDeletedAlbum(kind) : 0;
        }
        return bound;
    }
    case enumTidewellProperty_SetLastImported:
        if (data != nullptr)
        {
            SetLastImported(*static_cast<const AlbumSyncLastImported*>(data));
        }
        return 0;
    case enumTidewellProperty_SetImportMode:
        m_bImportMode = true;
        return 0;
    default:
        return 0;
    }
}

std::int32_t CTidewell::GetProperty(std::int32_t id, std::int32_t* value, void* out)
{
    if (out == nullptr)
    {
        return DAERR_TIDEWELL_FAILED;
    }
    // Transfer answers change the plan and the totals on other threads. The lock covers a single
    // query, so a count read earlier may no longer fit when a file is asked for by index.
    std::lock_guard guard(m_lock);
    switch (id)
    {
    case enumTidewellQuery_UnusedCount:
        *static_cast<std::int32_t*>(out) = 0;
        return DAERR_TIDEWELL_UNSUPPORTED;
    case enumTidewellQuery_UnusedItem:
        return DAERR_TIDEWELL_NOTFOUND;
    case enumTidewellQuery_Report:
        if (value != nullptr)
        {
            // Another kind writes nothing.
            m_completion.CopyReport(*value, static_cast<AlbumSyncReport*>(out));
        }
        return 0;
    case enumTidewellQuery_FailedCount:
        *static_cast<std::int32_t*>(out) =
            static_cast<std::int32_t>(m_plan.Size() + m_completion.FailureCount());
        return 0;
    case enumTidewellQuery_FailedFile:
    {
        const std::int32_t index = value ? *value : -1;
        const auto items = static_cast<std::int32_t>(m_plan.Size());
        // Plan items come first, then the failures of the traverse. With 3 items and 2 failures
        // the count is 5: index 2 is the last item, index 3 is Failure(0), and 5 is refused, as is
        // a null `value`, which reads as -1.
        if (index < 0 || index >= items + static_cast<std::int32_t>(m_completion.FailureCount()))
        {
            return DAERR_TIDEWELL_FAILED;
        }
        auto* file = static_cast<AlbumSyncFailedFile*>(out);
        std::memset(file, 0, sizeof *file);
        if (index >= items)
        {
            *file = m_completion.Failure(static_cast<std::size_t>(index - items));
            return 0;
        }
        FillFailedFile(*m_plan.At(index), file);
        return 0;
    }
    default:
        return DAERR_TIDEWELL_UNSUPPORTED;
    }
}

std::int32_t CTidewell::Prepare()
{
    // The traverse thread writes rows of its own: the album rows are in.
    EndAlbumBurst();
    {
        std::lock_guard guard(m_lock);
        m_completion.Reset();
    }
    m_bCancelled = false;
    if (m_pfnCallback != nullptr)
    {
        AlbumSyncProgress progress{};
        progress.lOperation = enumAlbumSyncOperation_Library;
        // The progress record lives on this stack frame, so the callback has to copy what it wants
        // to keep.
        Raise(DA_EVENT_TIDEWELL_PROGRESS, 0, reinterpret_cast<std::intptr_t>(&progress));
    }
    // A session without albums both raises COMPLETED and returns an error, so a caller waiting for
    // the event is not left hanging.
    if (m_albums.empty())
    {
        DA_WriteLog(0, u"didn't set sync album");
        Raise(DA_EVENT_TIDEWELL_COMPLETED);
        return DAERR_TIDEWELL_NOALBUM;
    }
    // The thread stays joinable after its work is done, until the destructor joins it, so this
    // also refuses a second sync after a finished one.
    if (m_traverse.joinable())
    {
        return DAERR_TIDEWELL_FAILED; // one sync per session
    }
    // The thread waits for this lock, so it sees itself recorded; a thread
    // that cannot start leaves nothing marked running.
    std::lock_guard guard(m_traverseLock);
    m_traverse = std::thread([this] { TraverseThread(); });
    m_bTraverseRunning = true;
    m_traverseId = m_traverse.get_id();
    return 0;
}

std::int32_t CTidewell::Cancel()
{
    m_bCancelled = true;
    bool finishedBefore = false;
    // Called on the traverse thread itself, for instance from a callback, the wait would be for
    // its own end and just run out.
    if (std::this_thread::get_id() != m_traverseId)
    {
        std::unique_lock lock(m_traverseLock);
        // Read before the wait, so it is true only when the traverse had already ended by itself;
        // joinable() rules out a session that never started one.
        finishedBefore = !m_bTraverseRunning && m_traverse.joinable();
        m_traverseDone.wait_for(lock, kTraverseWait, [&] { return !m_bTraverseRunning; });
    }
    {
        // The rows of the files answered go first: a playlist file never
        // names a copy whose row a later end of the program could lose.
        std::lock_guard guard(m_lock);
        m_answers.Flush();
    }
    for (auto& album : m_albums)
    {
        void* device = SessionOf(*album, enumSide_Device);
        if (device != nullptr &&
            m_category.NShelver_CheckValidID(device, album->stRequest.IdInDevice, 1))
        {
            SaveDevicePlaylist(device, album->stRequest.IdInDevice);
        }
    }
    // Only in this case does Cancel clear the plan and raise the event itself. The inner block
    // gives up m_lock first, so the caller's handler does not run under it.
    if (finishedBefore)
    {
        {
            std::lock_guard guard(m_lock);
            m_plan.RemoveGroup();
        }
        Raise(DA_EVENT_TIDEWELL_CANCELCOMPLETED);
    }
    return 0;
}
