#pragma once

// A media data provider joins, for one media kind, the PC and the phone
// media managers with the user's sync choices for that kind: which albums
// and playlists are ticked, whether the kind is synced, whether the phone's
// files are imported, the kind's root folder and last sync time. The
// choices live in the PIM store (sync options, sync albums, synced albums)
// and in the profile settings. The per-kind providers pair each PC album or
// file with its phone counterpart by name, kind or path.
//
// Guarantees: pairing looks counterparts up in hash indexes built once per
// build, so it grows with the number of items, not with their product.
// Limits: no lock; the sync window keeps the pages from changing choices
// while a sync reads them.

#include "app/settings/ComMediaMgt.h"
#include "platform/com/com_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct ISyncOption;

// One album, folder, playlist or media file as a provider shows it.
struct ProviderEntry
{
    bool bRoot = false;
    bool bOnPhone = false;
    bool bOnPhoneCopy = false;
    bool bSelected = false;
    bool bThird = false;
    bool bDeleteScheduled = false;
    INT32 lGroupType = 0;
    INT32 lSourceKind = -1;
    INT32 lOrder = 10;
    ItemID pcId = 0;
    ItemID phoneId = 0;
    std::u16string strName;
    std::u16string strSecondText; // the item's path text
};

// The options as the pages read and change them.
struct SyncOptionsView
{
    BYTE abFurther[3];
    BYTE bImport;
    BYTE bSyncToPhone;
    BYTE bDeleteAfterImport;
    BYTE bAllAlbums;
    BYTE bSyncThisKind;
    INT32 alFurther[3];
    DATE dtLastSync;
    WCHAR wszRootPath[MAX_PATH];
};

// A stored sync album (the ticked album names).
struct StoredSyncAlbum
{
    INT32 lType = 0;
    std::u16string strName;
    INT32 lOption = 0;
};

// A synced album as the album sync engine recorded it.
struct SyncedAlbum
{
    std::u16string strName;
    std::u16string strPathOnPC;
    std::u16string strPathOnDevice;
    std::u16string strLocationOnPC;
    std::u16string strLocationOnDevice;
    std::u16string strFilter;
    bool bRecursive = false;
    INT32 lType = 0;
    DATE dtSyncAnchor = 0.0;
};

// A phone playlist that no PC playlist of its name stands for any longer,
// as the last build of the entries read it: renamed on the PC (pcId names
// the playlist it follows, strPcName its new name) or undecided (pcId 0:
// some PC playlists share its songs, none can be told to be it; strPcName
// names them).
struct PlaylistRename
{
    ItemID phoneId = 0;
    ItemID pcId = 0;
    std::u16string strPhoneName;
    std::u16string strPcName;
};

struct StoredSyncOptions
{
    INT32 lType = 0;
    INT32 eGroupOption = 0;
    INT32 alOptionEx[8] = {};
};

// Type ids of the PIM store and codes of GetDataProvider.
enum DataProviderType : INT32
{
    enumDataProviderType_Photo = 3,
    enumDataProviderType_Music = 4,
    enumDataProviderType_Video = 5,
    enumDataProviderType_Podcast = 8,
    enumDataProviderType_Contacts = 14,
};
INT32 MediaKindOfType(INT32 typeId);

using MediaItemList = std::vector<CMediaItemBase*>;
using ProviderEntries = std::vector<std::unique_ptr<ProviderEntry>>;

class CBaseDataProvider
{
public:
    explicit CBaseDataProvider(INT32 typeId);
    virtual ~CBaseDataProvider();
    CBaseDataProvider(const CBaseDataProvider&) = delete;
    CBaseDataProvider& operator=(const CBaseDataProvider&) = delete;

    virtual bool CollectGroupItems(MediaItemList* pcItems, MediaItemList* phoneItems);
    virtual bool CollectFileItems(MediaItemList* pcItems, MediaItemList* phoneItems);
    // Stores the confirmed choices: the ticked albums, the options and the
    // kind's download folder; false when the store refused a write.
    virtual bool SetSourceFolders() = 0;
    virtual bool Query() = 0;
    virtual void GetLastSyncTime() = 0;
    virtual bool SetLastSyncTime() = 0;
    virtual void BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                        const MediaItemList& phoneGroups) = 0;
    virtual void BuildPhotoAlbumEntries(const MediaItemList& pcGroups,
                                        const MediaItemList& phoneGroups) = 0;
    virtual void BuildFileAlbumEntries(const MediaItemList& pcFiles,
                                       const MediaItemList& phoneFiles) = 0;
    virtual void BuildCollectionEntries(const MediaItemList& pcGroups,
                                        const MediaItemList& phoneGroups) = 0;
    virtual void Reserved() {}

    [[nodiscard]] bool Init();
    void Uninit();
    [[nodiscard]] bool Refresh();

    bool GetItemState(ItemID pcId, bool* onPhone, bool* selected, bool* onPhoneCopy) const;
    void CheckItem(ItemID pcId);
    // Ticks or unticks the entries of that id; the others keep theirs.
    void SetItemChecked(ItemID pcId, bool checked);
    // The build the album entries and their ids come from: a new number at
    // every build of the entries, never used again in the process, so a
    // page tells whether its rows name these entries.
    std::uint64_t Build() const { return m_ullBuild; }
    void ClearAllChecks();
    bool ItemNameContains(ItemID pcId, const WCHAR* text) const;
    // Whether the user unticked the entry after it was ticked; a sync
    // takes an album off the phone only then.
    bool WasUnticked(const ProviderEntry& entry) const;
    // The phone playlists that lost their PC namesake at the last build;
    // an undecided one stays on the phone.
    const std::vector<PlaylistRename>& Renames() const { return m_renames; }
    bool GetSyncOptions(SyncOptionsView* view) const;
    void SetSyncOptions(const SyncOptionsView* view);

    INT32 GetTypeId() const { return m_lTypeId; }
    const ProviderEntries& AlbumEntries() const { return m_albumEntries; }
    ProviderEntries& AlbumEntries() { return m_albumEntries; }
    const ProviderEntries& CollectionEntries() const { return m_collectionEntries; }
    const std::u16string& RootFolder() const { return m_strRootFolder; }
    const std::u16string& ImportFolder() const { return m_strImportFolder; }
    const StoredSyncOptions& StoredOptions() const { return m_stored; }
    bool SyncThisKind() const { return m_bSyncThisKind; }
    bool ImportFromPhone() const { return m_bImport; }
    bool SyncToPhone() const { return m_bSyncToPhone; }
    bool DeleteAfterImport() const { return m_bDeleteAfterImport; }
    bool AllAlbums() const { return m_bAllAlbums; }
    DATE LastSyncTime() const { return m_dtLastSync; }
    // The user's choices of the kind were read at the last Init: its options
    // (not just made from the defaults), ticks and synced albums from the
    // store, and the profile's settings from its file. A sync removes
    // nothing of the kind from the phone without them.
    bool ChoicesRead() const { return m_bChoicesRead; }
    const std::u16string& RootPathText() const { return m_strRootPathText; }
    CComMediaMgt* PCManager() const { return m_pPCManager; }
    CComMediaMgt* PhoneManager() const { return m_pPhoneManager; }
    // Builds the album and collection entries from item lists the caller
    // collected (the media library's own, or those of a test).
    // rootFolder is the kind's PC root folder, phoneRoot the phone's media
    // root path (CPathMatch::PhoneLibraryPath).
    void BuildEntries(const MediaItemList& pcGroups, const MediaItemList& phoneGroups,
                      const MediaItemList& pcFiles, const MediaItemList& phoneFiles,
                      const std::u16string& rootFolder, const std::u16string& phoneRoot);

protected:
    // Writes the kind's default options (flags of the table) to the store.
    bool StoreDefaults(INT32 groupOption, bool syncThisKind, INT32 revision);
    bool StoreOptions();
    bool LoadSyncedAlbums(INT32 typeId, std::vector<SyncedAlbum>* albums);
    void ApplyOptions();
    bool BuildLists();
    void ReadLastSyncTime(const WCHAR* timeKey, const WCHAR* downloadKey, const WCHAR* rootKey);
    bool WriteLastSyncTime(const WCHAR* timeKey);
    // What the store keeps of an entry's tick: type, name and option; an
    // empty name for an entry that takes none.
    virtual StoredSyncAlbum ChoiceOf(const ProviderEntry& entry) const = 0;
    // Stores the entries' ticks, and an untick for each entry the user
    // unticked once it was ticked: the record of the choice a sync needs
    // before it takes an album off the phone. The choices of albums no
    // entry shows stay as stored. Only what changed is written.
    bool StoreTicks();
    // Adds ticks to those stored.
    bool AddSyncAlbums(const std::vector<StoredSyncAlbum>& albums);
    bool WriteDownloadPath(const WCHAR* key);

    // Pairing, shared by the kinds.
    INT32 SelectionTypeOf(const ProviderEntry& entry) const;
    bool SelectedByName(const ProviderEntry& entry) const;
    bool SelectedByPath(const ProviderEntry& entry) const;
    bool SelectedOnPhone(const SyncedAlbum& record, const ProviderEntry& entry) const;
    std::unique_ptr<ProviderEntry> GroupEntry(const CMediaGroupItem& group, bool phone) const;
    // A group's entry, or a media file's (a file album of its path).
    std::unique_ptr<ProviderEntry> ItemEntry(const CMediaItemBase& item, bool phone) const;
    // The PC groups the filter keeps become album entries, ticked by name
    // and paired with the phone group of their name and source kind.
    void BuildNamedAlbumEntries(const MediaItemList& pcGroups, const MediaItemList& phoneGroups,
                                bool (*keep)(const CMediaGroupItem&), bool sameThirdFlag);
    // Photo albums (groups of group type 1) or media files: the PC ones
    // paired with a phone item by path, then the phone ones the PC lacks.
    void BuildPathAlbumEntries(const MediaItemList& pcItems, const MediaItemList& phoneItems,
                               bool files);
    void BuildCollections(const MediaItemList& phoneGroups, bool (*keep)(const CMediaGroupItem&));
    // A playlist renamed on the PC is found by its songs: a synced phone
    // playlist that lost its namesake is paired with the one PC playlist
    // without a phone counterpart that holds exactly its songs, and takes
    // its tick along; with several, or one that shares only some, it is
    // undecided. Run after the collections are built.
    void FollowRenamedPlaylists();
    // The full path the PC manager reports for an item.
    std::u16string PCFullPath(ItemID id) const;
    void IndexChoices();

    INT32 m_lTypeId;
    StoredSyncOptions m_stored;
    platform::com::ComPtr<ISyncOption> m_syncOption;
    std::u16string m_strRootFolder;
    std::u16string m_strImportFolder;
    std::vector<StoredSyncAlbum> m_selectedAlbums;
    std::vector<SyncedAlbum> m_syncedAlbums;
    CComMediaMgt* m_pPCManager = nullptr;
    CComMediaMgt* m_pPhoneManager = nullptr;
    bool m_bImport = false;
    bool m_bSyncToPhone = false;
    bool m_bDeleteAfterImport = false;
    bool m_bAllAlbums = false;
    bool m_bSyncThisKind = false;
    bool m_bChoicesRead = false;
    std::uint64_t m_ullBuild = 0;
    DATE m_dtLastSync = 0.0;
    std::u16string m_strRootPathText;
    bool m_abFurther[3] = {};
    INT32 m_alFurther[3] = {};
    ProviderEntries m_albumEntries;
    ProviderEntries m_collectionEntries;
    std::u16string m_strPhoneRoot;

private:
    // The store's rows of unticks carry their option moved by this.
    static constexpr INT32 kUntickedOption = 1000;
    bool WriteChoices(std::vector<StoredSyncAlbum> ticked, std::vector<StoredSyncAlbum> unticked);
    // Whether the stored choice ticks the entry, by the rules of reading.
    bool Selects(const StoredSyncAlbum& choice, const ProviderEntry& entry) const;
    // Whether the entry is a PC playlist that took the tick of the phone
    // playlist it was renamed from.
    bool FollowsRename(const ProviderEntry& entry) const;
    std::vector<StoredSyncAlbum> m_untickedAlbums;
    std::vector<PlaylistRename> m_renames;
    // The stored choices of playlists renamed since: their ticks went to the new name.
    std::vector<StoredSyncAlbum> m_renamedChoices;
    // Indexes of the stored choices, made before the builders run.
    std::unordered_set<std::u16string> m_selectedByOption; // option "|" folded name
    std::unordered_set<INT32> m_selectedOptions;
    std::unordered_set<std::u16string> m_syncedRootPaths;  // folded paths on PC, no device path
    std::unordered_set<std::u16string> m_syncedAlbumPaths; // folded paths on PC, a device path
};

// The registry: code 0 photo, 1 music, 2 video, 5 podcast; null for other
// codes and when the provider cannot be initialised (tried again next time).
CBaseDataProvider* GetDataProvider(INT32 code);
// A page's media index (0 music, 1 photo, 2 video, 3 podcast) to its provider.
CBaseDataProvider* GetDataProviderOfPage(INT32 pageIndex);
// Removes the category of that name directly below the PC manager's root (the
// ones a sync made for its imports); false when there is none or it stays.
bool RemoveImportedCategory(CBaseDataProvider* provider, const WCHAR* name);
void RefreshAllDataProviders();
void DestroyDataProviders();
