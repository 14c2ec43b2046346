#pragma once

// One category session: the source it shows (the PC or a phone), the view
// through which it reaches the files, the root category of the kind its
// playlist extension picks, and the session-wide state the exports work
// with (busy flag, last error, attribute counters, search result, hidden
// folders). Calls on one session never overlap: every export holds the
// session's call lock, so a call from another thread waits for the one
// that runs; a call that comes back into the session while one of its tree
// operations runs (on the same thread) is refused with its busy answer.

#include "lib/categories/SearchResult.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/ShelverTypes.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CCategory;
class CCategoryRecently;
class CComFileSys;
class CDBFileSys;
class CRefreshCloser;

enum CategoryRootKind
{
    enumCategoryRootKind_Collection = 0,
    enumCategoryRootKind_Ydr = 1,        // ".tsy"
    enumCategoryRootKind_M3u = 2,        // ".m3u"
    enumCategoryRootKind_Pls = 3,        // ".pls"
    enumCategoryRootKind_Pla = 4,        // ".pla", device playlists
    enumCategoryRootKind_Wmp = 5,        // ".wmp"
    enumCategoryRootKind_FlatFolder = 6, // no extension
    enumCategoryRootKind_Cdb = 7,        // ".cdb", the file-cache database
    enumCategoryRootKind_Itunes = 8,     // ".its"
    enumCategoryRootKind_Sac = 9,        // ".Sac", cached playlist folders
};

// Stored for the caller; no operation of the library calls it.
using NShelverCallback = void*;

constexpr int kMaxHiddenFolders = 16;
constexpr char16_t kRecentTypeKey[] = u"PlaylistRecently";

class CCategorySession
{
public:
    struct CreateArguments
    {
        const SourceInfo* pInfo = nullptr;
        std::u16string strScanPath;
        std::u16string strRootPath;
        std::u16string strFilterList;
        std::u16string strPlaylistPath;
        std::u16string strPlaylistExt;
        bool bFlag = false;
    };

    // A session, or null when its view is missing or not ready after the
    // attempts of a device that is still coming up.
    static CCategorySession* Create(const CreateArguments& arguments);
    ~CCategorySession();
    CCategorySession(const CCategorySession&) = delete;
    CCategorySession& operator=(const CCategorySession&) = delete;

    // Marks the session busy for as long as it lives.
    class CBusy
    {
    public:
        explicit CBusy(CCategorySession& session) : m_session(session) { m_session.m_bBusy = true; }
        ~CBusy() { m_session.m_bBusy = false; }
        CBusy(const CBusy&) = delete;
        CBusy& operator=(const CBusy&) = delete;

    private:
        CCategorySession& m_session;
    };

    bool IsBusy() const { return m_bBusy; }
    // Held by every export for its call (see ExportHelpers.h).
    std::recursive_mutex& CallLock() { return m_callLock; }
    DWORD GetLastError() const { return m_dwLastError; }
    void SetLastError(DWORD error) { m_dwLastError = error; }
    CCategory* Root() const { return m_pRoot; }
    CComFileSys* View() const { return m_pView.get(); }
    // The file-cache view of a ".cdb" session, else null.
    CDBFileSys* CacheView() const { return m_pCacheView.get(); }
    // After a refresh step, under the call lock: a transaction the step
    // left open is committed once the steps stop (RefreshCloser.h).
    void AfterRefreshStep();
    CNodeIndex& Index() { return *m_pIndex; }
    CategoryRootKind RootKind() const { return m_eRootKind; }
    const std::u16string& PlaylistFolder() const { return m_strPlaylistFolder; }
    const std::u16string& ScanPath() const { return m_strScanPath; }
    const SourceInfo& Source() const { return m_source; }

    // Nodes of this session's tree, by id.
    CBaseNode* FindNode(ItemID id) const;
    CCategory* FindCategory(ItemID id) const;
    // A category strictly below the root.
    CCategory* FindCategoryBelowRoot(ItemID id) const;
    CFileNode* FindFile(ItemID id) const;

    // Custom attribute ids: 11-26 integers, 27-42 texts; 1 when all are taken.
    int AddAttribution(int kind);
    bool AutoSave() const { return m_bAutoSave; }
    void SetAutoSave(bool on) { m_bAutoSave = on; }
    // The index's auto-save generation when the whole tree last took the
    // session's flag (0: never).
    UINT64 AutoSaveGiven() const { return m_nAutoSaveGiven; }
    void SetAutoSaveGiven(UINT64 generation) { m_nAutoSaveGiven = generation; }

    // The caller's copy of the source description, made on first request.
    SourceInfo* CallerSourceInfo();
    void SetCallback(NShelverCallback callback, void* userData);

    // Reloads a node of the tree (see NShelver_Update).
    void Update(ItemID node, bool force);
    [[nodiscard]] HRESULT OperateParam(int id, const void* value);

    // The recently used list switch, and the list kept at the root's end.
    bool RecentSwitch() const { return m_bRecentSwitch; }
    CCategoryRecently* FindRecent() const;

    [[nodiscard]] HRESULT AddHideFolder(int kind, std::u16string_view folder);
    // Refreshes every file node of the old path from the file at the new path.
    bool ReplaceItem(std::u16string_view oldPath, std::u16string_view newPath);

    std::unique_ptr<CSearchResult>& Search() { return m_pSearch; }

    // The registered playlist plug-in: its library file name (empty: none)
    // and the name it was registered under.
    const std::u16string& ExternLibrary() const { return m_strExternLibrary; }
    const std::u16string& ExternName() const { return m_strExternName; }
    void SetExternPlaylist(std::u16string_view library, std::u16string_view name)
    {
        m_strExternLibrary = library;
        m_strExternName = name;
    }
    // True, with the last error set, when the root's plug-in threw and was
    // unloaded since the last report.
    bool NotePluginFault();

private:
    explicit CCategorySession(const CreateArguments& arguments);
    bool Init(const CreateArguments& arguments);
    CCategory* MakeRoot(CategoryRootKind kind, const std::u16string& rootPath);
    void ReloadPlaylistRoot(bool force);

    std::recursive_mutex m_callLock;
    SourceInfo m_source{};
    std::u16string m_strFilterList;
    std::unique_ptr<CNodeIndex> m_pIndex;
    std::unique_ptr<CComFileSys> m_pView;
    std::unique_ptr<CDBFileSys> m_pCacheView;
    std::unique_ptr<CRefreshCloser> m_pRefreshCloser; // made by the first open step
    CCategory* m_pRoot = nullptr;
    std::unique_ptr<CSearchResult> m_pSearch;
    int m_nNextCustomInteger = 0;
    int m_nNextCustomText = 0;
    NShelverCallback m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
    SourceInfo* m_pCallerSource = nullptr;
    bool m_bBusy = false;
    CategoryRootKind m_eRootKind = enumCategoryRootKind_Collection;
    std::u16string m_strPlaylistFolder;
    std::u16string m_strScanPath;
    DWORD m_dwLastError = 0;
    std::array<std::optional<std::pair<int, std::u16string>>, kMaxHiddenFolders> m_HiddenFolders;
    bool m_bRecentSwitch = false;
    bool m_bAutoSave = false;
    UINT64 m_nAutoSaveGiven = 0;
    std::u16string m_strExternLibrary;
    std::u16string m_strExternName;
};

// The last error of a session whose playlist plug-in threw.
constexpr DWORD kLastErrorPluginFault = static_cast<DWORD>(E_UNEXPECTED);
