#pragma once

// One album sync: the session behind an NTidewell_ handle. It sets up the
// albums of its requests, walks their categories on its traverse thread,
// plans the copies and deletions and records the transfer library's
// answers; the album tables are its row store's (RowStore.h), the queued
// copies its transfer plan's (TransferPlan.h), the totals and reports its
// completion's (SyncCompletion.h).
//
// The answer lock guards the plan and the completion together, and Start
// holds it while it plans and queues, so a transfer answer never sees a
// half-built plan, and COMPLETED is raised exactly once per sync. Cancel
// belongs to the session. Destroy joins the traverse thread, destroys the
// transfer session and waits for every thread still inside the transfer
// callback before it frees anything.
//
// It does not guard against exports called concurrently with Prepare or
// Start (other than Cancel), as the caller serialises them; Destroy called
// from inside a transfer answer's event would wait for itself. Costs: the
// album's rows and both synced-file lists live in memory for the sync.
//
// Writes: the album rows of a burst of album requests share one
// transaction, which stays open until the next call that is not an album
// request (Prepare at the latest, and at most kAlbumRowsPerBurst rows), so
// another writer of the album database waits for that call meanwhile; a
// request whose row is refused fails, and the rows before it in the burst
// are written again. The traverse writes several albums' rows in one
// transaction, each album whole. The transfer answers' rows are committed
// in batches (AnswerBatch.h): a commit per file cost more than the rest of
// its answer; a process that ends before a batch commits loses that
// batch's rows only, and the next sync meets their files like any other.

#include "lib/albumsync/AnswerBatch.h"
#include "lib/albumsync/FileRecord.h"
#include "lib/albumsync/RowStore.h"
#include "lib/albumsync/SyncCompletion.h"
#include "lib/albumsync/TidewellBindings.h"
#include "lib/albumsync/TidewellRecords.h"
#include "lib/albumsync/TransferPlan.h"
#include "platform/sync/thread_checker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Between a PC folder's path and its entries' names.
inline constexpr char16_t kSeparator = std::filesystem::path::preferred_separator;

// A fixed text field up to its first zero, of at most `size` units.
inline std::u16string FieldText(const WCHAR* text, std::size_t size = MAX_PATH)
{
    return std::u16string(text, std::find(text, text + size, u'\0'));
}

// The import categories a sync keeps: photo, music, video.
enum ImportSlot
{
    kImportPhoto = 0,
    kImportMusic = 1,
    kImportVideo = 2,
};

struct AlbumRecord
{
    AlbumSyncAlbumRequest stRequest{};
    bool bHasDateFrom = false;
    bool bHasDateTo = false;
    SYSTEMTIME stDateFrom{};
    SYSTEMTIME stDateTo{};
    std::u16string strPathOnPc, strLocationOnPc, strLocationOnDevice;
    // The folder the PC side's library scans (a player's music folder): a
    // playlist's files from there keep their path below it on the phone.
    std::u16string strLibraryOnPc;
    // The device album's folder as the category library names it, and as the
    // album row keeps it (the device facade's storage form).
    std::u16string strDeviceFolder, strPathOnDevice;
    // A folder album made on the other side: its folder there below that
    // side's library, where its files go.
    bool bFolderMade = false;
    std::u16string strMadeBelow;
    std::u16string strAlbumID;
    // The row of a device playlist renamed after its PC playlist, found by
    // the name it had.
    std::u16string strRenamedRow;
    UINT64 idRequestedPc = 0, idRequestedDevice = 0, idRequested3rd = 0;
    // The media-library side of albums in modes 14 to 16.
    std::u16string strPathOn3rd, strLocationOn3rd;
    int nChangedSide = enumSide_Pc; // the one side that changed (mode 14)
    bool bExisted = false;          // the album row was there before this sync
    bool bSideGone = false;         // it was, but one side's album was not asked for
    // The album's rows as the database holds them once traversed (or read).
    RowList rows;
    bool bRowsKnown = false;
    // The device folders its copies go to, by their path below the album.
    std::map<std::u16string, std::u16string> deviceFolders;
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

    [[nodiscard]] std::int32_t SetCallback(AlbumSyncCallback callback, std::uintptr_t userData);
    [[nodiscard]] std::int32_t SetProperty(std::int32_t id, const void* data);
    [[nodiscard]] std::int32_t GetProperty(std::int32_t id, std::int32_t* value, void* out);
    [[nodiscard]] std::int32_t Prepare();
    [[nodiscard]] std::int32_t Start();
    [[nodiscard]] std::int32_t Cancel();

    static std::int64_t TransferCallback(std::int64_t userData, std::int64_t itemId,
                                         std::int32_t code, std::int32_t value1,
                                         std::int32_t value2, std::int64_t value3);

private:
    CTidewell() : m_plan(m_transfer) {}
    [[nodiscard]] std::int32_t Init(const AlbumSyncInfo& info);

    void Raise(std::int32_t event, std::intptr_t value1 = 0, std::intptr_t value2 = 0,
               std::intptr_t extra = 0);
    bool Cancelled() const { return m_bCancelled.load(); }
    [[nodiscard]] std::int32_t BindCategories(const AlbumSyncCategoryInfo& info);
    const CategorySides* SidesOf(std::int32_t kind) const;
    void* SessionOf(const AlbumRecord& album, int side) const;
    UINT64 IdOf(const AlbumRecord& album, int side) const;
    // `category`: whether the node must be a category (else a file).
    std::u16string Attribute(void* session, ItemID node, int attribute, BYTE category = 1) const;
    std::u16string DisplayPath(const std::u16string& object) const;
    // A device folder in the device facade's storage form ("\\" for a bare drive).
    std::u16string StorageForm(const std::u16string& folder) const;

    // Album setup (AlbumSetup.cpp).
    [[nodiscard]] std::int32_t AddAlbum(const AlbumSyncAlbumRequest& request);
    // The first album of the list with the request's PC and device ids.
    AlbumRecord* FindAddedAlbum(const AlbumSyncAlbumRequest& request);
    // A request for an album already in the list joins it (AlbumMerge.cpp).
    void MergeRequest(AlbumRecord& album, const AlbumSyncAlbumRequest& request);
    // A photo import after a sync of the photo folder itself syncs too.
    void ForcePhotoSync(AlbumRecord& album);
    // The name of the device album a missing album is made under.
    std::u16string NewAlbumName(const AlbumRecord& album, const std::u16string& name) const;
    // A PC album made for a device album takes over its operate states.
    void CopyOperateStates(void* from, ItemID album, void* to, ItemID created);
    [[nodiscard]] std::int32_t CreateOrDeleteAlbum(AlbumRecord& album);
    // The album on the side that lacks it, as a playlist, a folder album or
    // a category; an album that cannot be made is reported to the caller.
    [[nodiscard]] std::int32_t MakeCounterpart(AlbumRecord& album, int missing);
    // The album went from the PC: its device album and rows go too.
    [[nodiscard]] std::int32_t DeleteDeviceAlbum(AlbumRecord& album, bool exists,
                                                 const std::u16string& albumId);
    void RaiseAlbumError(const AlbumRecord& album, std::int32_t code, const std::u16string& path);
    // Device playlists are written when the engine saves them, not at each change.
    void ClearDeviceAutoSave(const AlbumRecord& album);
    // Whether `id` is a category of the session; a refusal is logged under `call`.
    bool ValidCategory(const char16_t* call, void* session, ItemID id) const;
    // Logs a category call on `id` that did not do what it was asked; the
    // engine goes on without it.
    void LogUndone(const char16_t* call, ItemID id, bool done) const;
    // Writes the device album's playlist file (a folder album has none to write).
    void SaveDevicePlaylist(void* device, ItemID album);
    // Folder albums (FolderAlbums.cpp): the counterpart is the other side's
    // whole library and the album's folder in it; on failure the id stays 0.
    void CreateActualAlbum(AlbumRecord& album, int missing);
    // The first sub-category of the root's nameless one (the whole library).
    ItemID AllCategory(void* session);
    // The folder of the session's library (of its root when it has none).
    std::u16string FirstFolder(void* session);
    // A device playlist synced from a PC playlist of another name (renamed
    // on the PC) is made again under that name with its songs, its row kept.
    void FollowPcName(AlbumRecord& album);
    [[nodiscard]] std::int32_t SetAlbumIdAndLocation(AlbumRecord& album);
    // The album row, added or updated in the row store's burst.
    [[nodiscard]] std::int32_t SetAlbum(AlbumRecord& album);
    [[nodiscard]] std::int32_t WriteAlbumRow(AlbumRecord& album, bool add);
    // An album row of the open burst: its album, and whether it was added.
    struct BurstRow
    {
        AlbumRecord* album;
        bool bAdded;
    };
    // The burst is committed; when that fails, its rows are written again.
    void EndAlbumBurst();
    // Those rows written again, each on its own (an added row gets a new
    // id); an album whose row is refused again leaves the sync.
    void RewriteAlbumRows(const std::vector<BurstRow>& rows);
    [[nodiscard]] std::int32_t FindAlbumRow(const AlbumRecord& album, std::u16string* albumId);
    // The album's rows go; a failure is logged.
    void DeleteAlbumRows(const std::u16string& albumId);
    [[nodiscard]] std::int32_t ClearRecOfDeletedAlbum(std::int32_t kind);
    // The paths of the root's sub-categories and of theirs (case-folded).
    [[nodiscard]] std::int32_t FolderPaths(void* session, bool device,
                                           std::set<std::u16string>& paths);
    void RemoveAlbumFiles(AlbumRecord& album, int side);
    // The album's rows, read from the database unless the traverse left them.
    [[nodiscard]] std::int32_t AlbumRows(AlbumRecord& album, RowList** rows);

    // Traversal (Traverse.cpp), on the traverse thread.
    void TraverseThread();
    // Every album's sides into its rows; the first error ends it.
    [[nodiscard]] std::int32_t TraverseAlbums();
    // Every album-file row: the synced files, and each album's rows.
    [[nodiscard]] std::int32_t LoadRows();
    [[nodiscard]] std::int32_t SyncOperationReset(AlbumRecord& album);
    [[nodiscard]] std::int32_t TraverseSide(AlbumRecord& album, int side);
    [[nodiscard]] std::int32_t TraverseCategory(void* session, ItemID category, AlbumRecord& album,
                                                int side, CRecordIndex& found, RowList& storage);
    // Where a PC or library file lies relative to the album, in its own
    // spelling: below the album's folder, else below the PC library's
    // folder, else in a folder of the name of the one it lies in.
    static std::u16string PcRelativePath(const AlbumRecord& album, const std::u16string& path);
    [[nodiscard]] std::int32_t FileName(AlbumRecord& album, const std::u16string& path, int side,
                                        std::u16string* name, bool* found, LONG* forbidden);
    void Merge(CRecordIndex& sideIndex, int side);
    // The album's rows as traversed, into the open batch; then the album's
    // rows for planning. The number of rows written.
    // A row the traverse wrote: added, or changed.
    struct WrittenRow
    {
        FileRecord* record;
        bool bAdded;
    };
    // The rows written are appended to `written`.
    std::size_t WriteAlbumRows(AlbumRecord& album, std::vector<WrittenRow>& written);
    // The rows of those albums written again, in a batch the caller holds.
    void RewriteRows(const std::vector<std::pair<AlbumRecord*, std::vector<WrittenRow>>>& albums);
    void AddTraverseFailure(std::int32_t code, const AlbumRecord& album, int side,
                            const std::u16string& path);

    // Planning (Planning.cpp).
    [[nodiscard]] std::int32_t SyncProcessCountNum();
    // Pass 1 of one album: the rows no side shows go, and what left the
    // source leaves the other sides.
    [[nodiscard]] std::int32_t PlanRemovals(AlbumRecord& album);
    [[nodiscard]] std::int32_t DeleteLeftDeviceFiles(AlbumRecord& album);
    // Whether a file gone from its place on the PC is in the sync at another.
    bool MovedOnPc(const FileRecord& gone) const;
    // The row at `it` is written back while `remaining` copies are left, else
    // deleted; the row after it.
    RowList::iterator KeepOrDropRow(RowList& rows, RowList::iterator it, LONG remaining);
    // Whether the user lets a file of the album go from the phone.
    bool ConfirmDeviceDelete(const AlbumRecord& album, const std::u16string& object);
    [[nodiscard]] std::int32_t PlanCopies(AlbumRecord& album, int source, int target);
    void Describe(AlbumRecord& album, const FileRecord& row, int source, int target);
    // A file an earlier sync put on the device, which needs no copy: a
    // device playlist gets the entries of it it lacks, and the row says so.
    void EnterPresentCopies(AlbumRecord& album, const FileRecord& row);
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
    // Queues one item; false when the item cannot be queued (its result
    // then says why).
    // `shownTargets`: the device folders shown so far, for the log.
    bool SyncOperation(std::int64_t itemId, TransferDesc& desc,
                       std::unordered_map<std::u16string, std::u16string>& shownTargets);

    // Albums with a media-library side (LibraryAlbums.cpp).
    static bool IsLibraryMode(std::int32_t mode) { return mode >= 14 && mode <= 16; }
    [[nodiscard]] std::int32_t CreateOrDeleteLibraryAlbum(AlbumRecord& album);
    [[nodiscard]] std::int32_t FindLibraryAlbumRow(const AlbumRecord& album,
                                                   std::u16string* albumId);
    // The album goes from every side, with its rows.
    void DeleteLibraryAlbumEverywhere(AlbumRecord& album);
    void RemoveLoadedAlbumFiles(AlbumRecord& album, int side);
    void DecideLibraryModes();
    // Mode 14's first pass: the album goes everywhere, or the changed side's
    // surplus copies go from the others.
    [[nodiscard]] std::int32_t TrimToChangedSide(AlbumRecord& album);
    [[nodiscard]] std::int32_t DeleteLeftLibraryFiles(AlbumRecord& album);
    [[nodiscard]] std::int32_t PlanBothWays(AlbumRecord& album);
    [[nodiscard]] std::int32_t PlanLibraryToDevice(AlbumRecord& album);
    void PlanToLibrary(AlbumRecord& album, const FileRecord& row, int source);
    // The stored row of a record (by FileID) into it, keeping `side`'s id.
    void ReadBackRow(FileRecord& row, int side);
    bool LibrarySyncedBefore(const TransferDesc& desc, DATE current);

    // Transfer answers (Completion.cpp).
    std::int64_t OnTransfer(std::int64_t itemId, std::int32_t code, std::int32_t value1,
                            std::int32_t value2, std::int64_t value3);
    [[nodiscard]] std::int32_t RecordItem(std::int64_t itemId, const AlbumSyncProgress* record,
                                          bool copied);
    void UpdateTargetAlbum(TransferDesc& desc, const AlbumSyncProgress* record, bool copied);
    void UpdateRowAfterCopy(TransferDesc& desc, const AlbumSyncProgress* record);
    // The other rows naming a file of the copied row take its times there.
    // `replaced`: the target path the copy replaced (renamed in those rows).
    void ShareTimes(const FileRecord& row, int target, const std::u16string& replaced,
                    const std::array<DATE, kSideCount>& times,
                    const std::array<bool, kSideCount>& known);
    // Device playlists take their PC playlist's order (PlaylistOrder.cpp);
    // `saveReordered`: a playlist whose order changed is written at once.
    void ReorgPlaylistIndex(bool saveReordered);
    // Whether the device playlist changed: its order, or an entry more of a
    // file the PC playlist names gone.
    bool OrderDevicePlaylist(const AlbumRecord& album);
    bool SyncedBefore(const TransferDesc& desc);
    void CompleteOnce();
    // Times just read as a copied file's anchors: when one names the
    // current second, the sync completes only after it.
    void NoteRecordedTimes(const std::array<DATE, kSideCount>& times,
                           const std::array<bool, kSideCount>& known);
    // Until the second of the newest recorded time is over, so a change
    // made after COMPLETED never carries a recorded time.
    void WaitForRecordedSecond();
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
    // Removes `count` copies of the object from the album on `side`; on the
    // device each is reported with its reason (AlbumSyncRemoval; none for
    // enumAlbumSyncRemoval_None), and when
    // `lastLeaves` (none stays in the album) a library playlist's song that
    // no other album holds leaves the device with them.
    void RemoveDeviceCopies(AlbumRecord& album, const std::u16string& object, LONG count, int side,
                            std::int32_t reason, bool lastLeaves);
    // Whether a library playlist's song goes with its last entry: it lies in
    // the folder the sync lays the album's songs out in, and no row of
    // another album (of any profile) has it on the device.
    bool SongLeavesWithEntry(const AlbumRecord& album, const std::u16string& albumId,
                             const std::u16string& object);
    bool DeleteDeviceFile(const std::u16string& object);
    // Whether the object is no longer on the device, deleted now if it was.
    bool FileGoneFromDevice(const std::u16string& object);
    // One PROGRESS of a removal from the device (operation 7): the object,
    // the album's name and why (AlbumSyncRemoval), counted `count` times.
    void ReportDeviceRemoval(const AlbumRecord& album, const std::u16string& object,
                             std::int32_t reason, bool fileLeft, LONG count);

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

    std::array<CategorySides, 8> m_sides;
    std::vector<std::unique_ptr<AlbumRecord>> m_albums;
    // The albums by their PC and device ids; stale once the ids of an album
    // in the list change (the sync removed its category).
    std::map<std::pair<UINT64, UINT64>, AlbumRecord*> m_albumsByIds;
    bool m_bAlbumIdsStale = false;
    bool m_bImportMode = false;
    // A nameless photo album (the photo folder itself) is synced to the device.
    bool m_bPhotoSync = false;
    std::array<UINT64, 3> m_aidImport{};
    // Whether this sync already emptied the import category of its earlier files.
    std::array<bool, 3> m_abImportEmptied{};
    UINT64 m_idLastImported = 0;
    std::u16string m_strLastImportedName;

    CRowStore m_rows;
    // The album rows of the requests since the last call of another kind,
    // in the row store's burst (at most kAlbumRowsPerBurst of them).
    static constexpr std::size_t kAlbumRowsPerBurst = 2000;
    std::vector<BurstRow> m_burst;

    // The traverse thread's own: the current album's rows (storage owns
    // them) and their index by name.
    platform::sync::ThreadChecker m_traverseThread;
    RowList m_albumStorage;
    CRecordIndex m_albumIndex{[](const FileRecord& r) -> const std::u16string&
                              { return r.strName; }};
    // The rows of the albums not traversed yet, by album id.
    std::unordered_map<std::u16string, RowList> m_rowsOfAlbums;
    // Synced files of earlier syncs, by PC path and by device object id:
    // filled by the traverse, only read after it.
    RowList m_syncedStorage;
    CRecordIndex m_syncedPc{[](const FileRecord& r) -> const std::u16string&
                            { return r.astrObjectId[enumSide_Pc]; }};
    CRecordIndex m_syncedDevice{[](const FileRecord& r) -> const std::u16string&
                                { return r.astrObjectId[enumSide_Device]; }};
    // And by case-folded library id, every one in the order read: a library
    // id may have been synced by several albums.
    std::unordered_map<std::u16string, std::vector<const FileRecord*>> m_syncedLibrary;

    // Guarded by the answer lock: the plan and the completion.
    std::recursive_mutex m_lock;
    CTransferPlan m_plan;
    CSyncCompletion m_completion;
    CAnswerBatch m_answers{m_rows};

    // The traverse thread and whether it has finished.
    std::thread m_traverse;
    std::thread::id m_traverseId;
    std::mutex m_traverseLock;
    std::condition_variable m_traverseDone;
    bool m_bTraverseRunning = false;
    DWORD m_dwStartTick = 0;
};
