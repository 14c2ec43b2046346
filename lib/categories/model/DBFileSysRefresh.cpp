// The cached view's refresh pass, its filter and its hide rules.

#include "lib/categories/model/Category.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/DBFileSys.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
// The pass start as setting 2 holds it: the FILETIME's upper, then lower
// half, each a signed decimal right-aligned in 16 places.
std::u16string PassText(UINT64 pass)
{
    char text[40] = {};
    // Each half is cast to signed with its bits kept, so a lower half from 0x80000000 on prints
    // negative: 0x01DA000080000000 gives 31064064 and -2147483648. An INT32 takes at most 11
    // characters, so the text is exactly 32 long and ParsePassText can cut it at 16.
    std::snprintf(text, sizeof text, "%16d%16d", static_cast<INT32>(pass >> 32),
                  static_cast<INT32>(pass));
    return platform::base::Utf8ToUtf16(text);
}

// Reads one half, or nothing unless the whole text is one INT32. std::from_chars takes no leading
// blanks, so spaces are dropped first; a character beyond ASCII becomes '?', which stops the parse
// before the end and so fails it.
std::optional<INT32> Decimal(std::u16string_view text)
{
    std::string ascii;
    for (char16_t c : text)
    {
        if (c != u' ')
        {
            ascii += c < 0x80 ? static_cast<char>(c) : '?';
        }
    }
    INT32 value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size())
    {
        return std::nullopt;
    }
    return value;
}

UINT64 ParsePassText(std::u16string_view text)
{
    // Zero stands for "no pass start known", on which PassStart begins a new pass. A text of 16
    // characters or fewer has no lower half.
    if (text.size() <= 16)
    {
        return 0;
    }
    const auto high = Decimal(text.substr(0, 16));
    const auto low = Decimal(text.substr(16));
    if (!high || !low)
    {
        return 0;
    }
    // The step through UINT32 keeps a negative lower half from spreading its sign into the upper
    // one: -2147483648 becomes 0x80000000 again, not 0xFFFFFFFF80000000.
    return (static_cast<UINT64>(static_cast<UINT32>(*high)) << 32) | static_cast<UINT32>(*low);
}

// "/music" becomes "/music/", an empty path becomes "/", and a path that already ends in the
// separator is unchanged.
std::u16string WithSeparator(std::u16string_view path)
{
    std::u16string folder(path);
    if (folder.empty() || folder.back() != u'/')
    {
        folder += u'/';
    }
    return folder;
}

bool IsSeparator(char16_t c)
{
    return c == u';' || c == u' ';
}
} // namespace

// Without a filter every path matches; with one, a name without a dot never does. With the filter
// ".mp3;.flac", "b.FLAC" fails the first entry, the list moves on five characters, and the rest
// matches without regard to case.
bool CDBFileSys::MatchExtension(std::u16string_view path) const
{
    if (!m_strFilter)
    {
        return true;
    }
    const std::u16string_view name = NameOfPath(path);
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos)
    {
        return false;
    }
    // Whole entries only: ".mp" is not ".mp3".
    const std::u16string_view extension = name.substr(dot);
    std::u16string_view list = *m_strFilter;
    while (!list.empty())
    {
        const std::size_t end = std::find_if(list.begin(), list.end(), IsSeparator) - list.begin();
        if (platform::base::EqualsNoCase(list.substr(0, end), extension))
        {
            return true;
        }
        // The last entry has no separator behind it, so the step is capped at what is left;
        // removing more than the view holds is undefined.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

bool CDBFileSys::IsSystemFolder(std::u16string_view folder) const
{
    // Found once: a refresh asks for every folder it steps into.
    if (!m_systemFolders)
    {
        // Filled before the lookup: if the Windows folder is not found, both texts stay empty, the
        // test below passes over them, and the lookup is not repeated.
        m_systemFolders.emplace();
        if (const auto windows = platform::fs::GetKnownFolder(platform::fs::KnownFolder::Windows))
        {
            const std::u16string base = WithSeparator(platform::fs::WideFromPath(*windows));
            (*m_systemFolders)[0] = base + u"winsxs/";
            (*m_systemFolders)[1] = base + u"SoftwareDistribution/";
        }
    }
    return std::any_of(m_systemFolders->begin(), m_systemFolders->end(),
                       [&](const std::u16string& system) {
                           return !system.empty() &&
                                  platform::fs::SamePath(folder, system, m_pathRule);
                       });
}

bool CDBFileSys::AddHideFolder(int kind, std::u16string_view text)
{
    // A text cut to the rule's 259 characters would hide what it does not name.
    if (text.size() >= MAX_PATH)
    {
        return false;
    }
    for (HideRule& rule : m_HideRules)
    {
        // An empty text marks a free slot. Adding an empty text therefore uses up no slot and
        // answers false, as does a seventeenth rule.
        if (rule.strText.empty())
        {
            rule.nKind = kind;
            rule.strText = text;
            return !rule.strText.empty();
        }
    }
    return false;
}

bool CDBFileSys::IsHideItem(std::u16string_view folder, std::u16string_view path,
                            std::u16string_view name) const
{
    for (const HideRule& rule : m_HideRules)
    {
        // Kinds outside 0 to 3 have to be dropped here, or the default branch below would treat
        // them as its own kind.
        if (rule.strText.empty() || rule.nKind < 0 || rule.nKind > 3)
        {
            continue;
        }
        switch (rule.nKind)
        {
        case enumHideRuleKind_Folder:
            if (!path.empty() && IsPathAtOrBelowBy(path, rule.strText, m_pathRule))
            {
                return true;
            }
            break;
        case enumHideRuleKind_Name:
            if (!name.empty() && platform::base::EqualsNoCase(name, rule.strText))
            {
                return true;
            }
            break;
        case enumHideRuleKind_NamePrefix:
            if (!name.empty() && name.size() >= rule.strText.size() &&
                platform::base::EqualsNoCase(name.substr(0, rule.strText.size()), rule.strText))
            {
                return true;
            }
            break;
        default:
            // This kind hides a folder by its content: the source view is asked whether the folder
            // holds an item with the rule's text.
            if (!folder.empty() && m_pSourceView != nullptr &&
                m_pSourceView->CheckItemInFolder(folder, rule.strText, false, nullptr))
            {
                return true;
            }
            break;
        }
    }
    return false;
}

// Climbs from the path through its parents in the source view until one is hidden. The path's own
// flag is not looked at, so the caller tests that itself. A parent that cannot be found or read
// ends the climb with "not hidden". The source view must be set, which ScanNextFolder checks
// before any step.
bool CDBFileSys::IsUnderHiddenFolder(std::u16string_view path)
{
    std::u16string current(path);
    while (!current.empty() && current != u"/")
    {
        std::u16string parent;
        FileItemInfo folder;
        if (!m_pSourceView->GetPathID(current, parent) || parent.empty() ||
            m_pSourceView->GetItemInfo(parent, folder) != kViewOk)
        {
            return false;
        }
        if (folder.bHidden)
        {
            return true;
        }
        current = parent;
    }
    return false;
}

// Settles the time that tells old entries from fresh ones. The value in memory goes first, then
// the one stored by an earlier run; a new one is made when the caller asks for it or neither
// exists.
bool CDBFileSys::PassStart(bool newPass)
{
    if (!newPass && m_ullPassStart == 0 && m_fn.pReadConfigValue != nullptr)
    {
        WCHAR text[64] = {};
        if ((m_fn.pReadConfigValue(m_hCache, kCacheConfigPassStart, text) & 0xFF) != 0)
        {
            m_ullPassStart = ParsePassText(text);
        }
    }
    if (newPass || m_ullPassStart == 0)
    {
        const UINT64 now =
            platform::base::FileTimeToUInt64(platform::base::GetSystemTimeAsFileTime());
        if (m_fn.pSaveConfigValue == nullptr ||
            (m_fn.pSaveConfigValue(m_hCache, kCacheConfigPassStart, PassText(now).c_str()) &
             0xFF) == 0)
        {
            return false;
        }
        // Taken over only after the save succeeded, so a failed save leaves the earlier start in
        // force.
        m_ullPassStart = now;
    }
    return true;
}

bool CDBFileSys::OpenRefreshBatch()
{
    if (m_bRefreshBatch)
    {
        return true;
    }
    if (m_lastBatchEnd)
    {
        const auto since = std::chrono::steady_clock::now() - *m_lastBatchEnd;
        if (since < kRefreshPause)
        {
            // Sleeps only for the rest of the pause: if 4 ms have gone by since the last batch
            // ended, 6 ms remain.
            std::this_thread::sleep_for(kRefreshPause - since);
        }
    }
    if (!Ready() || m_fn.pTransactionBegin == nullptr ||
        (m_fn.pTransactionBegin(m_hCache) & 0xFF) == 0)
    {
        return false;
    }
    m_bRefreshBatch = true;
    m_nBatchFolders = 0;
    m_batchStart = std::chrono::steady_clock::now();
    return true;
}

// Answers true when no batch is open, so callers need not ask first. After a failed commit the
// changes are rolled back, and on either outcome the batch counts as closed.
bool CDBFileSys::CommitRefreshBatch()
{
    if (!m_bRefreshBatch)
    {
        return true;
    }
    m_bRefreshBatch = false;
    m_lastBatchEnd = std::chrono::steady_clock::now();
    if (m_fn.pTransactionCommit != nullptr && (m_fn.pTransactionCommit(m_hCache) & 0xFF) != 0)
    {
        return true;
    }
    if (m_fn.pTransactionRollback != nullptr)
    {
        m_fn.pTransactionRollback(m_hCache);
    }
    return false;
}

void CDBFileSys::DropRefreshBatch()
{
    if (m_bRefreshBatch && m_fn.pTransactionRollback != nullptr)
    {
        m_fn.pTransactionRollback(m_hCache);
        m_lastBatchEnd = std::chrono::steady_clock::now();
    }
    m_bRefreshBatch = false;
}

HRESULT CDBFileSys::ScanNextFolder(bool newPass, std::u16string* pFolder)
{
    if (m_pSourceView == nullptr || !Ready() || m_fn.pFindOldItem == nullptr)
    {
        return E_FAIL;
    }
    // A pass start that is written is a change of its own.
    if ((newPass || m_ullPassStart == 0) && !CommitRefreshBatch())
    {
        return E_FAIL;
    }
    // The pass start has to be settled before the batch opens: written inside it, a rollback would
    // take the stored start back while m_ullPassStart kept the new one.
    if (!PassStart(newPass) || !OpenRefreshBatch())
    {
        return E_FAIL;
    }
    WCHAR buffer[MAX_PATH] = {};
    HRESULT answer = E_FAIL;
    struct InRefresh
    {
        bool& flag;
        explicit InRefresh(bool& on) : flag(on) { flag = true; }
        ~InRefresh() { flag = false; }
    } inRefresh(m_bInRefresh);
    // Old folders (1) are worked off before old files (0), which are looked at only when no folder
    // is left. The answer then stays E_FAIL, which ends the caller's loop.
    if ((m_fn.pFindOldItem(m_hCache, buffer, 1) & 0xFF) == 0)
    {
        RefreshOldFiles();
        CommitRefreshBatch();
    }
    else if (!RefreshFolder(buffer))
    {
        // The rollback also undoes the folders finished earlier in this batch, so they are found
        // as old again.
        DropRefreshBatch();
    }
    else if (++m_nBatchFolders < kRefreshBatchFolders &&
             std::chrono::steady_clock::now() - m_batchStart < kRefreshBatchTime)
    {
        // The batch stays open for the next step. After 2047 folders it is still open; the 2048th
        // commits it, as does a folder that ends a second or more after the batch began.
        answer = S_OK;
    }
    else
    {
        answer = CommitRefreshBatch() ? S_OK : E_FAIL;
    }
    if (pFolder != nullptr)
    {
        *pFolder = buffer;
    }
    return answer;
}

std::unordered_map<std::u16string, FileItemInfo>
CDBFileSys::CachedFiles(const std::u16string& folder)
{
    std::unordered_map<std::u16string, FileItemInfo> cached;
    CViewScan* scan = StartScan(folder, 0, false);
    if (scan == nullptr)
    {
        return cached;
    }
    FileItemInfo item;
    while (ScanNext(scan, item) == 0)
    {
        // The key is copied out first because the item is moved into the map; the item is then
        // reset, so that the next entry does not start from a moved-from one.
        std::u16string path = item.strPath;
        cached.emplace(std::move(path), std::move(item));
        item = FileItemInfo();
    }
    EndScan(scan);
    return cached;
}

// One folder, in the refresh's transaction: its files as the source lists
// them now, its new sub-folders, and what went from it since the last pass.
bool CDBFileSys::RefreshFolder(const std::u16string& folder)
{
    if (m_fn.pItemRemoveEx == nullptr || m_fn.pRemoveOldItems == nullptr ||
        m_fn.pUpdateFolderScanTime == nullptr)
    {
        return false;
    }
    // An excluded folder is removed from the cache instead of being listed. The empty name means
    // that rules on names cannot match here, only those on the path or on the folder's content.
    // ItemRemoveEx answers zero on success, unlike FindOldItem, where zero means nothing was
    // found.
    if (IsSystemFolder(folder) || IsHideItem(folder, folder, u""))
    {
        return m_fn.pItemRemoveEx(m_hCache, folder.c_str(), 1) == 0;
    }
    // One reading of the folder gives its files and its sub-folders.
    std::vector<FileItemInfo> files;
    std::vector<FileItemInfo> folders;
    if (!m_pSourceView->ListFolder(folder, files, folders))
    {
        // A folder removed since its parent was listed leaves the cache
        // here, or every later pass would stop at it.
        FileItemInfo gone;
        // A folder that the source still knows but could not list fails the step, so a passing
        // read error does not cost it its entries.
        return m_pSourceView->GetItemInfo(folder, gone) != kViewOk &&
               m_fn.pItemRemoveEx(m_hCache, folder.c_str(), 1) == 0;
    }
    // What the cache holds of the folder's files, in one query.
    const std::unordered_map<std::u16string, FileItemInfo> cached = CachedFiles(folder);
    // Once a write fails this stays false: the loops run on without writing, and the step fails as
    // a whole.
    bool written = true;
    for (FileItemInfo& item : files)
    {
        if (!written || !MatchExtension(item.strPath))
        {
            continue;
        }
        const auto found = cached.find(item.strPath);
        if (found == cached.end())
        {
            item.anIntegers.fill(-1);
            for (std::u16string& text : item.astrTexts)
            {
                text.clear();
            }
            written = SUCCEEDED(AppendItemToCache(item, 0));
            continue;
        }
        // The metadata belongs to the file as it was: a file that changed
        // gets it computed again.
        const FileItemInfo& kept = found->second;
        if (kept.ullModified == item.ullModified && kept.ullSize == item.ullSize)
        {
            // Only the metadata comes from the cache; the other fields are those the source has
            // just listed.
            item.anIntegers = kept.anIntegers;
            item.astrTexts = kept.astrTexts;
        }
        written = SetItemProperties(item.strPath, item);
    }
    for (FileItemInfo& item : folders)
    {
        // Folders are looked up and stored with a trailing separator, so it has to be added before
        // the lookup. A sub-folder that is already stored is not written again.
        item.strPath = WithSeparator(item.strPath);
        FileItemInfo known;
        if (written && GetItemProperties(known, item.strPath) < 0)
        {
            written = SUCCEEDED(AppendItemToCache(item, 1));
        }
    }
    const DWORD high = static_cast<DWORD>(m_ullPassStart >> 32);
    const DWORD low = static_cast<DWORD>(m_ullPassStart);
    // The failure flag is tested first, so nothing is removed as old after an incomplete write.
    return written && m_fn.pRemoveOldItems(m_hCache, folder.c_str(), high, low) == 0 &&
           m_fn.pItemRemoveEx(m_hCache, folder.c_str(), 1) == 0 &&
           m_fn.pUpdateFolderScanTime(m_hCache, folder.c_str(), high, low) == 0;
}

// Goes through the files still old once no old folder is left. Each is checked against the source:
// one that is gone, hidden, below a hidden folder or not stored under its path is removed, and the
// others are written again.
void CDBFileSys::RefreshOldFiles()
{
    if (m_fn.pItemRemoveEx == nullptr)
    {
        return;
    }
    std::vector<WCHAR> buffer(3 * MAX_PATH);
    while ((m_fn.pFindOldItem(m_hCache, buffer.data(), 0) & 0xFF) != 0)
    {
        const std::u16string path(buffer.data());
        FileItemInfo fresh;
        FileItemInfo cached;
        if (m_pSourceView->GetItemInfo(path, fresh) == kViewOk && !fresh.bHidden &&
            !IsUnderHiddenFolder(path) && GetItemProperties(cached, path) >= 0)
        {
            // With the modification time unchanged the cached record is written back, metadata
            // included; otherwise the source's entry replaces it.
            FileItemInfo& kept = cached.ullModified == fresh.ullModified ? cached : fresh;
            if (!SetItemProperties(path, kept))
            {
                // The loop ends only when no old file is found, so it has to stop at a file it
                // could not renew.
                return;
            }
        }
        else
        {
            m_fn.pItemRemoveEx(m_hCache, path.c_str(), 0);
        }
    }
}
