#pragma once

// One album sync: the session behind an NTidewell_ handle.
//
// It guarantees that every statement it hands the album database carries
// only fixed words and numbers it formatted itself (album ids, the profile
// number, types and flags): paths, names and object ids are matched in
// memory, and the rows it writes are quoted by the database server. The
// item map, the totals and the all-done mark are guarded by one lock that
// Start holds while it adds items, so a transfer answer never sees a
// half-built map, and COMPLETED is raised exactly once per sync. Cancel
// belongs to the session. Destroy joins the traverse thread, destroys the
// transfer session and waits for every thread still inside the transfer
// callback before it frees anything.
//
// It does not guard against exports called concurrently with Prepare or
// Start (other than Cancel), as the caller serialises them; Destroy called
// from inside a transfer answer's event would wait for itself. Costs: the
// album's rows and both synced-file lists live in memory for the sync; one
// database write per changed row, each its own statement.

#include "lib/albumsync/CratewareLib.h"
#include "lib/albumsync/TidewellBindings.h"
#include "lib/albumsync/TidewellRecords.h"
#include "platform/com/com_ptr.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

enum AlbumSide
{
    enumSide_Pc = 0,
    enumSide_Device = 1,
    enumSide_3rd = 2,
};
constexpr int kSideCount = 3;

// The import categories a sync keeps: photo, music, video.
enum ImportSlot
{
    kImportPhoto = 0,
    kImportMusic = 1,
    kImportVideo = 2,
};

// The engine's copy of one album-file row.
struct FileRecord
{
    std::u16string strAlbumID;
    std::u16string strFileID;
    std::u16string strName; // relative target path without extension, lower case
    std::array<std::u16string, kSideCount> astrObjectId;
    std::array<DATE, kSideCount> adLastModified{};
    std::array<DATE, kSideCount> adSyncAnchor{};
    std::array<LONG, kSideCount> alChangeFlag{};
    std::array<LONG, kSideCount> alTraversed{};
    LONG lSynced = 0;
    LONG lForbidden = 0;
    LONG lItemID = 0;
    std::array<LONG, kSideCount> alRepeatNum{};
    std::array<LONG, kSideCount> alLastNum{};
    bool bUnseen = false;
    // The row as the database held it when loaded; null for a new row.
    std::shared_ptr<const FileRecord> pStored;
};

// Whether two records would write the same row.
bool SameRow(const FileRecord& a, const FileRecord& b);

// Records kept sorted by a key (case-insensitive), found by binary search;
// they grow as the library does.
class CRecordIndex
{
public:
    using Key = const std::u16string& (*)(const FileRecord&);
    explicit CRecordIndex(Key key) : m_key(key) {}
    CRecordIndex(const CRecordIndex&) = delete;
    CRecordIndex& operator=(const CRecordIndex&) = delete;

    FileRecord* Find(std::u16string_view key) const;
    // False when a record of that key is already there.
    bool Insert(FileRecord* record);
    // The index of many records at once; of records with equal keys the
    // first is kept.
    void Assign(const std::vector<FileRecord*>& records);
    void Clear()
    {
        m_byKey.clear();
        m_entries.clear();
        m_records.clear();
        m_bSorted = true;
    }
    // In the order of their case-folded keys; sorted when asked for after
    // an insert, so that inserts cost no shifting.
    const std::vector<FileRecord*>& Records() const;

private:
    // Keys are kept case-folded, so equal keys hash alike.
    Key m_key;
    std::unordered_map<std::u16string, FileRecord*> m_byKey;
    // Each record with its key in m_byKey, in the order inserted until sorted.
    mutable std::vector<std::pair<const std::u16string*, FileRecord*>> m_entries;
    mutable std::vector<FileRecord*> m_records;
    mutable bool m_bSorted = true;
};

// The album-file rows by their file on each side, read once and kept as the
// session writes them: the rows that share a file with a copied one. It
// holds every row (any profile) until cleared; finding costs a lookup per
// side, updating a row re-keys it.
class CRowsByFile
{
public:
    bool Loaded() const { return m_bLoaded; }
    void Assign(std::vector<std::unique_ptr<FileRecord>> rows);
    void Clear();
    // The row of that FileID now reads `record` (added when new).
    void Update(const FileRecord& record);
    // The rows naming `object` on `side` (case-insensitive).
    std::vector<FileRecord*> Naming(int side, std::u16string_view object) const;

private:
    void Index(FileRecord* record);
    void Unindex(FileRecord* record);
    bool m_bLoaded = false;
    std::map<std::u16string, std::unique_ptr<FileRecord>> m_rows; // by FileID
    std::array<std::multimap<std::u16string, FileRecord*>, kSideCount> m_byObject;
};

struct AlbumRecord
{
    AlbumSyncAlbumRequest stRequest{};
    bool bHasDateFrom = false;
    bool bHasDateTo = false;
    SYSTEMTIME stDateFrom{};
    SYSTEMTIME stDateTo{};
    std::u16string strPathOnPc, strLocationOnPc, strLocationOnDevice;
    // The device album's folder as the category library names it, and as the
    // album row keeps it (the device facade's storage form).
    std::u16string strDeviceFolder, strPathOnDevice;
    // A folder album made on the other side: its folder there below that
    // side's library, where its files go.
    bool bFolderMade = false;
    std::u16string strMadeBelow;
    std::u16string strAlbumID;
    UINT64 idRequestedPc = 0, idRequestedDevice = 0, idRequested3rd = 0;
    // The media-library side of albums in modes 14 to 16.
    std::u16string strPathOn3rd, strLocationOn3rd;
    int nChangedSide = enumSide_Pc; // the one side that changed (mode 14)
    bool bExisted = false;          // the album row was there before this sync
    bool bSideGone = false;         // it was, but one side's album was not asked for
    // The album's rows as the database holds them once traversed (or read).
    std::vector<std::unique_ptr<FileRecord>> rows;
    bool bRowsKnown = false;
};

// One planned copy of one file to one side.
struct TransferDesc
{
    AlbumRecord* pAlbum = nullptr;
    FileRecord stRow;
    int nSourceSide = 0;
    int nTargetSide = 0;
    bool bRemoveSource = false;
    std::u16string strSource;
    std::u16string strTargetFolder;
    INT64 llSize = 0;
    LONG lCopies = 0;
    LONG lPlanned = 0; // what planning added to the report's missed count
    std::int32_t lResult = DAERR_TIDEWELL_NOTTRANSFERRED;
    std::vector<std::unique_ptr<TransferDesc>> more; // same source and target folder
};

// The transfer library's direction of a copy from one side to another. A
// copy into a media library (LibraryKind 6 iTunes, 7 Windows Media Player)
// takes that library's direction from whichever side it comes.
std::int32_t TransferDirectionOf(int source, int target, std::int32_t type,
                                 std::int32_t categoryKind, std::int32_t libraryKind);

// Where the counterpart of a folder album lies on the other side: `path` is
// the album's folder and `first` the first folder of its side's library,
// `base` the other side's folder of the whole library and `separator` that
// side's. A folder below `first` keeps its place below `base`, one below
// the import folder goes back to where it was imported from (empty: the
// root), and one elsewhere keeps its whole path below `base`.
std::u16string FolderAlbumTarget(std::u16string_view path, std::u16string_view first,
                                 std::u16string_view base, std::u16string_view importFolder,
                                 char16_t separator);

struct CategorySides
{
    AlbumSyncCategoryInfo stInfo{};
    bool bSet = false;
};

class CTidewell
{
public:
    // Null for a block that names no device, transfer library or profile,
    // or when the libraries or the album database cannot be reached.
    static std::unique_ptr<CTidewell> Create(const AlbumSyncInfo* info);
    ~CTidewell();
    CTidewell(const CTidewell&) = delete;
    CTidewell& operator=(const CTidewell&) = delete;

    std::int32_t SetCallback(AlbumSyncCallback callback, std::uintptr_t userData);
    std::int32_t SetProperty(std::int32_t id, const void* data);
    std::int32_t GetProperty(std::int32_t id, std::int32_t* value, void* out);
    std::int32_t Prepare();
    std::int32_t Start();
    std::int32_t Cancel();

    static std::int64_t TransferCallback(std::int64_t userData, std::int64_t itemId,
                                         std::int32_t code, std::int32_t value1,
                                         std::int32_t value2, std::int64_t value3);

private:
    CTidewell() = default;
    std::int32_t Init(const AlbumSyncInfo& info);

    void Raise(std::int32_t event, std::intptr_t value1 = 0, std::intptr_t value2 = 0,
               std::intptr_t extra = 0);
    bool Cancelled() const { return m_bCancelled.load(); }
    std::int32_t BindCategories(const AlbumSyncCategoryInfo& info);
    const CategorySides* SidesOf(std::int32_t kind) const;
    void* SessionOf(const AlbumRecord& album, int side) const;
    UINT64 IdOf(const AlbumRecord& album, int side) const;
    // `category`: whether the node must be a category (else a file).
    std::u16string Attribute(void* session, ItemID node, int attribute, BYTE category = 1) const;
    std::u16string DisplayPath(const std::u16string& object) const;
    // A device folder in the device facade's storage form ("\\" for a bare drive).
    std::u16string StorageForm(const std::u16string& folder) const;

    // Album rows (AlbumSetup.cpp).
    std::int32_t AddAlbum(const AlbumSyncAlbumRequest& request);
    // A request for an album already in the list joins it (AlbumMerge.cpp).
    void MergeRequest(AlbumRecord& album, const AlbumSyncAlbumRequest& request);
    // A photo import after a sync of the photo folder itself syncs too.
    void ForcePhotoSync(AlbumRecord& album);
    // The name of the device album a missing album is made under.
    std::u16string NewAlbumName(const AlbumRecord& album, const std::u16string& name) const;
    // A PC album made for a device album takes over its operate states.
    void CopyOperateStates(void* from, ItemID album, void* to, ItemID created);
    std::int32_t CreateOrDeleteAlbum(AlbumRecord& album);
    // The album on the side that lacks it, as a playlist, a folder album or
    // a category; an album that cannot be made is reported to the caller.
    std::int32_t MakeCounterpart(AlbumRecord& album, int missing);
    // The album went from the PC: its device album and rows go too.
    std::int32_t DeleteDeviceAlbum(AlbumRecord& album, bool exists, const std::u16string& albumId);
    void RaiseAlbumError(const AlbumRecord& album, std::int32_t code, const std::u16string& path);
    // Device playlists are written when the engine saves them, not at each change.
    void ClearDeviceAutoSave(const AlbumRecord& album);
    // Whether `id` is a category of the session; a refusal is logged under `call`.
    bool ValidCategory(const char16_t* call, void* session, ItemID id) const;
    // Folder albums (FolderAlbums.cpp): the counterpart is the other side's
    // whole library and the album's folder in it; on failure the id stays 0.
    void CreateActualAlbum(AlbumRecord& album, int missing);
    // The first sub-category of the root's nameless one (the whole library).
    ItemID AllCategory(void* session);
    // The folder of the session's library (of its root when it has none).
    std::u16string FirstFolder(void* session);
    std::int32_t SetAlbumIdAndLocation(AlbumRecord& album);
    std::int32_t SetAlbum(AlbumRecord& album);
    std::int32_t FindAlbumRow(const AlbumRecord& album, std::u16string* albumId);
    std::int32_t DeleteAlbumRows(const std::u16string& albumId);
    std::int32_t LoadAlbumRows(std::int32_t type);
    std::int32_t ClearRecOfDeletedAlbum(std::int32_t kind);
    // The paths of the root's sub-categories and of theirs (case-folded).
    std::int32_t FolderPaths(void* session, bool device, std::set<std::u16string>& paths);
    std::int32_t RemoveAlbumFiles(AlbumRecord& album, int side);
    void CheckVersion();

    // File rows (FileRows.cpp).
    std::int32_t QueryRows(const std::u16string& condition,
                           std::vector<std::unique_ptr<FileRecord>>& rows);
    std::int32_t AddRow(FileRecord& record);
    std::int32_t ModifyRow(const FileRecord& record);
    std::int32_t DeleteRow(const std::u16string& fileId);
    // The album's rows, read from the database unless the traverse left them.
    std::int32_t AlbumRows(AlbumRecord& album, std::vector<std::unique_ptr<FileRecord>>** rows);

    // Traversal (Traverse.cpp).
    void TraverseThread();
    // Every album's sides into its rows; the first error ends it.
    std::int32_t TraverseAlbums();
    std::int32_t LoadSyncedFiles();
    std::int32_t SyncOperationReset(AlbumRecord& album);
    std::int32_t TraverseSide(AlbumRecord& album, int side);
    std::int32_t TraverseCategory(void* session, ItemID category, AlbumRecord& album, int side,
                                  CRecordIndex& found,
                                  std::vector<std::unique_ptr<FileRecord>>& storage);
    std::int32_t FileName(AlbumRecord& album, const std::u16string& path, int side,
                          std::u16string* name, bool* found, LONG* forbidden);
    void Merge(CRecordIndex& sideIndex, int side);
    void WriteAlbumRows();
    void AddTraverseFailure(std::int32_t code, const AlbumRecord& album, int side,
                            const std::u16string& path);

    // Planning (Planning.cpp).
    std::int32_t SyncProcessCountNum();
    std::int32_t DeleteLeftDeviceFiles(AlbumRecord& album);
    using RowList = std::vector<std::unique_ptr<FileRecord>>;
    // The row at `it` is written back while `remaining` copies are left, else
    // deleted; the row after it.
    RowList::iterator KeepOrDropRow(RowList& rows, RowList::iterator it, LONG remaining);
    // Whether the user lets a file of the album go from the phone.
    bool ConfirmDeviceDelete(const AlbumRecord& album, const std::u16string& object);
    std::int32_t PlanCopies(AlbumRecord& album, int source, int target);
    void Describe(AlbumRecord& album, const FileRecord& row, int source, int target);
    std::u16string TargetFolder(AlbumRecord& album, const FileRecord& row, int target);
    // The device copy an earlier sync made of a PC file (Counterpart.cpp).
    enum class Counterpart
    {
        kNone,          // none: the album's own target folder
        kPresent,       // there under the same name: no copy needed
        kFolder,        // the copy replaces it in its folder
        kUnknownFolder, // its folder cannot be found: the file is skipped
    };
    Counterpart DeviceCounterpart(const AlbumRecord& album, const FileRecord& row,
                                  std::u16string* folder);
    // Whether a device file may be copied over the PC file of its row.
    bool ImportKeepsPcName(const AlbumRecord& album, const FileRecord& row);
    std::int32_t SyncOperation(std::int64_t itemId, TransferDesc& desc);

    // Albums with a media-library side (LibraryAlbums.cpp).
    static bool IsLibraryMode(std::int32_t mode) { return mode >= 14 && mode <= 16; }
    std::int32_t CreateOrDeleteLibraryAlbum(AlbumRecord& album);
    std::int32_t FindLibraryAlbumRow(const AlbumRecord& album, std::u16string* albumId);
    std::int32_t DeleteLibraryAlbumEverywhere(AlbumRecord& album);
    void RemoveLoadedAlbumFiles(AlbumRecord& album, int side);
    void DecideLibraryModes();
    // Mode 14's first pass: the album goes everywhere, or the changed side's
    // surplus copies go from the others.
    std::int32_t TrimToChangedSide(AlbumRecord& album);
    std::int32_t DeleteLeftLibraryFiles(AlbumRecord& album);
    std::int32_t PlanBothWays(AlbumRecord& album);
    std::int32_t PlanLibraryToDevice(AlbumRecord& album);
    void PlanToLibrary(AlbumRecord& album, const FileRecord& row, int source);
    // The stored row of a record (by FileID) into it, keeping `side`'s id.
    void ReadBackRow(FileRecord& row, int side);
    bool LibrarySyncedBefore(const TransferDesc& desc, DATE current);

    // Transfer answers (Completion.cpp).
    std::int64_t OnTransfer(std::int64_t itemId, std::int32_t code, std::int32_t value1,
                            std::int32_t value2, std::int64_t value3);
    std::int32_t RecordItem(std::int64_t itemId, const AlbumSyncProgress* record, bool copied);
    void UpdateTargetAlbum(TransferDesc& desc, const AlbumSyncProgress* record, bool copied);
    void UpdateRowAfterCopy(TransferDesc& desc, const AlbumSyncProgress* record);
    // The other rows naming a file of the copied row take its times there.
    // `replaced`: the target path the copy replaced (renamed in those rows).
    void ShareTimes(const FileRecord& row, int target, const std::u16string& replaced,
                    const std::array<DATE, kSideCount>& times,
                    const std::array<bool, kSideCount>& known);
    // Every row, read at the first use in a sync (SharedRows.cpp).
    CRowsByFile& RowsByFile();
    // Device playlists take their PC playlist's order (PlaylistOrder.cpp).
    void ReorgPlaylistIndex();
    void OrderDevicePlaylist(const AlbumRecord& album);
    bool SyncedBefore(const TransferDesc& desc);
    void CompleteOnce();
    void WriteReport(AlbumSyncProgress& record, std::int32_t kind, LONG count);
    void FillFailedFile(const TransferDesc& desc, AlbumSyncFailedFile* out) const;

    // Import categories and the last-imported playlist (ImportCategories.cpp).
    void SetImportCategory(std::int32_t kind, UINT64 id);
    void SetLastImported(const AlbumSyncLastImported& last);
    void AddToImportCategory(const std::vector<TransferDesc*>& list,
                             const AlbumSyncProgress* record);
    void RefreshLastImported();
    // The photo sessions show what the sync changed on either side.
    void UpdatePhotoRoots();
    // Whether a category's items are references (a playlist), not its files.
    bool IsList(void* session, UINT64 category) const;
    // Removes every item of a list; false (and nothing removed) for a folder.
    bool EmptyList(void* session, UINT64 category);
    // The album's category on the device and its rows (after the sync).
    void RemoveDeviceAlbum(AlbumRecord& album);
    void RemoveDeviceCopies(AlbumRecord& album, const std::u16string& object, LONG count, int side);

    AlbumSyncCallback m_pfnCallback = nullptr;
    std::uintptr_t m_ulUserData = 0;
    std::atomic<bool> m_bCancelled{false};

    void* m_hDevice = nullptr;
    std::int32_t m_lDeviceKind = 0;
    std::u16string m_strProfileID;
    LONG m_lProfileNumber = 0;
    std::u16string m_strWorkDrive;
    std::array<std::int32_t, 4> m_alCallerValues{};
    std::u16string m_strImportFolder = u"Corvana Tessaly Import";

    DeviceFunctions m_device;
    TransferFunctions m_transfer;
    CategoryFunctions m_category;

    platform::com::ComPtr<IMMManagement> m_pManagement;
    platform::com::ComPtr<IAlbum> m_pAlbum;
    platform::com::ComPtr<IAlbumFile> m_pAlbumFile;
    bool m_bOpened = false;

    std::array<CategorySides, 8> m_sides;
    std::vector<std::unique_ptr<AlbumRecord>> m_albums;
    bool m_bImportMode = false;
    // A nameless photo album (the photo folder itself) is synced to the device.
    bool m_bPhotoSync = false;
    std::array<UINT64, 3> m_aidImport{};
    // Whether this sync already emptied the import category of its earlier files.
    std::array<bool, 3> m_abImportEmptied{};
    UINT64 m_idLastImported = 0;
    std::u16string m_strLastImportedName;
    // The profile's album rows per media kind, read once and kept up to date
    // by this session's own writes: the album id by case-folded path.
    struct AlbumRowCache
    {
        bool bLoaded = false;
        std::map<std::u16string, std::u16string> byPc, byDevice, by3rd;
    };
    std::map<std::int32_t, AlbumRowCache> m_albumRows;
    // The rows of a media library's albums (Filter "iTunes", "WMP") are
    // matched among themselves, apart from the other albums of their kind.
    static std::int32_t RowCacheKey(std::int32_t type, std::int32_t libraryKind)
    {
        return libraryKind == 6 || libraryKind == 7 ? type | (libraryKind << 16) : type;
    }

    // The current album's rows (storage owns them) and its index by name.
    std::vector<std::unique_ptr<FileRecord>> m_albumStorage;
    CRecordIndex m_albumIndex{[](const FileRecord& r) -> const std::u16string&
                              { return r.strName; }};
    // Synced files of earlier syncs, by PC path and by device object id.
    std::vector<std::unique_ptr<FileRecord>> m_syncedStorage;
    CRecordIndex m_syncedPc{[](const FileRecord& r) -> const std::u16string&
                            { return r.astrObjectId[enumSide_Pc]; }};
    CRecordIndex m_syncedDevice{[](const FileRecord& r) -> const std::u16string&
                                { return r.astrObjectId[enumSide_Device]; }};

    std::int64_t m_llTransfer = 0;
    std::int64_t m_llGroup = 0;
    bool m_bSourceInfoSet = false;

    // Guarded by m_lock: the item map, the totals, the reports and the marks.
    std::recursive_mutex m_lock;
    std::map<std::int64_t, std::unique_ptr<TransferDesc>> m_items;
    // The first description of each (source, target folder), case-folded.
    using TransferKey = std::pair<std::u16string, std::u16string>;
    std::map<TransferKey, TransferDesc*> m_transferIndex;
    std::map<std::int64_t, std::unique_ptr<TransferDesc>>::iterator m_failedCursor;
    std::int32_t m_lFailedCursorIndex = -1;
    std::vector<AlbumSyncFailedFile> m_traverseFailures;
    CRowsByFile m_rowsByFile;
    std::array<AlbumSyncReport, 4> m_reports{};
    std::int32_t m_lAdded = 0;
    std::int32_t m_lAnswered = 0;
    bool m_bAllAdded = false;
    bool m_bCompleted = false;

    // The traverse thread and whether it has finished.
    std::thread m_traverse;
    std::thread::id m_traverseId;
    std::mutex m_traverseLock;
    std::condition_variable m_traverseDone;
    bool m_bTraverseRunning = false;
    DWORD m_dwStartTick = 0;

    // Threads inside the transfer callback; Destroy waits for none.
    std::mutex m_busyLock;
    std::condition_variable m_busyIdle;
    int m_nBusy = 0;
};
