/*
 * Wraps a category session of Shelver.dll, whose functions are bound by name at run time, and
 * keeps the managers that own such sessions in process-wide slots. Calls into a session go through
 * small methods that take the recursive m_lock and test the session and function pointers, and the
 * item and group readers are built on these. Two worker threads can use a session as well, one
 * scanning the file cache and one reading a linked library, so closing a session joins both before
 * it is destroyed. The slot functions create, replace and look up managers under a separate slot
 * lock, and the end of a scan is reported through one registered handler.
 */
#include "app/settings/ComMediaMgt.h"

#include "app/settings/DeskwardManager.h"
#include "app/settings/ProgramLinks.h"
#include "app/settings/SettingsFolders.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/module/library.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;

// The handler and its context are read and written under one lock, so a scan never calls a new
// handler with the old context.
struct ScanHandler
{
    std::mutex lock;
    CacheScanHandler handler = nullptr;
    void* context = nullptr;
};
// A function-local static is built on first use, and C++ makes that first use thread-safe, so a
// scan thread may be the first to arrive here.
ScanHandler& TheScanHandler()
{
    static ScanHandler handler;
    return handler;
}

void ReportScanEnd(INT32 mediaKind)
{
    ScanHandler& scan = TheScanHandler();
    // The lock stays held during the call, so SetCacheScanHandler returns only when no call to the
    // previous handler is running. The mutex is not recursive: a handler must not call
    // SetCacheScanHandler itself.
    std::lock_guard guard(scan.lock);
    if (scan.handler != nullptr)
    {
        scan.handler(scan.context, mediaKind);
    }
}

// The lock guards the pointers, not the managers behind them. It is a plain mutex, so a function
// that holds it must not call another that takes it.
struct Slots
{
    std::mutex lock;
    std::unique_ptr<CComMediaMgt> pcPhoto, pcMusic, pcVideo, pcPodcast;
    std::unique_ptr<CComMediaMgt> devicePhoto, deviceMusic, deviceVideo, devicePodcast, deviceMap;
};
Slots& TheSlots()
{
    static Slots slots;
    return slots;
}

// Returns false both for a slot already filled, which is left as it is, and for a failed Load.
// After a failed Load the manager stays in its slot, so GetMediaMgt can return one without a
// usable session. The caller holds the slot lock.
template <class T>
bool Fill(std::unique_ptr<CComMediaMgt>& slot, INT32 side,
          CacheScanMode scan = CacheScanMode::AfterTree,
          LinkedLibraryRead link = LinkedLibraryRead::WithTree)
{
    if (slot)
    {
        return false;
    }
    slot = std::make_unique<T>(side);
    // Both modes have to be set before Load, which is what takes them up.
    slot->SetCacheScanMode(scan);
    slot->SetLinkedLibraryRead(link);
    return slot->Load();
}

void DestroySlot(std::unique_ptr<CComMediaMgt>& slot)
{
    // Taken out of its slot first: GetMediaMgt never hands out a manager
    // that is being destroyed.
    std::unique_ptr<CComMediaMgt> manager = std::move(slot);
    manager.reset();
}
} // namespace

// The result of the binding is dropped on purpose: without the library the function pointers stay
// null, and the methods answer their empty values instead of the construction failing.
CComMediaMgt::CComMediaMgt(INT32 side) : m_lSide(side)
{
    (void)BindShelver();
}

// The threads have to end before the members go: they use this object, and destroying a
// std::thread that is still joinable terminates the process. By now the derived part is gone,
// which is harmless to them because the methods they call are not virtual.
CComMediaMgt::~CComMediaMgt()
{
    CloseSession();
    m_sections.clear();
    if (m_lSide == enumMediaSide_PC &&
        (m_lMediaKind == enumMediaKind_Photo || m_lMediaKind == enumMediaKind_Video))
    {
        RemoveMonitoredFolders();
    }
}

// Loads the module once and looks up each function by its exported name, so TSY_BIND(GetNum) fills
// m_api.GetNum from "NShelver_GetNum". True means only that the module was loaded; a single
// pointer may still be null, which is why callers test the one they use.
bool CComMediaMgt::BindShelver()
{
    if (m_hModule == nullptr)
    {
        m_hModule = platform::module::LoadLibrary(u"Shelver.dll");
        if (m_hModule == nullptr)
        {
            return false;
        }
    }
#define TSY_BIND(name)                                                                             \
    m_api.name =                                                                                   \
        platform::module::GetProc<decltype(&NShelver_##name)>(m_hModule, "NShelver_" #name);
    TSY_BIND(Create)
    TSY_BIND(Destroy)
    TSY_BIND(Update)
    TSY_BIND(GetNum)
    TSY_BIND(GetRootID)
    TSY_BIND(GetItemID)
    TSY_BIND(OperateParam)
    TSY_BIND(AddExternPlaylist)
    TSY_BIND(RemoveExternPlaylist)
    TSY_BIND(ScanNextFolderInCache)
    TSY_BIND(GetItemAttribute)
    TSY_BIND(GetPathByID)
    TSY_BIND(GetExternPlaylistType)
    TSY_BIND(FindItemInFolder)
    TSY_BIND(NewCategory)
    TSY_BIND(AddHideFolder)
    TSY_BIND(GetExternPlaylistInfos)
    TSY_BIND(GetExternPlaylistInfosEx)
    TSY_BIND(RemoveCategory)
    TSY_BIND(InsertMedia)
    TSY_BIND(InsertMedias)
    TSY_BIND(GetSourceInfo)
    TSY_BIND(GetTotalFileNumOfExternPlaylist)
    TSY_BIND(CheckDeviceInfo)
    TSY_BIND(CreateExtrenPlaylist)
    TSY_BIND(SetOperateState)
    TSY_BIND(NotifyFileChange)
    TSY_BIND(GetMultiRoots)
    TSY_BIND(SaveChanges)
    TSY_BIND(GetMediaStringValue)
    TSY_BIND(SetItemExtAttributes)
    TSY_BIND(SetItemAttribute)
#undef TSY_BIND
    return true;
}

bool CComMediaMgt::Load()
{
    ResetSections();
    return true;
}

// Drops the tree and the folder monitoring but leaves the session open and its threads running;
// closing those is the work of CloseSession.
void CComMediaMgt::Unload()
{
    m_sections.clear();
    if (m_lSide == enumMediaSide_PC &&
        (m_lMediaKind == enumMediaKind_Photo || m_lMediaKind == enumMediaKind_Video))
    {
        RemoveMonitoredFolders();
    }
}

// Ends both worker threads first and destroys the session last. Must not be called with m_lock
// held: both threads need that lock to finish, so the joins would never return.
void CComMediaMgt::CloseSession()
{
    // The read of the linked library works in this session.
    std::thread read;
    {
        std::lock_guard linkGuard(m_linkLock);
        // Moved out under the link lock but joined outside it, so that a done callback which calls
        // back into the link functions is not blocked by this join.
        read = std::move(m_linkThread);
    }
    if (read.joinable())
    {
        read.join();
    }
    m_bLinkPending = false;
    m_bLinkRead = false;
    m_strPendingLink.clear();
    StopCacheScan();
    // Taken only now, after both joins. It keeps callers on other threads out while the session
    // goes away; those who come later find a null session.
    Guard guard(m_lock);
    if (m_pSession != nullptr && m_api.Destroy != nullptr)
    {
        m_api.Destroy(m_pSession);
    }
    m_pSession = nullptr;
    m_llSourceInfo = 0;
}

void CComMediaMgt::ResetSections()
{
    m_sections.clear();
}

// Scans on a thread of its own, then updates and reports. A stopped scan does neither.
void CComMediaMgt::StartCacheScan()
{
    // The old thread must be joined first: assigning to a joinable std::thread terminates the
    // process. The stop flag is cleared only after that join, or the old scan could miss its stop.
    StopCacheScan();
    m_bStopScan = false;
    m_scan = std::thread(
        [this]
        {
            if (!ScanCacheToEnd())
            {
                return;
            }
            // A forced update: the library shows what the scan put in the cache.
            Update(GetRootID(), 1);
            ReportScanEnd(m_lMediaKind);
        });
}

// The update runs even without a completed scan, so the tree can still be built from what the
// cache holds. The end is reported only for a scan that ran through.
void CComMediaMgt::ScanThenUpdate()
{
    m_bStopScan = false;
    const bool scanned = m_pSession != nullptr && ScanCacheToEnd();
    // The one update reads the scanned cache.
    Update(GetRootID(), 0);
    if (scanned)
    {
        ReportScanEnd(m_lMediaKind);
    }
}

// Starts at most one read per pending key. The key is moved into the thread, so a second call
// finds it empty and returns false; a read that has finished but was not joined counts as started
// too.
bool CComMediaMgt::StartLinkedLibraryRead(std::function<void()> done)
{
    std::lock_guard guard(m_linkLock);
    if (m_strPendingLink.empty() || m_linkThread.joinable())
    {
        return false;
    }
    // Set before the thread exists, so IsLinkedLibraryReading cannot say no between this call's
    // return and the thread's first step.
    m_bLinkReading = true;
    m_linkThread = std::thread(
        [this, plugin = std::exchange(m_strPendingLink, {}), done = std::move(done)]
        {
            ReadLinkedLibrary(plugin);
            m_bLinkReading = false;
            if (done)
            {
                done();
            }
        });
    return true;
}

// Covers three cases: a started read is joined, one not started is made here, and with neither the
// call returns at once. Not to be called with m_lock held, which the read itself needs, nor from
// the done callback, which would join its own thread.
void CComMediaMgt::WaitForLinkedLibrary()
{
    std::unique_lock guard(m_linkLock);
    if (m_linkThread.joinable())
    {
        std::thread read = std::move(m_linkThread);
        // Released before the join, since done runs on that thread and may need the link lock.
        guard.unlock();
        read.join();
        return;
    }
    if (!m_strPendingLink.empty())
    {
        ReadLinkedLibrary(std::exchange(m_strPendingLink, {}));
    }
}

// The read counts as done whatever AddExternPlaylist answers, so a failed one does not leave the
// library pending for good. The flag is set after the call, when the lists are in the session.
void CComMediaMgt::ReadLinkedLibrary(const std::u16string& plugin)
{
    AddExternPlaylist(plugin.c_str(), u"");
    m_bLinkRead = true;
}

// The exchange uses up the finished read, so it ends the pending state once. A build made before
// the read has ended changes nothing, and the lists remain pending.
void CComMediaMgt::TakeLinkedLibraryIntoTree()
{
    if (m_bLinkRead.exchange(false))
    {
        m_bLinkPending = false;
    }
}

// Ends when the library reports no further folder, which a missing session or function also looks
// like. The flag is tested again at the end, so a stop that arrives during the last folder still
// gives false.
bool CComMediaMgt::ScanCacheToEnd()
{
    // Each step under the lock, so the session's other users go on between them.
    while (!m_bStopScan && ScanNextFolderInCache(0))
    {
    }
    return !m_bStopScan;
}

// Clears the mark as it tests it, so a later call does not start the same scan again.
void CComMediaMgt::StartPendingScan()
{
    if (std::exchange(m_bScanPending, false))
    {
        StartCacheScan();
    }
}

// The flag is seen between two folders, so the join lasts at least until the current step is over.
// The caller must not hold m_lock, which that step needs.
void CComMediaMgt::StopCacheScan()
{
    if (m_scan.joinable())
    {
        m_bStopScan = true;
        m_scan.join();
    }
}

// Sets no stop flag, so the join also covers the update and the handler call that follow a
// completed scan. Calling it with m_lock held would block forever.
void CComMediaMgt::WaitForCacheScan()
{
    if (m_scan.joinable())
    {
        m_scan.join();
    }
}

ItemID CComMediaMgt::GetRootID()
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.GetRootID ? m_api.GetRootID(m_pSession) : 0;
}

INT32 CComMediaMgt::GetNum(ItemID id, INT32 what)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.GetNum ? m_api.GetNum(m_pSession, id, what) : 0;
}

ItemID CComMediaMgt::GetItemID(ItemID parent, INT32 index, INT32 what)
{
    Guard guard(m_lock);
    if (m_pSession == nullptr || !m_api.GetItemID)
    {
        return 0;
    }
    const ItemID id = m_api.GetItemID(m_pSession, parent, static_cast<BYTE>(what), index);
    // The library's -1 becomes 0, so callers have a single value for "no item".
    return id == static_cast<ItemID>(-1) ? 0 : id;
}

void CComMediaMgt::Update(ItemID id, INT32 flags)
{
    Guard guard(m_lock);
    if (m_pSession != nullptr && m_api.Update)
    {
        m_api.Update(m_pSession, id, static_cast<BYTE>(flags));
    }
}

bool CComMediaMgt::AddExternPlaylist(const WCHAR* plugin, const WCHAR* folder)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.AddExternPlaylist &&
           m_api.AddExternPlaylist(m_pSession, plugin, folder) == 0;
}

// True on a nonzero result, whereas AddExternPlaylist is true on 0; the two tests are not
// interchangeable.
bool CComMediaMgt::RemoveExternPlaylist(const WCHAR* plugin)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.RemoveExternPlaylist &&
           m_api.RemoveExternPlaylist(m_pSession, plugin, nullptr) != 0;
}

bool CComMediaMgt::ScanNextFolderInCache(INT32 restart)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.ScanNextFolderInCache &&
           m_api.ScanNextFolderInCache(m_pSession, restart) == 0;
}

bool CComMediaMgt::AddHideFolder(INT32 type, const WCHAR* folder)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.AddHideFolder &&
           m_api.AddHideFolder(m_pSession, type, folder) == 0;
}

bool CComMediaMgt::RemoveCategory(ItemID id)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.RemoveCategory && m_api.RemoveCategory(m_pSession, id);
}

std::u16string CComMediaMgt::GetExternPlaylistType(ItemID id)
{
    Guard guard(m_lock);
    WCHAR type[MAX_PATH] = {};
    if (m_pSession == nullptr || !m_api.GetExternPlaylistType ||
        m_api.GetExternPlaylistType(m_pSession, id, type) != 0)
    {
        return {};
    }
    // Ends the text inside the buffer even if the library filled all MAX_PATH characters.
    type[MAX_PATH - 1] = 0;
    return type;
}

std::u16string CComMediaMgt::GetPathByID(const WCHAR* identifier)
{
    Guard guard(m_lock);
    WCHAR path[MAX_PATH] = {};
    if (m_pSession == nullptr || identifier == nullptr || !m_api.GetPathByID ||
        m_api.GetPathByID(m_pSession, identifier, path, 1) != S_OK)
    {
        return {};
    }
    path[MAX_PATH - 1] = 0;
    return path;
}

ItemID CComMediaMgt::FindItemInFolder(ItemID folder, const WCHAR* name)
{
    Guard guard(m_lock);
    if (name == nullptr || !m_api.FindItemInFolder)
    {
        return 0;
    }
    return m_api.FindItemInFolder(m_pSession, folder, name, 1, 1);
}

// Appends to values without clearing it, so a caller that reuses a vector finds the new texts
// after the old ones.
INT32 CComMediaMgt::GetMediaStringValue(const std::vector<ItemID>& ids, const WCHAR* name,
                                        std::vector<std::u16string>* values)
{
    Guard guard(m_lock);
    if (m_pSession == nullptr || !m_api.GetMediaStringValue || ids.empty() || values == nullptr)
    {
        return 0;
    }
    // One fixed block of MAX_PATH characters per item, lying one after another, which is the
    // layout the library's array parameter expects.
    std::vector<std::array<WCHAR, MAX_PATH>> buffer(ids.size());
    for (auto& text : buffer)
    {
        text.fill(0);
    }
    INT32 count = static_cast<INT32>(ids.size());
    const HRESULT result = m_api.GetMediaStringValue(
        m_pSession, ids.data(), name, reinterpret_cast<WCHAR(*)[MAX_PATH]>(buffer.data()), &count);
    if (FAILED(result))
    {
        return 0;
    }
    // The count comes back from the library and is held to the buffer's size: for 3 ids an answer
    // of 5 reads 3 texts, and -1 reads none.
    count = std::clamp<INT32>(count, 0, static_cast<INT32>(ids.size()));
    for (INT32 i = 0; i < count; ++i)
    {
        buffer[i][MAX_PATH - 1] = 0;
        values->emplace_back(buffer[i].data());
    }
    return count;
}

void CComMediaMgt::SetItemExtAttributes(ItemID id, const WCHAR (*block)[MAX_PATH])
{
    Guard guard(m_lock);
    if (m_pSession != nullptr && m_api.SetItemExtAttributes)
    {
        m_api.SetItemExtAttributes(m_pSession, id, 0, nullptr, 4, block);
    }
}

bool CComMediaMgt::GetItemExtText(ItemID id, INT32 index, std::u16string* text)
{
    // The custom texts follow the sixteen custom numbers (attribute 11 on).
    constexpr INT32 kFirstExtText = 27;
    Guard guard(m_lock);
    // The index is checked before the read, so 0 to 3 map to attributes 27 to 30 and nothing
    // beyond the four texts is asked for.
    return index >= 0 && index < 4 && text != nullptr && ReadText(id, kFirstExtText + index, text);
}

INT32 CComMediaMgt::SaveChanges()
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.SaveChanges ? m_api.SaveChanges(m_pSession, nullptr) : 0;
}

bool CComMediaMgt::SetOperateState(ItemID id, BYTE state)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.SetOperateState &&
           m_api.SetOperateState(m_pSession, id, 11, state);
}

// Hands out the library's pointer as an integer, 0 on failure; it is an address and not a count or
// an identifier.
INT64 CComMediaMgt::GetSourceInfo()
{
    Guard guard(m_lock);
    SourceInfo* info = nullptr;
    if (m_pSession == nullptr || !m_api.GetSourceInfo ||
        m_api.GetSourceInfo(m_pSession, &info) != 0)
    {
        return 0;
    }
    return static_cast<INT64>(reinterpret_cast<std::intptr_t>(info));
}

INT64 CComMediaMgt::NotifyFileChange(const WCHAR* path, const WCHAR* oldPath, INT32 kind,
                                     INT32 mode)
{
    Guard guard(m_lock);
    if (m_pSession == nullptr || !m_api.NotifyFileChange)
    {
        return 0;
    }
    // A nonzero mode replaces the kind: kind 2 with mode 0 sends 2, kind 2 with mode 5 sends 5.
    const INT32 change = mode != 0 ? mode : kind;
    return static_cast<INT64>(m_api.NotifyFileChange(m_pSession, path, path, oldPath, change));
}

// The total is written even when nothing could be read, as 0, so the caller need not preset it. A
// negative count is returned as 0.
INT32 CComMediaMgt::GetTotalFileNumOfExternPlaylist(const WCHAR* folder, INT64* total)
{
    Guard guard(m_lock);
    UINT64 bytes = 0;
    INT32 count = 0;
    if (m_pSession != nullptr && m_api.GetTotalFileNumOfExternPlaylist)
    {
        count = m_api.GetTotalFileNumOfExternPlaylist(m_pSession, u"Reelport.dll", folder, &bytes);
    }
    if (total != nullptr)
    {
        *total = static_cast<INT64>(bytes);
    }
    return count < 0 ? 0 : count;
}

// The result is zeroed before the query, so a failure or an id of 0 leaves zeros and no figures of
// an earlier call. Here a nonzero answer means success.
void CComMediaMgt::CheckDeviceInfo(ItemID id, StorageSpace* space)
{
    Guard guard(m_lock);
    if (space == nullptr)
    {
        return;
    }
    *space = {};
    UINT64 used = 0;
    UINT64 free = 0;
    UINT64 total = 0;
    if (m_pSession != nullptr && m_api.CheckDeviceInfo && id != 0 &&
        m_api.CheckDeviceInfo(m_pSession, id, &used, &free, &total))
    {
        *space = {static_cast<INT64>(used), static_cast<INT64>(free), static_cast<INT64>(total)};
    }
}

// Asks twice: once without a buffer for the number of roots, then for the texts. The roots are
// appended, and on failure the list stays as it was.
void CComMediaMgt::GetMultiRoots(std::vector<std::u16string>* roots)
{
    Guard guard(m_lock);
    INT32 count = 0;
    if (roots == nullptr || m_pSession == nullptr || !m_api.GetMultiRoots ||
        m_api.GetMultiRoots(m_pSession, &count, nullptr) != 0 || count <= 0)
    {
        return;
    }
    std::vector<std::array<WCHAR, MAX_PATH>> buffer(static_cast<std::size_t>(count));
    for (auto& text : buffer)
    {
        text.fill(0);
    }
    INT32 filled = count;
    if (m_api.GetMultiRoots(m_pSession, &filled,
                            reinterpret_cast<WCHAR(*)[MAX_PATH]>(buffer.data())) == 0)
    {
        // The second call may give another number than the first. With room for 3 and an answer of
        // 5, only 3 are read; with an answer of 2, only 2.
        for (INT32 i = 0; i < std::min(filled, count); ++i)
        {
            buffer[i][MAX_PATH - 1] = 0;
            roots->emplace_back(buffer[i].data());
        }
    }
}

HRESULT CComMediaMgt::OperateParam(INT32 id, const void* value)
{
    Guard guard(m_lock);
    return m_pSession != nullptr && m_api.OperateParam ? m_api.OperateParam(m_pSession, id, value)
                                                       : E_FAIL;
}

// Takes no lock itself, so the caller must hold m_lock across the call. On failure the text is
// left untouched, which lets callers keep a default.
bool CComMediaMgt::ReadText(ItemID id, INT32 attribute, std::u16string* text)
{
    WCHAR buffer[MAX_PATH] = {};
    if (m_pSession == nullptr || !m_api.GetItemAttribute ||
        m_api.GetItemAttribute(m_pSession, id, attribute, buffer) != 0)
    {
        return false;
    }
    buffer[MAX_PATH - 1] = 0;
    *text = buffer;
    return true;
}

// Has the same rule as ReadText: the caller holds m_lock. The attribute must be a numeric one, as
// the library writes straight into the 64-bit value.
bool CComMediaMgt::ReadValue(ItemID id, INT32 attribute, UINT64* value)
{
    return m_pSession != nullptr && m_api.GetItemAttribute &&
           m_api.GetItemAttribute(m_pSession, id, attribute, value) == 0;
}

void CComMediaMgt::ReadCategoryInfo(ItemID id, CMediaCategoryInfo* info)
{
    Guard guard(m_lock);
    if (info == nullptr)
    {
        return;
    }
    ReadText(id, 9, &info->m_strSourceId);
    ReadText(id, 1, &info->m_strName);
    ReadText(id, 2, &info->m_strFullPath);
    ReadText(id, 3, &info->m_strRelativePath);
}

// On the PC the source id itself serves as the location. On the device it is first turned into a
// path by GetPathByID, and m_strSourceId is left as it was. The two reads take the lock
// separately.
void CComMediaMgt::GetItemAttribute(ItemID id, CMediaGroupProperty* property)
{
    if (property == nullptr)
    {
        return;
    }
    CMediaCategoryInfo info;
    ReadCategoryInfo(id, &info);
    property->m_strRelativePath = info.m_strRelativePath;
    property->m_strName = info.m_strName;
    property->m_strFullPath = info.m_strFullPath;
    if (m_lSide == enumMediaSide_PC)
    {
        property->m_strSourceId = info.m_strSourceId;
        property->m_strLocation = info.m_strSourceId;
    }
    else
    {
        property->m_strLocation = GetPathByID(info.m_strSourceId.c_str());
    }
}

void CComMediaMgt::ReadName(ItemID id, std::u16string* name)
{
    Guard guard(m_lock);
    if (name != nullptr)
    {
        ReadText(id, 1, name);
    }
}

// The date fields change only if the time can be read and converted; the path is read regardless.
// FileTimeToSystemTime applies no time zone, so the day is that of UTC when the stored value is.
void CComMediaMgt::ReadGroupDate(ItemID id, CMediaGroupItem* group)
{
    Guard guard(m_lock);
    UINT64 fileTime = 0;
    SYSTEMTIME time{};
    if (group != nullptr && ReadValue(id, 6, &fileTime) &&
        platform::base::FileTimeToSystemTime(platform::base::FileTimeFromUInt64(fileTime), &time))
    {
        group->m_strYear = DecimalText(time.wYear);
        group->m_strMonth = DecimalText(time.wMonth);
        group->m_strDay = DecimalText(time.wDay);
    }
    if (group != nullptr)
    {
        ReadText(id, 2, &group->m_strPath);
    }
}

// Holds the lock for the whole list, so the items come from one state of the session, while other
// users wait for its end. A field that cannot be read keeps its value. The pointers must not be
// null.
void CComMediaMgt::FillFileItems(const std::vector<CMediaFileItem*>& items)
{
    Guard guard(m_lock);
    for (CMediaFileItem* item : items)
    {
        ReadText(item->m_id, 1, &item->m_strName);
        ReadText(item->m_id, 2, &item->m_strPath);
        UINT64 value = 0;
        if (ReadValue(item->m_id, 4, &value))
        {
            item->m_llSize = static_cast<INT64>(value);
        }
        if (ReadValue(item->m_id, 6, &value))
        {
            item->m_fileDate = FileTimeValueToDate(value);
        }
    }
}

void CComMediaMgt::FillSongRecords(const std::vector<SongTags*>& songs)
{
    Guard guard(m_lock);
    for (SongTags* song : songs)
    {
        UINT64 value = 0;
        if (ReadValue(song->m_id, 4, &value))
        {
            song->m_llSize = static_cast<INT64>(value);
        }
        if (ReadValue(song->m_id, 6, &value))
        {
            song->m_fileDate = FileTimeValueToDate(value);
        }
    }
}

void CComMediaMgt::GetGroupFiles(ItemID group, std::vector<std::u16string>* paths,
                                 std::vector<ItemID>* ids)
{
    ForEachGroupFile(group,
                     [&](ItemID id, std::u16string&& path)
                     {
                         if (ids != nullptr)
                         {
                             ids->push_back(id);
                         }
                         if (paths != nullptr)
                         {
                             paths->push_back(std::move(path));
                         }
                     });
}

// The visitor runs with m_lock held. It may call this manager's methods, since the lock is
// recursive, but should be short and must not wait for a thread that needs the lock.
void CComMediaMgt::ForEachGroupFile(ItemID group,
                                    const std::function<void(ItemID, std::u16string&&)>& visit)
{
    Guard guard(m_lock);
    const INT32 count = GetNum(group, 0);
    std::u16string path;
    for (INT32 i = 0; i < count; ++i)
    {
        const ItemID id = GetItemID(group, i, 0);
        // The visitor may have moved the string away. Clearing it gives it a known state and keeps
        // the previous file's path from being passed on when ReadText fails; the visitor then gets
        // an empty path.
        path.clear();
        ReadText(id, 2, &path);
        visit(id, std::move(path));
    }
}

// Fills just the id and the path; FillSongRecords adds size and date later. A song whose path
// cannot be read is still listed.
void CComMediaMgt::GetGroupSongs(ItemID group, std::vector<std::unique_ptr<SongTags>>* songs)
{
    Guard guard(m_lock);
    const INT32 count = GetNum(group, 0);
    for (INT32 i = 0; i < count && songs != nullptr; ++i)
    {
        auto song = std::make_unique<SongTags>();
        song->m_id = GetItemID(group, i, 0);
        ReadText(song->m_id, 2, &song->m_strFullPath);
        songs->push_back(std::move(song));
    }
}

void CComMediaMgt::CollectGroupFilePaths(ItemID group, std::vector<std::u16string>* paths)
{
    GetGroupFiles(group, paths, nullptr);
}

// The removal goes by media kind and not by single folder, so it applies to the kind as a whole.
// Without a monitor there is nothing to do.
void CComMediaMgt::RemoveMonitoredFolders()
{
    if (CDeskwardManager* monitor = CDeskwardManager::Existing())
    {
        MonitorInfo info{};
        info.lType = m_lMediaKind;
        monitor->RemoveMonitorFolder(&info);
    }
}

void SetCacheScanHandler(CacheScanHandler handler, void* context)
{
    ScanHandler& scan = TheScanHandler();
    std::lock_guard guard(scan.lock);
    scan.handler = handler;
    scan.context = context;
}

void DestoryShelverPC()
{
    platform::base::OutputDebugStringW(u"DestoryShelverPC: closing the PC category sessions");
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.lock);
    for (auto* slot : {&slots.pcPhoto, &slots.pcMusic, &slots.pcVideo, &slots.pcPodcast})
    {
        DestroySlot(*slot);
    }
    platform::base::OutputDebugStringW(u"DestoryShelverPC: the PC category sessions are closed");
}

void DestoryShelverDev()
{
    platform::base::OutputDebugStringW(u"DestoryShelverDev: closing the phone category sessions");
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.lock);
    for (auto* slot : {&slots.devicePhoto, &slots.deviceMusic, &slots.deviceVideo,
                       &slots.devicePodcast, &slots.deviceMap})
    {
        DestroySlot(*slot);
    }
    platform::base::OutputDebugStringW(
        u"DestoryShelverDev: the phone category sessions are closed");
}

// The old managers go first, in a call of its own that takes and releases the slot lock; calling
// it under the guard below would deadlock. Between the two, GetMediaMgt can return null. Only the
// music manager is given the link mode.
void CreatePCMediaMgts(CacheScanMode scan, LinkedLibraryRead link)
{
    DestoryShelverPC();
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.lock);
    Fill<CPodcastMediaMgt>(slots.pcPodcast, enumMediaSide_PC, scan);
    Fill<CPhotoMediaMgt>(slots.pcPhoto, enumMediaSide_PC, scan);
    Fill<CMusicMediaMgt>(slots.pcMusic, enumMediaSide_PC, scan, link);
    Fill<CVideoMediaMgt>(slots.pcVideo, enumMediaSide_PC, scan);
}

void CreateDeviceMediaMgts()
{
    DestoryShelverDev();
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.lock);
    Fill<CPodcastMediaMgt>(slots.devicePodcast, enumMediaSide_Device);
    Fill<CPhotoMediaMgt>(slots.devicePhoto, enumMediaSide_Device);
    Fill<CMusicMediaMgt>(slots.deviceMusic, enumMediaSide_Device);
    Fill<CVideoMediaMgt>(slots.deviceVideo, enumMediaSide_Device);
    // The map slot was emptied above, so without a current device or on another kind of phone it
    // stays null, and GetMediaMgt answers null for it.
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    if (devices != nullptr && devices->GetCurrentDevice() != nullptr && devices->IsQuillonPhone())
    {
        Fill<CMapMediaMgt>(slots.deviceMap, enumMediaSide_Device);
    }
}

namespace
{
// Destroys and fills under one hold of the lock, so other threads get the old manager or the new
// one, never an empty slot in between. The new one uses Fill's default modes, whatever modes
// CreatePCMediaMgts was given.
template <class T>
bool Recreate(std::unique_ptr<CComMediaMgt>& slot)
{
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.lock);
    DestroySlot(slot);
    return Fill<T>(slot, enumMediaSide_PC);
}
} // namespace

bool RecreatePCPhotoMediaMgt()
{
    return Recreate<CPhotoMediaMgt>(TheSlots().pcPhoto);
}

bool RecreatePCVideoMediaMgt()
{
    return Recreate<CVideoMediaMgt>(TheSlots().pcVideo);
}

// The pointer stays owned by its slot, and the lock ends with this call. It is valid only until
// that slot is destroyed or recreated, so callers should fetch it again and not store it.
CComMediaMgt* GetMediaMgt(INT32 side, INT32 kind)
{
    Slots& slots = TheSlots();
    std::lock_guard guard(slots.lock);
    const bool pc = side == enumMediaSide_PC;
    if (side != enumMediaSide_PC && side != enumMediaSide_Device)
    {
        return nullptr;
    }
    switch (kind)
    {
    case enumMediaKind_Photo:
        return (pc ? slots.pcPhoto : slots.devicePhoto).get();
    case enumMediaKind_Music:
        return (pc ? slots.pcMusic : slots.deviceMusic).get();
    case enumMediaKind_Video:
        return (pc ? slots.pcVideo : slots.deviceVideo).get();
    case enumMediaKind_Podcast:
        return (pc ? slots.pcPodcast : slots.devicePodcast).get();
    case enumMediaKind_Map:
        return pc ? nullptr : slots.deviceMap.get();
    default:
        return nullptr;
    }
}
