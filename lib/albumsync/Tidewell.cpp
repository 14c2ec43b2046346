#include "lib/albumsync/Tidewell.h"

#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/time.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using platform::com::Bstr;

namespace
{
constexpr DWORD kClassContext = 0x17;
constexpr auto kTraverseWait = std::chrono::milliseconds(6000);
constexpr auto kCallbackWait = std::chrono::milliseconds(30000);

std::u16string Field(const WCHAR* text, std::size_t size)
{
    return std::u16string(text, std::find(text, text + size, u'\0'));
}

// The profile's number, or -1 when the id is not a plain decimal number
// (it then never reaches a statement).
LONG ProfileNumber(const std::u16string& id)
{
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

// ---- Record index ----

FileRecord* CRecordIndex::Find(std::u16string_view key) const
{
    auto found = m_byKey.find(platform::base::FoldCase(key));
    return found == m_byKey.end() ? nullptr : found->second;
}

bool CRecordIndex::Insert(FileRecord* record)
{
    auto [place, inserted] = m_byKey.emplace(platform::base::FoldCase(m_key(*record)), record);
    if (inserted)
    {
        m_entries.emplace_back(&place->first, record);
        m_bSorted = false;
    }
    return inserted;
}

void CRecordIndex::Assign(const std::vector<FileRecord*>& records)
{
    Clear();
    m_byKey.reserve(records.size());
    m_entries.reserve(records.size());
    for (FileRecord* record : records)
    {
        Insert(record);
    }
}

const std::vector<FileRecord*>& CRecordIndex::Records() const
{
    if (!m_bSorted)
    {
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const auto& a, const auto& b) { return *a.first < *b.first; });
        m_records.clear();
        m_records.reserve(m_entries.size());
        for (const auto& entry : m_entries)
        {
            m_records.push_back(entry.second);
        }
        m_bSorted = true;
    }
    return m_records;
}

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
    m_strProfileID = Field(info.wszProfileID, 31);
    m_lProfileNumber = ProfileNumber(m_strProfileID);
    m_strWorkDrive = Field(info.wszWorkDrive, MAX_PATH);
    m_hDevice = info.hDevice;
    std::copy(std::begin(info.alCallerValues), std::end(info.alCallerValues),
              m_alCallerValues.begin());

    if (platform::com::CoCreateInstance(CLSID_MMManagement, nullptr, kClassContext,
                                        IMMManagement::iid, m_pManagement.ReceiveVoid()) != S_OK)
    {
        return DAERR_TIDEWELL_DBFAILED;
    }
    Bstr user(Field(info.wszUser, 64));
    Bstr password(Field(info.wszPassword, 64));
    Bstr path(Field(info.wszDatabasePath, MAX_PATH));
    if (m_pManagement->OpenMMDatabase(user.Get(), password.Get(), path.Get()) != S_OK)
    {
        return DAERR_TIDEWELL_DBFAILED;
    }
    m_bOpened = true;
    Bstr profile(m_strProfileID);
    m_pManagement->SelectProfile(profile.Get());
    GUID album = IAlbum::iid;
    GUID file = IAlbumFile::iid;
    if (m_pManagement->GetAccessInterface(&album, m_pAlbum.ReceiveVoid()) != S_OK ||
        m_pManagement->GetAccessInterface(&file, m_pAlbumFile.ReceiveVoid()) != S_OK || !m_pAlbum ||
        !m_pAlbumFile)
    {
        return DAERR_TIDEWELL_DBFAILED;
    }
    m_pAlbum->SetProfileID(profile.Get());
    m_pAlbumFile->SetProfileID(profile.Get());

    m_llTransfer = m_transfer.NFerrymix_Create(&info.stTransferInfo, &CTidewell::TransferCallback,
                                               reinterpret_cast<std::int64_t>(this));
    if (m_llTransfer == 0)
    {
        DA_WriteLog(0, u"Create Ferrymix component failed.");
        return DAERR_TIDEWELL_FAILED;
    }
    CheckVersion();
    return 0;
}

CTidewell::~CTidewell()
{
    m_bCancelled = true;
    if (m_traverse.joinable())
    {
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
            lock.unlock();
            m_traverse.join();
        }
    }
    // No answer can start once the transfer session is gone; then wait for
    // the ones still running.
    if (m_llTransfer != 0)
    {
        m_transfer.NFerrymix_Destory(m_llTransfer);
        m_llTransfer = 0;
    }
    {
        std::unique_lock lock(m_busyLock);
        if (!m_busyIdle.wait_for(lock, kCallbackWait, [&] { return m_nBusy == 0; }))
        {
            DA_WriteLog(0, u"NTidewell_Destroy: waiting for transfer answers still running.");
            m_busyIdle.wait(lock, [&] { return m_nBusy == 0; });
        }
    }
    if (m_pManagement && m_bOpened)
    {
        m_pManagement->CloseMMDatabase();
    }
}

// ---- Small helpers ----

void CTidewell::Raise(std::int32_t event, std::intptr_t value1, std::intptr_t value2,
                      std::intptr_t extra)
{
    if (m_pfnCallback != nullptr)
    {
        m_pfnCallback(m_ulUserData, event, value1, value2, extra);
    }
}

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
    if (session == nullptr || m_category.NShelver_GetItemAttribute == nullptr ||
        !m_category.NShelver_CheckValidID(session, node, category) ||
        m_category.NShelver_GetItemAttribute(session, node, attribute, text) != 0)
    {
        return {};
    }
    return Field(text, MAX_PATH);
}

std::u16string CTidewell::DisplayPath(const std::u16string& object) const
{
    WCHAR text[MAX_PATH] = {};
    if (m_device.NDevice_GetFileProperty(m_hDevice, object.c_str(), 0, text) != 0)
    {
        return object;
    }
    return Field(text, MAX_PATH);
}

std::u16string CTidewell::StorageForm(const std::u16string& folder) const
{
    WCHAR text[MAX_PATH] = {};
    std::u16string form = folder;
    if (!folder.empty() &&
        m_device.NDevice_GetFileProperty(m_hDevice, folder.c_str(), 3, text) == 0)
    {
        form = Field(text, MAX_PATH);
    }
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
    std::lock_guard guard(m_lock);
    switch (id)
    {
    case enumTidewellQuery_UnusedCount:
        *static_cast<std::int32_t*>(out) = 0;
        return DAERR_TIDEWELL_UNSUPPORTED;
    case enumTidewellQuery_UnusedItem:
        return DAERR_TIDEWELL_NOTFOUND;
    case enumTidewellQuery_Report:
        if (value != nullptr && *value >= 0 && *value < 4)
        {
            std::memcpy(out, &m_reports[*value], sizeof(AlbumSyncReport));
        }
        return 0;
    case enumTidewellQuery_FailedCount:
        *static_cast<std::int32_t*>(out) =
            static_cast<std::int32_t>(m_items.size() + m_traverseFailures.size());
        return 0;
    case enumTidewellQuery_FailedFile:
    {
        const std::int32_t index = value ? *value : -1;
        const auto items = static_cast<std::int32_t>(m_items.size());
        if (index < 0 || index >= items + static_cast<std::int32_t>(m_traverseFailures.size()))
        {
            return DAERR_TIDEWELL_FAILED;
        }
        auto* file = static_cast<AlbumSyncFailedFile*>(out);
        std::memset(file, 0, sizeof *file);
        if (index >= items)
        {
            *file = m_traverseFailures[index - items];
            return 0;
        }
        // Key order through a cursor that index 0 resets.
        if (index == 0 || index != m_lFailedCursorIndex + 1)
        {
            m_failedCursor = m_items.begin();
            std::advance(m_failedCursor, index);
        }
        else
        {
            ++m_failedCursor;
        }
        m_lFailedCursorIndex = index;
        FillFailedFile(*m_failedCursor->second, file);
        return 0;
    }
    default:
        return DAERR_TIDEWELL_UNSUPPORTED;
    }
}

std::int32_t CTidewell::Prepare()
{
    {
        std::lock_guard guard(m_lock);
        m_lAdded = m_lAnswered = 0;
        m_bAllAdded = m_bCompleted = false;
    }
    m_bCancelled = false;
    if (m_pfnCallback != nullptr)
    {
        AlbumSyncProgress progress{};
        progress.lOperation = enumAlbumSyncOperation_Library;
        Raise(DA_EVENT_TIDEWELL_PROGRESS, 0, reinterpret_cast<std::intptr_t>(&progress));
    }
    if (m_albums.empty())
    {
        DA_WriteLog(0, u"didn't set sync album");
        Raise(DA_EVENT_TIDEWELL_COMPLETED);
        return DAERR_TIDEWELL_NOALBUM;
    }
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
    if (std::this_thread::get_id() != m_traverseId)
    {
        std::unique_lock lock(m_traverseLock);
        finishedBefore = !m_bTraverseRunning && m_traverse.joinable();
        m_traverseDone.wait_for(lock, kTraverseWait, [&] { return !m_bTraverseRunning; });
    }
    for (auto& album : m_albums)
    {
        void* device = SessionOf(*album, enumSide_Device);
        if (device != nullptr &&
            m_category.NShelver_CheckValidID(device, album->stRequest.IdInDevice, 1))
        {
            m_category.NShelver_UpdatePlaylistFile(device, album->stRequest.IdInDevice);
        }
    }
    if (finishedBefore)
    {
        m_transfer.NFerrymix_RemoveGroup(m_llTransfer, m_llGroup);
        Raise(DA_EVENT_TIDEWELL_CANCELCOMPLETED);
    }
    return 0;
}
