#pragma once

// A media manager: one category session of the category library (bound by
// name from "Shelver.dll" in the program folder) for one side (the PC or
// the phone) and one media kind, and the media tree built from it. The
// main window keeps the managers in nine process-wide slots (GetMediaMgt).
//
// Guarantees: every call into the session is made under the manager's
// lock, so the data providers and the album sync engine may use the same
// session from other threads. A PC session's file-cache scan runs, one
// folder per step under the lock, either on a thread of its own once the
// tree is built (the tree shows its findings at the next build) or, for a
// caller that waits for it anyway, on the caller's thread before the tree
// is built (CacheScanMode); its end is reported through the scan handler.
// A PC music session may read the media player's library it is linked to
// behind its first tree, on a thread of its own (LinkedLibraryRead); the
// lock is held for that whole read, so the session's other users wait for
// it, and the manager's destruction waits for its end.
// Limits: the section list is not locked; it is rebuilt only by the
// manager's own builds and read by its users between them. A missing
// library or function makes each operation answer its empty value.

#include "app/settings/MediaItems.h"
#include "lib/categories/Shelver.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CConfigurationProvider;
struct DriveInfo;

enum MediaKind : INT32
{
    enumMediaKind_Music = 0,
    enumMediaKind_Photo = 1,
    enumMediaKind_Video = 2,
    enumMediaKind_Podcast = 3,
    enumMediaKind_Map = 1004,
    enumMediaKind_None = 1000,
};
enum MediaSide : INT32
{
    enumMediaSide_PC = 0,
    enumMediaSide_Device = 1,
};

// When a PC session's opening brings its file cache up to date.
enum class CacheScanMode
{
    // On a thread of its own once the tree is built: the caller goes on at
    // once, and a forced update after the scan shows what it found.
    AfterTree,
    // On the caller's thread, before the session's one update: the tree is
    // built once, from the scanned cache.
    BeforeTree,
};

// When a PC music session reads the media player's library it is linked
// to (its "Music" list and playlists, a list entry per song).
enum class LinkedLibraryRead
{
    // With the session's opening: the first tree holds the player's lists.
    WithTree,
    // Later, on a thread of its own (StartLinkedLibraryRead): the first
    // tree has the player's section without its lists, and a build after
    // the read shows them.
    Behind,
};

// The category library's functions as the media library binds them.
struct ShelverFunctions
{
#define TSY_SHELVER_FUNCTION(name) decltype(&NShelver_##name) name = nullptr;
    TSY_SHELVER_FUNCTION(Create)
    TSY_SHELVER_FUNCTION(Destroy)
    TSY_SHELVER_FUNCTION(Update)
    TSY_SHELVER_FUNCTION(GetNum)
    TSY_SHELVER_FUNCTION(GetRootID)
    TSY_SHELVER_FUNCTION(GetItemID)
    TSY_SHELVER_FUNCTION(OperateParam)
    TSY_SHELVER_FUNCTION(AddExternPlaylist)
    TSY_SHELVER_FUNCTION(RemoveExternPlaylist)
    TSY_SHELVER_FUNCTION(ScanNextFolderInCache)
    TSY_SHELVER_FUNCTION(GetItemAttribute)
    TSY_SHELVER_FUNCTION(GetPathByID)
    TSY_SHELVER_FUNCTION(GetExternPlaylistType)
    TSY_SHELVER_FUNCTION(FindItemInFolder)
    TSY_SHELVER_FUNCTION(NewCategory)
    TSY_SHELVER_FUNCTION(AddHideFolder)
    TSY_SHELVER_FUNCTION(GetExternPlaylistInfos)
    TSY_SHELVER_FUNCTION(GetExternPlaylistInfosEx)
    TSY_SHELVER_FUNCTION(RemoveCategory)
    TSY_SHELVER_FUNCTION(InsertMedia)
    TSY_SHELVER_FUNCTION(InsertMedias)
    TSY_SHELVER_FUNCTION(GetSourceInfo)
    TSY_SHELVER_FUNCTION(GetTotalFileNumOfExternPlaylist)
    TSY_SHELVER_FUNCTION(CheckDeviceInfo)
    TSY_SHELVER_FUNCTION(CreateExtrenPlaylist)
    TSY_SHELVER_FUNCTION(SetOperateState)
    TSY_SHELVER_FUNCTION(NotifyFileChange)
    TSY_SHELVER_FUNCTION(GetMultiRoots)
    TSY_SHELVER_FUNCTION(SaveChanges)
    TSY_SHELVER_FUNCTION(GetMediaStringValue)
    TSY_SHELVER_FUNCTION(SetItemExtAttributes)
    TSY_SHELVER_FUNCTION(SetItemAttribute)
#undef TSY_SHELVER_FUNCTION
};

// Used bytes under an item, free and total bytes of its storage.
struct StorageSpace
{
    INT64 llUsed = 0;
    INT64 llFree = 0;
    INT64 llTotal = 0;
};

class CComMediaMgt
{
public:
    explicit CComMediaMgt(INT32 side);
    virtual ~CComMediaMgt();
    CComMediaMgt(const CComMediaMgt&) = delete;
    CComMediaMgt& operator=(const CComMediaMgt&) = delete;

    // Opens the kind's session and builds its tree; the base only clears it.
    virtual bool Load();
    virtual void Unload();

    // The session's calls, each under the lock; the empty value without a session.
    ItemID GetRootID();
    INT32 GetNum(ItemID id, INT32 what); // what: 1 sub-categories, 0 media items
    ItemID GetItemID(ItemID parent, INT32 index, INT32 what);
    void Update(ItemID id, INT32 flags);
    bool AddExternPlaylist(const WCHAR* plugin, const WCHAR* folder);
    bool RemoveExternPlaylist(const WCHAR* plugin);
    bool ScanNextFolderInCache(INT32 restart);
    bool AddHideFolder(INT32 type, const WCHAR* folder);
    bool RemoveCategory(ItemID id);
    std::u16string GetExternPlaylistType(ItemID id);
    std::u16string GetPathByID(const WCHAR* identifier);
    ItemID FindItemInFolder(ItemID folder, const WCHAR* name);
    // The value of each item (260 characters each); the number of values read.
    INT32 GetMediaStringValue(const std::vector<ItemID>& ids, const WCHAR* name,
                              std::vector<std::u16string>* values);
    void SetItemExtAttributes(ItemID id, const WCHAR (*block)[MAX_PATH]);
    // One text of the block SetItemExtAttributes writes (0 to 3); false
    // when the library cannot tell.
    bool GetItemExtText(ItemID id, INT32 index, std::u16string* text);
    INT32 SaveChanges();
    bool SetOperateState(ItemID id, BYTE state);
    INT64 GetSourceInfo();
    INT64 NotifyFileChange(const WCHAR* path, const WCHAR* oldPath, INT32 kind, INT32 mode);
    INT32 GetTotalFileNumOfExternPlaylist(const WCHAR* folder, INT64* total);
    void CheckDeviceInfo(ItemID id, StorageSpace* space);
    void GetMultiRoots(std::vector<std::u16string>* roots);
    HRESULT OperateParam(INT32 id, const void* value);
    void GetItemAttribute(ItemID id, CMediaGroupProperty* property);

    // Item reads (each attribute under the lock).
    void ReadCategoryInfo(ItemID id, CMediaCategoryInfo* info);
    void ReadGroupDate(ItemID id, CMediaGroupItem* group);
    // The item's name (attribute 1); unchanged when it cannot be read.
    void ReadName(ItemID id, std::u16string* name);
    void FillFileItems(const std::vector<CMediaFileItem*>& items);
    void FillSongRecords(const std::vector<SongTags*>& songs);
    void GetGroupFiles(ItemID group, std::vector<std::u16string>* paths, std::vector<ItemID>* ids);
    // Each file of the group, its id and path, read under the lock: a
    // caller that keeps only some of what it reads keeps no list of all.
    void ForEachGroupFile(ItemID group, const std::function<void(ItemID, std::u16string&&)>& visit);
    void GetGroupSongs(ItemID group, std::vector<std::unique_ptr<SongTags>>* songs);
    void CollectGroupFilePaths(ItemID group, std::vector<std::u16string>* paths);

    // The tree.
    void ResetSections();
    void BuildGroupTree();
    void BuildFileItems();
    void BuildPodcastTree();
    void CollectPlaylistItems(std::vector<std::u16string>* paths);
    void SortFilesByName();
    void SortGroupsByName();
    void SortGroupsByTime();
    // The podcast files' album, title, date and number from the metadata
    // service, matched to the files by path over as many batches as it takes.
    void ReadPodcastMetadata(const std::vector<CMediaFileItem*>& files);
    // One section per album text, in order of first appearance, each newest first.
    void GroupPodcastFiles(std::vector<std::unique_ptr<CMediaFileItem>>* files);

    // The files of the linked library's playlist folder on the phone (which:
    // 0 Windows Media Player, 1 iTunes) and their total size.
    INT32 GetLinkedLibraryFileTotal(INT32 which, INT64* total);
    void RemoveMonitoredFolders();

    // Waits until the PC session's file-cache scan has ended.
    void WaitForCacheScan();
    // Taken by the next Load.
    void SetCacheScanMode(CacheScanMode mode) { m_scanMode = mode; }
    void SetLinkedLibraryRead(LinkedLibraryRead read) { m_linkRead = read; }
    // From an opening that left the linked library behind until a tree
    // built after its read shows its lists.
    bool IsLinkedLibraryPending() const { return m_bLinkPending; }
    // Reads the linked library on a thread of its own, then calls done
    // there; false when none is left to read or its read has started.
    bool StartLinkedLibraryRead(std::function<void()> done);
    // Returns once the linked library is read: a read not started is made
    // on this thread, a running one waited for.
    void WaitForLinkedLibrary();
    // Whether the read StartLinkedLibraryRead started runs still; once it
    // says no, its done has been called or is about to be.
    bool IsLinkedLibraryReading() const { return m_bLinkReading; }

    INT32 GetSide() const { return m_lSide; }
    INT32 GetMediaKind() const { return m_lMediaKind; }
    const std::u16string& GetFilter() const { return m_strFilter; }
    const std::u16string& GetRootName() const { return m_strRootName; }
    const MediaSections& GetSections() const { return m_sections; }
    void* GetModule() const { return m_hModule; }
    void* GetSession() const { return m_pSession; }
    std::recursive_mutex& GetLock() { return m_lock; }
    const ShelverFunctions& Functions() const { return m_api; }

protected:
    // Stores the kind, its names and its filter; reads the settings of the
    // profile, device and application under the profile manager's lock.
    void SetKind(INT32 kind, const char16_t* rootName, const char16_t* libraryName,
                 const WCHAR* filterKey);
    HRESULT CreatePCSession(const std::u16string& rootFolder, INT32 kind);
    HRESULT CreateDeviceSession(INT32 kind);
    void CloseSession();
    // Starts the scan the PC session's opening left for after the build.
    void StartPendingScan();
    // The file-cache scan on this thread, then the session's update.
    void ScanThenUpdate();

private:
    bool BindShelver();
    void StartCacheScan();
    void StopCacheScan();
    // Registers the plug-in with the session, which reads its lists.
    void ReadLinkedLibrary(const std::u16string& plugin);
    // A build after the read shows the lists: nothing is pending then.
    void TakeLinkedLibraryIntoTree();
    // One folder a step until none is left; false when stopped.
    bool ScanCacheToEnd();
    void AddConfiguredHiddenFolders(const std::u16string& folders, const std::u16string& options);
    void BuildPhotoAlbums(ItemID ownRoot, MediaSection* albums);
    void AddPodcastSource(INT32 count, ItemID id, std::vector<CMediaFileItem*>* files);
    bool ReadText(ItemID id, INT32 attribute, std::u16string* text);
    bool ReadValue(ItemID id, INT32 attribute, UINT64* value);

    std::recursive_mutex m_lock;
    ShelverFunctions m_api;
    INT64 m_llSourceInfo = 0;
    INT32 m_lSide;
    INT32 m_lMediaKind = enumMediaKind_None;
    std::u16string m_strRootName;
    std::u16string m_strLibraryName;
    std::u16string m_strFilter;
    void* m_hModule = nullptr;
    void* m_pSession = nullptr;
    MediaSections m_sections;
    std::thread m_scan;
    std::atomic<bool> m_bStopScan{false};
    bool m_bScanPending = false;
    CacheScanMode m_scanMode = CacheScanMode::AfterTree;
    LinkedLibraryRead m_linkRead = LinkedLibraryRead::WithTree;
    // The plug-in key of the linked library still to read; empty once a
    // read has taken it.
    std::u16string m_strPendingLink;
    std::atomic<bool> m_bLinkPending{false};
    std::atomic<bool> m_bLinkRead{false};
    std::atomic<bool> m_bLinkReading{false};
    std::mutex m_linkLock;
    std::thread m_linkThread;
};

class CMusicMediaMgt : public CComMediaMgt
{
public:
    using CComMediaMgt::CComMediaMgt;
    bool Load() override;
};

class CPhotoMediaMgt : public CComMediaMgt
{
public:
    using CComMediaMgt::CComMediaMgt;
    bool Load() override;
};

class CVideoMediaMgt : public CComMediaMgt
{
public:
    using CComMediaMgt::CComMediaMgt;
    bool Load() override;
};

class CPodcastMediaMgt : public CComMediaMgt
{
public:
    using CComMediaMgt::CComMediaMgt;
    bool Load() override;
};

class CMapMediaMgt : public CComMediaMgt
{
public:
    using CComMediaMgt::CComMediaMgt;
    bool Load() override;
};

// Told on the scan's thread (the opening caller's for CacheScanMode::
// BeforeTree) when a PC session's file-cache scan has ended and the tree
// shows it: the manager's media kind.
using CacheScanHandler = void (*)(void* context, INT32 mediaKind);
void SetCacheScanHandler(CacheScanHandler handler, void* context);

// The process-wide managers.
void CreatePCMediaMgts(CacheScanMode scan = CacheScanMode::AfterTree,
                       LinkedLibraryRead link = LinkedLibraryRead::WithTree);
void CreateDeviceMediaMgts();
void DestoryShelverPC();
void DestoryShelverDev();
bool RecreatePCPhotoMediaMgt();
bool RecreatePCVideoMediaMgt();
// Kinds 0-3 on either side and 1004 on the phone; null otherwise.
CComMediaMgt* GetMediaMgt(INT32 side, INT32 kind);
