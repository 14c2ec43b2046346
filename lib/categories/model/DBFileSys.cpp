/*
 * Shows a media cache database as a file-system view, by way of functions looked up at run time in
 * Cachery.dll. Setting the cache file property opens the cache; from then on listings and item
 * queries translate the library's fixed-size records into FileItemInfo, and the writing calls go
 * the other way through m_record. The methods test a function for presence before they call it, so
 * a library that lacks some of them loses just those operations. Changes from outside a refresh
 * first commit the refresh's batch.
 */
#include "lib/categories/model/DBFileSys.h"

#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/config/registry.h"
#include "platform/fs/paths.h"
#include "platform/module/pinned_library.h"

#include <algorithm>
#include <cstring>

namespace
{
// Holds the library's scan handle but does not close it: deleting the object alone would leave the
// scan open in the cache, so a listing must end through EndScan.
class CCacheViewScan final : public CViewScan
{
public:
    explicit CCacheViewScan(HCACHESCAN scan) : m_hScan(scan) {}
    HCACHESCAN m_hScan;
};

// A full field may have no terminator, so the search stops at the capacity: with a capacity of 4,
// the units a, b, 0, x give "ab", and a, b, c, d give all four.
std::u16string Take(const WCHAR* field, std::size_t capacity)
{
    return std::u16string(field, std::find(field, field + capacity, WCHAR{0}));
}

// The cast comes before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 5
// give 4294967301.
UINT64 Join(DWORD high, DWORD low)
{
    return (static_cast<UINT64>(high) << 32) | low;
}

void CopyProperties(const CacheItemRecord& record, FileItemInfo& item)
{
    std::copy(std::begin(record.anIntegers), std::end(record.anIntegers), item.anIntegers.begin());
    for (int i = 0; i < kCustomAttributeCount; ++i)
    {
        item.astrTexts[i] = Take(record.awszTexts[i], kCacheItemTextLength);
    }
}

// Takes off one separator and keeps a lone "/", so the root stays a path. The result is a view
// into the argument: given a temporary string, it must be copied within the same statement, as
// GetItemProperties and GetRootPaths do.
std::u16string_view WithoutTrailingSeparator(std::u16string_view path)
{
    if (path.size() > 1 && path.back() == u'/')
    {
        path.remove_suffix(1);
    }
    return path;
}
} // namespace

CDBFileSys::~CDBFileSys()
{
    CloseCache();
}

// The type behind value depends on the id: terminated UTF-16 text for the cache file and the
// filter, a view for the source, a single byte for the extended flag. Setting the cache file opens
// the cache at once with the filter held at that moment, so the filter has to be set first; a
// later one waits for the next opening.
bool CDBFileSys::SetProperty(int id, const void* value)
{
    if (value == nullptr)
    {
        return false;
    }
    const auto* text = static_cast<const WCHAR*>(value);
    switch (id)
    {
    case enumDBFileSysProperty_CacheFile:
    {
        // A path that does not fit the view's 260 units names no cache: cut,
        // it would be another file's.
        const std::u16string_view file(text, platform::base::WideLength(text));
        m_strCacheFile = file.size() < MAX_PATH ? std::u16string(file) : std::u16string();
        static_cast<void>(OpenCache()); // stored whether or not the cache opens
        return true;
    }
    case enumDBFileSysProperty_SourceView:
        // The pointer itself is kept, so the view must outlive its use here. The cast from void
        // adjusts nothing: the caller has to pass a CComFileSys pointer, not one of a derived
        // type.
        m_pSourceView = const_cast<CComFileSys*>(static_cast<const CComFileSys*>(value));
        return true;
    case enumDBFileSysProperty_Filter:
        m_strFilter = std::u16string(text, platform::base::WideLength(text));
        return true;
    case enumDBFileSysProperty_Extended:
        m_bExtended = *static_cast<const BYTE*>(value) != 0;
        return true;
    default:
        return false;
    }
}

bool CDBFileSys::OpenCache()
{
    CloseCache();
    // By its full path in the program folder, never through a search; kept
    // for the process, as every cache session would load it again.
    m_hModule = platform::module::LoadPinnedLibrary(
        platform::fs::WideFromPath(platform::fs::ProgramFolder() / "Cachery.dll"));
    if (m_hModule == nullptr)
    {
        return false;
    }
// For Create this sets m_fn.pCreate from the export NCacheDBMgt_Create, with the type taken from
// the declaration. Only pCreate is required for opening.
#define CORVANA_CACHERY_BIND(name)                                                                 \
    m_fn.p##name =                                                                                 \
        platform::module::GetProc<decltype(&NCacheDBMgt_##name)>(m_hModule, "NCacheDBMgt_" #name);
    CORVANA_CACHERY_FUNCTIONS(CORVANA_CACHERY_BIND)
#undef CORVANA_CACHERY_BIND
    if (m_fn.pCreate == nullptr)
    {
        CloseCache();
        return false;
    }
    m_hCache = m_fn.pCreate(m_strCacheFile.c_str(), m_strFilter ? m_strFilter->c_str() : nullptr);
    return m_hCache != nullptr;
}

void CDBFileSys::CloseCache()
{
    if (m_hModule == nullptr)
    {
        return;
    }
    // The batch is committed while the cache handle still exists, and the handle is destroyed
    // before the library is released, since pDestroy lies in that library.
    LeaveRefresh();
    if (m_hCache != nullptr)
    {
        if (m_fn.pAddCDBPath != nullptr)
        {
            m_fn.pAddCDBPath(HKEY_CURRENT_USER, m_strCacheFile.c_str());
        }
        if (m_fn.pDestroy != nullptr)
        {
            m_fn.pDestroy(m_hCache);
        }
    }
    platform::module::FreeLibrary(m_hModule);
    // With the module null a second call returns at once, as when the destructor follows a failed
    // opening. The emptied table leaves no pointer into the released library.
    m_hModule = nullptr;
    m_hCache = nullptr;
    m_fn = CacheryFunctions();
}

void CDBFileSys::LeaveRefresh()
{
    // Changes of other callers never share the refresh's transaction, which
    // a failed step would take back with them.
    CommitRefreshBatch();
}

CViewScan* CDBFileSys::StartScan(std::u16string_view folder, DWORD /*option*/, bool folders)
{
    if (!Ready() || m_fn.pScanStart == nullptr)
    {
        return nullptr;
    }
    const std::u16string text(folder);
    // An empty folder goes to the library as null, not as empty text.
    HCACHESCAN scan =
        m_fn.pScanStart(m_hCache, folder.empty() ? nullptr : text.c_str(), folders ? 1 : 0);
    return scan == nullptr ? nullptr : new CCacheViewScan(scan);
}

int CDBFileSys::ScanNext(CViewScan* handle, FileItemInfo& item)
{
    auto* scan = dynamic_cast<CCacheViewScan*>(handle);
    if (!Ready() || scan == nullptr || m_fn.pScanNext == nullptr || m_fn.pScanNextEx == nullptr)
    {
        return E_FAIL;
    }
    CacheItemRecord record{};
    WCHAR display[MAX_PATH] = {};
    // The extended call also fills a second path, from which the name is taken; the plain call has
    // the name in its record. The end of the listing and a failure give the caller the same
    // non-zero answer.
    const INT32 answer = m_bExtended ? m_fn.pScanNextEx(m_hCache, scan->m_hScan, &record, display)
                                     : m_fn.pScanNext(m_hCache, scan->m_hScan, &record);
    if (answer != 0)
    {
        return E_FAIL;
    }
    item.strPath = Take(record.wszPath, MAX_PATH);
    if (m_bExtended)
    {
        item.strThirdPath = Take(display, MAX_PATH);
        item.strName = NameOfPath(WithoutTrailingSeparator(item.strThirdPath));
    }
    else
    {
        item.strName = Take(record.wszName, MAX_PATH);
        item.strThirdPath.clear();
    }
    item.bFolder = (record.dwFlags & 1) != 0;
    item.bHidden = false;
    item.ullSize = Join(record.dwSizeHigh, record.dwSizeLow);
    item.ullCreated = Join(record.dwCreatedHigh, record.dwCreatedLow);
    item.ullModified = Join(record.dwModifiedHigh, record.dwModifiedLow);
    CopyProperties(record, item);
    return 0;
}

int CDBFileSys::EndScan(CViewScan* handle)
{
    auto* scan = dynamic_cast<CCacheViewScan*>(handle);
    // The library's scan is ended only while the cache is ready, but the wrapper is deleted in
    // either case; a null handle is accepted.
    if (scan != nullptr && Ready() && m_fn.pScanEnd != nullptr)
    {
        m_fn.pScanEnd(m_hCache, scan->m_hScan);
    }
    delete handle;
    return 0;
}

// Returns the record's nValue, or -1 when the cache gives no record. GetItemInfo takes 0 and above
// as success, so a negative nValue counts there as a failure even though item has been filled.
int CDBFileSys::GetItemProperties(FileItemInfo& item, std::u16string_view path)
{
    CacheItemRecord record{};
    const std::u16string text(path);
    if (!Ready() || m_fn.pItemGetProperties == nullptr ||
        m_fn.pItemGetProperties(m_hCache, text.c_str(), &record) != 0)
    {
        return -1;
    }
    item.strPath = WithoutTrailingSeparator(Take(record.wszPath, MAX_PATH));
    item.strName = NameOfPath(item.strPath);
    item.bFolder = (record.dwFlags & 1) != 0;
    item.ullModified = Join(record.dwModifiedHigh, record.dwModifiedLow);
    item.ullCreated = Join(record.dwCreatedHigh, record.dwCreatedLow);
    item.ullSize = Join(record.dwSizeHigh, record.dwSizeLow);
    CopyProperties(record, item);
    return record.nValue;
}

int CDBFileSys::GetItemInfo(std::u16string_view path, FileItemInfo& item)
{
    return GetItemProperties(item, path) >= 0 ? kViewOk : E_FAIL;
}

bool CDBFileSys::GetPathByID(std::u16string_view id, std::u16string& path, bool /*folder*/)
{
    // Items are known by their paths here, so the id is the path; nothing is looked up, and an
    // unknown id passes too.
    path = id;
    return true;
}

bool CDBFileSys::GetPathID(std::u16string_view path, std::u16string& parent)
{
    if (path.empty())
    {
        return false;
    }
    // Worked out from the text alone, so it also answers for paths the cache does not hold.
    parent = ParentOfPath(path);
    return true;
}

int CDBFileSys::RenameFolder(std::u16string_view folder, std::u16string_view newName,
                             std::u16string* /*newPath*/)
{
    LeaveRefresh();
    if (!Ready() || m_fn.pItemRename == nullptr || folder.empty() || newName.empty())
    {
        return E_FAIL;
    }
    // The 1 marks a folder and the 0 in RenameFile a file, as in the two deletions. The temporary
    // strings supply the terminators and live until the call returns.
    return m_fn.pItemRename(m_hCache, std::u16string(folder).c_str(), 1,
                            std::u16string(newName).c_str());
}

int CDBFileSys::RenameFile(std::u16string_view file, std::u16string_view newName,
                           std::u16string* /*newPath*/)
{
    LeaveRefresh();
    if (!Ready() || m_fn.pItemRename == nullptr || file.empty() || newName.empty())
    {
        return E_FAIL;
    }
    return m_fn.pItemRename(m_hCache, std::u16string(file).c_str(), 0,
                            std::u16string(newName).c_str());
}

int CDBFileSys::DeleteFolder(std::u16string_view folder)
{
    LeaveRefresh();
    if (!Ready() || m_fn.pItemRemove == nullptr || folder.empty())
    {
        return E_FAIL;
    }
    return m_fn.pItemRemove(m_hCache, std::u16string(folder).c_str(), 1);
}

int CDBFileSys::DeleteFile(std::u16string_view file, bool /*toRecycleBin*/)
{
    LeaveRefresh();
    if (!Ready() || m_fn.pItemRemove == nullptr || file.empty())
    {
        return E_FAIL;
    }
    return m_fn.pItemRemove(m_hCache, std::u16string(file).c_str(), 0);
}

bool CDBFileSys::CheckItemInFolder(std::u16string_view folder, std::u16string_view path,
                                   bool /*folders*/, std::u16string* /*foundPath*/)
{
    return path.size() >= folder.size() &&
           platform::fs::SamePath(path.substr(0, folder.size()), folder, m_pathRule);
}

HRESULT CDBFileSys::GetRootPaths(int* pCount, std::vector<std::u16string>* pPaths)
{
    if (!Ready() || m_fn.pScanStart == nullptr || m_fn.pScanNext == nullptr ||
        m_fn.pScanEnd == nullptr || pCount == nullptr)
    {
        return E_FAIL;
    }
    // kCacheScanRoots stands where StartScan passes 0 for files or 1 for folders. The count is
    // reset only once the scan is open, and the paths are appended to what pPaths already holds.
    HCACHESCAN scan = m_fn.pScanStart(m_hCache, nullptr, kCacheScanRoots);
    if (scan == nullptr)
    {
        return E_FAIL;
    }
    *pCount = 0;
    CacheItemRecord record{};
    while (m_fn.pScanNext(m_hCache, scan, &record) == 0)
    {
        ++*pCount;
        if (pPaths != nullptr)
        {
            pPaths->emplace_back(WithoutTrailingSeparator(Take(record.wszPath, MAX_PATH)));
        }
        record = CacheItemRecord{};
    }
    m_fn.pScanEnd(m_hCache, scan);
    return S_OK;
}

int CDBFileSys::AddItemToCache(const FileItemInfo& item, DWORD flags)
{
    LeaveRefresh();
    if (!Ready() || m_fn.pAddItemToCache == nullptr)
    {
        return E_FAIL;
    }
    const CCacheRecord::CFilled record(m_record, item, flags, false);
    return record ? m_fn.pAddItemToCache(m_hCache, record.Get(), flags) : E_FAIL;
}

bool CDBFileSys::SetItemProperties(std::u16string_view path, FileItemInfo& item)
{
    // A write made by the refresh stays in its open transaction; one from elsewhere commits the
    // batch first. AppendItemToCache does the same, whereas AddItemToCache, the renames and the
    // deletions commit without asking.
    if (!m_bInRefresh)
    {
        LeaveRefresh();
    }
    if (!Ready() || m_fn.pItemSetProperties == nullptr)
    {
        return false;
    }
    const CCacheRecord::CFilled record(m_record, item, 0, false);
    if (!record ||
        m_fn.pItemSetProperties(m_hCache, std::u16string(path).c_str(), record.Get()) != 0)
    {
        return false;
    }
    // Hands back the integers and texts as the record holds them after the call, each text with at
    // most kCacheItemTextLength units.
    CopyProperties(*record.Get(), item);
    return true;
}

int CDBFileSys::RemoveItemsFromCache(std::u16string_view path, DWORD flags)
{
    LeaveRefresh();
    if (!Ready() || m_fn.pRemoveItemsFromCache == nullptr)
    {
        return E_FAIL;
    }
    return m_fn.pRemoveItemsFromCache(m_hCache, std::u16string(path).c_str(), flags);
}

int CDBFileSys::ClearContents(DWORD first, DWORD second)
{
    LeaveRefresh();
    if (!Ready() || m_fn.pClearContents == nullptr)
    {
        return E_FAIL;
    }
    return m_fn.pClearContents(m_hCache, first, second);
}

bool CDBFileSys::TransactionBegin()
{
    LeaveRefresh();
    // Only the low byte of the answer counts, here and in the commit: 0x0100 is a refusal, 0x0101
    // a success.
    return Ready() && m_fn.pTransactionBegin != nullptr &&
           (m_fn.pTransactionBegin(m_hCache) & 0xFF) != 0;
}

bool CDBFileSys::TransactionCommit()
{
    return Ready() && m_fn.pTransactionCommit != nullptr &&
           (m_fn.pTransactionCommit(m_hCache) & 0xFF) != 0;
}

void CDBFileSys::TransactionRollback()
{
    if (Ready() && m_fn.pTransactionRollback != nullptr)
    {
        m_fn.pTransactionRollback(m_hCache);
    }
}

HRESULT CDBFileSys::AppendItemToCache(const FileItemInfo& item, DWORD flags)
{
    if (!m_bInRefresh)
    {
        LeaveRefresh();
    }
    if (!Ready() || m_fn.pAppendItemToCache == nullptr || m_fn.pAppendItemToCacheEx == nullptr)
    {
        return E_FAIL;
    }
    // m_bExtended both fills the record and picks the function below, so the two uses must stay in
    // step.
    const CCacheRecord::CFilled record(m_record, item, flags, m_bExtended);
    if (!record)
    {
        return E_FAIL;
    }
    const INT32 answer = m_bExtended ? m_fn.pAppendItemToCacheEx(m_hCache, record.Get(), flags)
                                     : m_fn.pAppendItemToCache(m_hCache, record.Get(), flags);
    return answer == 0 ? S_OK : E_FAIL;
}
