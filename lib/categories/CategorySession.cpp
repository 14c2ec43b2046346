/*
 * Builds a session for one source and keeps its category tree in step with the files. Creation
 * picks a file view from the device path, then a root category from the playlist extension, and
 * repeats the second part while the device is not ready. After that, lookups go through the node
 * index, reloads go through the root or a single category, and file replacements go from the index
 * to the categories that hold the file. The tree works on the view, the index and the cache view
 * that the session owns, so the path rule must be set before the first node and the tree must end
 * before them.
 */
#include "lib/categories/CategorySession.h"

#include "lib/categories/CategoryPlugin.h"
#include "lib/categories/PlayerPlaylists.h"
#include "lib/categories/RefreshCloser.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/CategoryRecently.h"
#include "lib/categories/model/Collection.h"
#include "lib/categories/model/DBFileSys.h"
#include "lib/categories/model/FlatFolder.h"
#include "lib/categories/model/MSSFileSys.h"
#include "lib/categories/model/PlaylistCdb.h"
#include "lib/categories/model/PlaylistM3u.h"
#include "lib/categories/model/PlaylistPla.h"
#include "lib/categories/model/PlaylistSac.h"
#include "lib/categories/model/PlaylistYDR.h"
#include "lib/categories/model/WinFileSys.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/debug_output.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/device/mount_table.h"
#include "platform/fs/path_case.h"
#include "platform/fs/paths.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <cstring>

namespace
{
// Eight attempts have seven waits between them, so a source that never gets ready costs 7 * 256 =
// 1792 ms of sleep before creation gives up.
constexpr int kInitAttempts = 8;
constexpr DWORD kInitRetryMs = 256;

struct RootKindEntry
{
    const char16_t* pszExtension;
    CategoryRootKind eKind;
};

// The flat folder has no entry because Init picks it for an empty extension, before this table is
// consulted. Extensions are kept with their dot.
constexpr RootKindEntry kRootKinds[] = {
    {u".tsy", enumCategoryRootKind_Ydr},    {u".m3u", enumCategoryRootKind_M3u},
    {u".pls", enumCategoryRootKind_Pls},    {u".pla", enumCategoryRootKind_Pla},
    {u".wmp", enumCategoryRootKind_Wmp},    {u".cdb", enumCategoryRootKind_Cdb},
    {u".its", enumCategoryRootKind_Itunes}, {u".Sac", enumCategoryRootKind_Sac},
};

// Compares without regard to case, so ".M3U" gives the M3u kind and ".sac" the Sac kind. An
// extension that the table lacks gives a plain collection, not a failure.
CategoryRootKind KindOfExtension(std::u16string_view extension)
{
    for (const RootKindEntry& entry : kRootKinds)
    {
        if (platform::base::EqualsNoCase(extension, entry.pszExtension))
        {
            return entry.eKind;
        }
    }
    return enumCategoryRootKind_Collection;
}

// The text must end with a null. The length test makes a text shorter than the prefix fail, such
// as "MT" against "MTP:".
bool StartsWithAscii(const WCHAR* text, std::u16string_view prefix)
{
    const std::u16string_view view(text, platform::base::WideLength(text));
    return view.size() >= prefix.size() &&
           platform::base::EqualsAsciiNoCase(view.substr(0, prefix.size()), prefix);
}
// How the names of the session's source compare: as the file system that
// holds the scan folder compares them (a phone's storage reached as a drive
// by its mount point, folded when it has none), folded on MTP storage.
platform::fs::PathCase PathRuleOf(const SourceInfo& source, std::u16string_view scanPath)
{
    switch (source.dwSourceKind)
    {
    case enumCategorySourceKind_PortableDevice:
        return platform::fs::kPortableDeviceCase;
    case enumCategorySourceKind_MassStorage:
    {
        const auto native =
            platform::device::ToNativePath(platform::base::Utf16ToUtf8(source.wszStoragePath));
        return native ? platform::fs::PathCaseOf(*native) : platform::fs::PathCase::Folded;
    }
    default:
        return platform::fs::PathCaseOf(platform::fs::PathFromWide(scanPath));
    }
}
} // namespace

// A constructor can't report failure, so it leaves m_pView null for a null description or a device
// path with an unknown prefix. Init then refuses on each attempt and Create returns null.
CCategorySession::CCategorySession(const CreateArguments& arguments)
    : m_pIndex(std::make_unique<CNodeIndex>())
{
    if (arguments.pInfo == nullptr)
    {
        return;
    }
    // Only the leading kSourceInfoKeptBytes are taken from the caller. The rest of m_source keeps
    // the zeros of its initializer.
    std::memcpy(&m_source, arguments.pInfo, kSourceInfoKeptBytes);
    std::memset(m_source.abReserved, 0, sizeof m_source.abReserved);
    // The device path alone decides the source kind and overwrites the one the caller passed:
    // empty means the PC, "MSC:" mass storage and "MTP:" a portable device.
    if (m_source.wszDevicePath[0] == 0)
    {
        m_source.dwSourceKind = enumCategorySourceKind_PC;
        m_pView = std::make_unique<CWinFileSys>();
    }
    else if (StartsWithAscii(m_source.wszDevicePath, u"MSC:"))
    {
        m_source.dwSourceKind = enumCategorySourceKind_MassStorage;
        m_pView = std::make_unique<CMSSFileSys>();
    }
    else if (StartsWithAscii(m_source.wszDevicePath, u"MTP:"))
    {
        m_source.dwSourceKind = enumCategorySourceKind_PortableDevice;
        m_pView = std::make_unique<CMSSFileSys>();
    }
    if (m_pView == nullptr)
    {
        return;
    }
    // The view gets the address of the session's own record. m_source is declared before m_pView
    // and so is destroyed after it; keep that order.
    m_pView->SetSourceInfo(&m_source);
    // A copy, cut to what the session keeps: the caller's text stays as it was.
    m_strFilterList = platform::base::ToLower(
        std::u16string_view(arguments.strFilterList).substr(0, MAX_PATH - 1));
}

// The constructor runs once and only Init is repeated. Init's checks for a ready view and
// resolvable paths come before it makes a root, so a refused attempt leaves no tree for the next
// one to clear. The caller owns the returned session.
CCategorySession* CCategorySession::Create(const CreateArguments& arguments)
{
    auto pSession = std::unique_ptr<CCategorySession>(new CCategorySession(arguments));
    for (int attempt = 0; attempt < kInitAttempts; ++attempt)
    {
        if (pSession->Init(arguments))
        {
            return pSession.release();
        }
        // No wait after the last attempt, since nothing would follow it.
        if (attempt + 1 < kInitAttempts)
        {
            platform::sync::Sleep(kInitRetryMs);
        }
    }
    return nullptr;
}

CCategorySession::~CCategorySession()
{
    // Nothing commits behind the tree's last writes.
    m_pRefreshCloser.reset();
    // The closer refers to the call lock and the cache view, so it goes first. The tree is
    // destroyed by hand here, while the index and the views it was given still exist; the members
    // themselves end only after this body.
    m_pSearch.reset();
    CCategory::Destroy(m_pRoot);
    m_pRoot = nullptr;
    platform::com::CoTaskMemFree(m_pCallerSource);
}

// Does nothing for a session without a cache view or when the step left no batch open. The closer
// is made at the first open batch and armed again after each further one.
void CCategorySession::AfterRefreshStep()
{
    if (m_pCacheView == nullptr || !m_pCacheView->HoldsRefreshBatch())
    {
        return;
    }
    if (m_pRefreshCloser == nullptr)
    {
        m_pRefreshCloser = std::make_unique<CRefreshCloser>(m_callLock, *m_pCacheView);
    }
    m_pRefreshCloser->Arm();
}

// Returns false when the view is not ready, a path does not resolve or no root can be made, and
// Create then tries again. Once the root exists nothing below fails the session: a rejected
// extension or an uncached scan folder is only reported.
bool CCategorySession::Init(const CreateArguments& arguments)
{
    if (m_pView == nullptr || !m_pView->IsReady())
    {
        return false;
    }
    std::u16string scanPath;
    std::u16string rootPath;
    if (!ResolvePath(*m_pView, arguments.strScanPath, &scanPath) ||
        !ResolvePath(*m_pView, arguments.strRootPath, &rootPath))
    {
        return false;
    }
    // Decided once, before the tree has a node.
    const platform::fs::PathCase rule = PathRuleOf(m_source, scanPath);
    // The view and the index must share one rule, otherwise a path the view takes as the same file
    // could be missed in the index. MakeRoot also copies the view's rule to the cache view, so
    // this has to come before it.
    m_pView->SetPathRule(rule);
    m_pIndex->SetPathRule(rule);
    CategoryRootKind kind = enumCategoryRootKind_FlatFolder;
    if (!arguments.strPlaylistExt.empty())
    {
        // Without a playlist path the root path serves as the playlist folder. If the chosen path
        // does not resolve, the root becomes a plain collection, which is built on rootPath and
        // does not need m_strPlaylistFolder.
        const std::u16string& playlistPath =
            arguments.strPlaylistPath.empty() ? arguments.strRootPath : arguments.strPlaylistPath;
        kind = ResolvePath(*m_pView, playlistPath, &m_strPlaylistFolder)
                   ? KindOfExtension(arguments.strPlaylistExt)
                   : enumCategoryRootKind_Collection;
    }
    CCategory* pRoot = MakeRoot(kind, rootPath);
    if (pRoot == nullptr)
    {
        return false;
    }
    m_pRoot = pRoot;
    m_eRootKind = kind;
    m_strScanPath = scanPath;
    // In effect the flag reaches the Ydr, M3u, Pls, Pla, Cdb and Sac roots.
    if (kind != enumCategoryRootKind_Collection && kind != enumCategoryRootKind_Wmp &&
        kind != enumCategoryRootKind_FlatFolder && kind != enumCategoryRootKind_Itunes)
    {
        pRoot->SetRootFlag(arguments.bFlag);
    }
    pRoot->SetSourcePath(scanPath);
    pRoot->SetSortOrder(1, true);
    std::u16string extension;
    // The added space closes the last extension, so no extra step is needed after the loop. Two
    // separators in a row pass an empty string on: "mp3; wma" gives "mp3", "" and "wma".
    for (char16_t c : m_strFilterList + u' ')
    {
        if (c != u' ' && c != u';')
        {
            extension += c;
            continue;
        }
        if (pRoot->AddExtension(extension) < 0)
        {
            const std::string line = "Shelver: the extension " +
                                     platform::base::Utf16ToUtf8(extension) +
                                     " of the filter list is too long and is left out\n";
            platform::base::OutputDebugStringA(line.c_str());
        }
        extension.clear();
    }
    pRoot->SetSourceInfo(&m_source);
    pRoot->SetCategoryPath(rootPath);
    // Only a ".cdb" root has a cache view. Its scan folder is entered as a folder item, and a
    // failure is noted for that path without ending creation.
    if (m_pCacheView != nullptr && !scanPath.empty())
    {
        FileItemInfo root;
        root.bFolder = true;
        root.strPath = scanPath;
        if (m_pCacheView->AddItemToCache(root, 3) != 0)
        {
            NoteNotCached(scanPath);
        }
    }
    return true;
}

// Collection and flat folder roots are built on rootPath, the others on m_strPlaylistFolder, which
// Init must have resolved by then. The result is a raw pointer that the session destroys in its
// destructor.
CCategory* CCategorySession::MakeRoot(CategoryRootKind kind, const std::u16string& rootPath)
{
    switch (kind)
    {
    case enumCategoryRootKind_Collection:
        return new CCollection(m_pView.get(), m_pIndex.get(), rootPath);
    case enumCategoryRootKind_Ydr:
        return new CPlaylistYDR(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder);
    case enumCategoryRootKind_Pls:
        return new CPlaylists(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder);
    case enumCategoryRootKind_M3u:
        return new CPlaylistM3u(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder);
    case enumCategoryRootKind_Pla:
        return new CPlaylistPla(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder);
    case enumCategoryRootKind_Wmp:
        return new CWmpPls(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder);
    case enumCategoryRootKind_Itunes:
        return new CItunesPls(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder);
    case enumCategoryRootKind_FlatFolder:
        return new CFlatFolder(m_pView.get(), m_pIndex.get(), rootPath);
    case enumCategoryRootKind_Sac:
        return new CPlaylistSac(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder);
    case enumCategoryRootKind_Cdb:
        // The cache opens once it knows its source and its filter.
        m_pCacheView = std::make_unique<CDBFileSys>();
        m_pCacheView->SetPathRule(m_pView->PathRule());
        m_pCacheView->SetProperty(enumDBFileSysProperty_SourceView, m_pView.get());
        if (!m_strFilterList.empty())
        {
            m_pCacheView->SetProperty(enumDBFileSysProperty_Filter, m_strFilterList.c_str());
        }
        m_pCacheView->SetProperty(enumDBFileSysProperty_CacheFile,
                                  JoinPath(m_strPlaylistFolder, u"NFileCache.cdb").c_str());
        // The playlist only borrows the cache view. The session owns it and destroys the root
        // first.
        return new CPlaylistCdb(m_pView.get(), m_pIndex.get(), m_strPlaylistFolder,
                                m_pCacheView.get());
    default:
        return nullptr;
    }
}

// Id 0 stands for no node. The root test makes lookups answer null while the session has no tree.
CBaseNode* CCategorySession::FindNode(ItemID id) const
{
    return id == 0 || m_pRoot == nullptr ? nullptr : m_pIndex->Find(id);
}

CCategory* CCategorySession::FindCategory(ItemID id) const
{
    return id == 0 || m_pRoot == nullptr ? nullptr : m_pIndex->FindCategory(id);
}

// An unknown id and the root's own id both give null, so callers can't tell them apart.
CCategory* CCategorySession::FindCategoryBelowRoot(ItemID id) const
{
    CCategory* pCategory = FindCategory(id);
    return pCategory == m_pRoot ? nullptr : pCategory;
}

CFileNode* CCategorySession::FindFile(ItemID id) const
{
    return id == 0 || m_pRoot == nullptr ? nullptr : m_pIndex->FindFile(id);
}

// Returns -1 for a kind other than 1 or 2, and 1 when the session is busy or the kind is used up.
// Ids start at 11, so 1 can't be mistaken for one. The third integer gets 11 + 2 = 13, the third
// text 27 + 2 = 29. The counters only grow, so an id is not given out twice.
int CCategorySession::AddAttribution(int kind)
{
    if (kind != 1 && kind != 2)
    {
        return -1;
    }
    int& next = kind == 1 ? m_nNextCustomInteger : m_nNextCustomText;
    if (m_bBusy || next >= kCustomAttributeCount)
    {
        return 1;
    }
    return (kind == 1 ? 11 : 27) + next++;
}

// Later calls return the same block, and the destructor frees it, so the pointer is good only as
// long as the session. What a caller writes into it does not reach m_source. Fields not copied
// below stay zero.
SourceInfo* CCategorySession::CallerSourceInfo()
{
    if (m_pCallerSource == nullptr)
    {
        m_pCallerSource =
            static_cast<SourceInfo*>(platform::com::CoTaskMemAlloc(sizeof(SourceInfo)));
        if (m_pCallerSource == nullptr)
        {
            return nullptr;
        }
        std::memset(m_pCallerSource, 0, sizeof(SourceInfo));
        m_pCallerSource->dwSourceKind = m_source.dwSourceKind;
        m_pCallerSource->ullDeviceModule = m_source.ullDeviceModule;
        m_pCallerSource->ullDevice = m_source.ullDevice;
        std::memcpy(m_pCallerSource->wszDevicePath, m_source.wszDevicePath,
                    sizeof m_source.wszDevicePath);
        std::memcpy(m_pCallerSource->wszStoragePath, m_source.wszStoragePath,
                    sizeof m_source.wszStoragePath);
    }
    return m_pCallerSource;
}

void CCategorySession::SetCallback(NShelverCallback callback, void* userData)
{
    m_pfnCallback = callback;
    m_pCallbackData = userData;
}

// The id decides how value is read: a byte for 1 and 2, a null-terminated wide path for 3 and 4,
// and whatever the root's SetParam expects for 5 to 16.
HRESULT CCategorySession::OperateParam(int id, const void* value)
{
    if (m_pRoot == nullptr || value == nullptr)
    {
        return E_FAIL;
    }
    // Session ids 5-16 are these category parameters, in order.
    static constexpr int kCategoryParams[] = {3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};
    if (id == 1)
    {
        m_bRecentSwitch = *static_cast<const BYTE*>(value) != 0;
        return S_OK;
    }
    if (id == 2)
    {
        // The limit needs a list that already exists. Turning the switch on does not make one; the
        // next playlist reload does.
        CCategoryRecently* pRecent = m_bRecentSwitch ? FindRecent() : nullptr;
        if (pRecent == nullptr)
        {
            return E_FAIL;
        }
        pRecent->SetRecentLimit(*static_cast<const BYTE*>(value));
        return S_OK;
    }
    if (id >= 5 && id <= 16)
    {
        return m_pRoot->SetParam(kCategoryParams[id - 5], value) ? S_OK : E_FAIL;
    }
    // Id 3 adds the folder to the cache and id 4 removes it. Without a cache view both fall
    // through to E_FAIL.
    if ((id == 3 || id == 4) && m_pCacheView != nullptr)
    {
        const auto* folder = static_cast<const WCHAR*>(value);
        if (id == 4)
        {
            return m_pCacheView->RemoveItemsFromCache(folder, 3);
        }
        FileItemInfo root;
        root.bFolder = true;
        root.strPath = folder;
        return m_pCacheView->AddItemToCache(root, 3);
    }
    return E_FAIL;
}

// Taking the fault also clears it in the root, so one fault is reported once. It replaces whatever
// last error was set before.
bool CCategorySession::NotePluginFault()
{
    if (m_pRoot == nullptr || !m_pRoot->TakePluginFault())
    {
        return false;
    }
    m_dwLastError = kLastErrorPluginFault;
    return true;
}

CCategoryRecently* CCategorySession::FindRecent() const
{
    if (m_pRoot == nullptr)
    {
        return nullptr;
    }
    // It is kept as the root's last category: looked for from the end, it is
    // found at once however many albums come before it.
    const auto& categories = m_pRoot->GetCategoryArray();
    const auto found = std::find_if(categories.rbegin(), categories.rend(),
                                    [](CCategory* p) { return p->GetTypeKey() == kRecentTypeKey; });
    // The cast gives null if a category carries the type key but is of another class.
    return found == categories.rend() ? nullptr : dynamic_cast<CCategoryRecently*>(*found);
}

// Takes the first free slot and fails when all are in use. Equal folders are not merged, so adding
// one twice uses two slots.
HRESULT CCategorySession::AddHideFolder(int kind, std::u16string_view folder)
{
    if (m_pView == nullptr)
    {
        return E_FAIL;
    }
    for (auto& slot : m_HiddenFolders)
    {
        if (!slot)
        {
            // One trailing slash is cut, so "/music/" is stored as "/music".
            if (!folder.empty() && folder.back() == u'/')
            {
                folder.remove_suffix(1);
            }
            slot.emplace(kind, std::u16string(folder));
            if (m_pRoot != nullptr && FAILED(m_pRoot->AddHideRule(kind, slot->second)))
            {
                // A rule the root refuses must not keep its slot, or failed calls would use up the
                // table.
                slot.reset();
                return E_FAIL;
            }
            return S_OK;
        }
    }
    return E_FAIL;
}

void CCategorySession::Update(ItemID id, bool force)
{
    // Stands as the answer for a busy session or an unknown id. A finished category update
    // replaces it with 0.
    m_dwLastError = 1;
    CBaseNode* pNode = FindNode(id);
    if (m_bBusy || pNode == nullptr)
    {
        return;
    }
    if (!pNode->IsCategory())
    {
        FileItemInfo record;
        // A file is refreshed only when its modification time differs from the node's. Old and new
        // path are the same here, so ReplaceItem sees no move and saves no playlist.
        if (m_pView->GetItemInfo(pNode->GetPath(), record) == kViewOk &&
            record.ullModified != pNode->GetModified())
        {
            ReplaceItem(pNode->GetPath(), pNode->GetPath());
        }
        return;
    }
    {
        // The inner block limits the busy mark to the tree work, and the destructor clears it even
        // when an exception leaves the block.
        CBusy busy(*this);
        auto* pCategory = static_cast<CCategory*>(pNode);
        // A tree that was never loaded has nothing to refresh step by step, so the first update is
        // a full one.
        if (!force && !m_pRoot->IsLoaded())
        {
            force = true;
        }
        // Only a "Normal" category is updated alone. For any other type the whole root is
        // reloaded, even if the id names a category below it.
        if (pCategory->GetTypeKey() == u"Normal")
        {
            pCategory->Update(force);
        }
        else
        {
            ReloadPlaylistRoot(force);
        }
        // Plug-in collections are added again only after a forced update of the root itself. The
        // result is not checked, so a plug-in that fails to load leaves the update successful.
        if (force && pCategory == m_pRoot && !m_strExternLibrary.empty())
        {
            CCategoryPlugin::AddCollections(*m_pRoot, m_strExternLibrary, m_strExternName);
        }
    }
    m_dwLastError = 0;
    // Must follow the reset to 0, which would otherwise wipe out the plug-in's error.
    NotePluginFault();
}

// Takes the recent list out, updates the root, then refreshes the list against the new nodes and
// puts it back at the end, where FindRecent looks first. An unforced reload also removes library
// folders left without files.
void CCategorySession::ReloadPlaylistRoot(bool force)
{
    // The recently used list survives the reload outside the tree.
    CCategoryRecently* pRecent = m_bRecentSwitch ? FindRecent() : nullptr;
    if (pRecent != nullptr)
    {
        m_pRoot->DetachCategory(pRecent);
    }
    m_pRoot->Update(force);
    if (m_bRecentSwitch)
    {
        if (pRecent == nullptr)
        {
            pRecent = new CCategoryRecently(m_pView.get(), m_pIndex.get(), u"");
            pRecent->SetSourceInfo(&m_source);
        }
        // Path, extension and parent have to be in place before the list's own Update. The path is
        // the playlist folder plus "PlaylistRecently.rct".
        pRecent->SetPath(JoinPath(m_strPlaylistFolder, std::u16string(kRecentTypeKey) + u".rct"));
        pRecent->SetPlaylistExt(u".rct");
        pRecent->SetParent(m_pRoot);
        // Its entries are the library's nodes: a reload made them anew.
        pRecent->Update(pRecent->TakeDropped());
        m_pRoot->AttachChild(pRecent, true);
    }
    const std::vector<CCategory*>& top = m_pRoot->GetCategoryArray();
    if (!force && !top.empty() && top.front()->IsLibrary())
    {
        CCategory* pLibrary = top.front();
        // Runs from the last index down to 1 and leaves index 0 alone: with four categories it
        // visits 3, 2 and 1. Going backwards keeps a removal from shifting the ones still to be
        // visited. An empty array ends the loop at once.
        for (std::size_t i = pLibrary->GetCategoryArray().size(); i-- > 1;)
        {
            CCategory* pFolder = pLibrary->GetCategoryArray()[i];
            if (pFolder->GetFileArray().empty())
            {
                // Detached first, so that the library no longer lists the folder when it is
                // destroyed.
                pLibrary->DetachCategory(pFolder);
                CCategory::Destroy(pFolder);
            }
        }
    }
}

// Reads the file at the new path first and returns false with the tree untouched if that fails.
// Otherwise it returns true, even when no node had the old path.
bool CCategorySession::ReplaceItem(std::u16string_view oldPath, std::u16string_view newPath)
{
    FileItemInfo record;
    if (m_pView == nullptr || m_pRoot == nullptr || oldPath.empty() || newPath.empty() ||
        m_pView->GetItemInfo(newPath, record) != kViewOk)
    {
        return false;
    }
    // Compared by the index's rule: where names are folded, a change of case alone is no move and
    // triggers no save.
    const bool moved = !m_pIndex->SamePath(oldPath, newPath);
    // The holders of every node of the old path, found through the index.
    std::vector<CCategory*> holders;
    // Holders are gathered before anything changes, because the updates below may alter the
    // entries this lookup runs over. Each category is kept once, though it may own several nodes
    // of the path.
    for (CBaseNode* pNode : m_pIndex->WithPath(oldPath))
    {
        if (!pNode->IsCategory())
        {
            for (CCategory* pOwner : static_cast<CFileNode*>(pNode)->Owners())
            {
                if (pOwner != nullptr &&
                    std::find(holders.begin(), holders.end(), pOwner) == holders.end())
                {
                    holders.push_back(pOwner);
                }
            }
        }
    }
    for (CCategory* pCategory : holders)
    {
        const std::vector<CFileNode*>& files = pCategory->GetFileArray();
        for (std::size_t i = files.size(); i-- > 0;)
        {
            // The order of the conditions matters: the child is updated on each match, and only
            // then do the move and auto-save tests decide about saving. With the tests in front, a
            // plain refresh would be skipped.
            if (m_pIndex->SamePath(files[i]->GetPath(), oldPath) &&
                pCategory->UpdateFileChild(static_cast<int>(i), false, &record) && moved &&
                m_bAutoSave)
            {
                pCategory->SaveChanges();
            }
        }
    }
    return true;
}
