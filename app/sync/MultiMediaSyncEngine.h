#pragma once

// The engine of a media task: syncs photos, music, videos and podcasts
// between the PC libraries and the phone through the album sync engine
// (CTidewellWrapper). Init refreshes the four media data providers, opens
// the album sync session and hands it one category record and the album
// blocks per media kind the user chose, and the last-imported record for
// music. Start has the engine prepare and waits until it reports completion
// or cancellation; the engine's events, raised on its threads, become
// progress, current-item and count updates for the owner and entries of the
// sync history. When the work is over the failed-file lists per media kind
// become the engine's result records.
//
// Guarantees: a kind's last sync time is stored only when its sync really
// completed (not after a failed Init, an error or a cancel). Start waits
// for the album sync engine only as long as it keeps reporting: after
// kStartIdleLimit without an event it cancels the session and reports a
// time-out (result code enumMediaSyncResult_TimeOut). A phone that is full
// stops the sync (result code enumMediaSyncResult_PhoneFull), and the owner
// is told so once, with the files that were not copied (code 17); each of
// them is failed once in the history.

#include "app/sync/BaseSyncEngine.h"
#include "app/sync/TidewellWrapper.h"

#include <chrono>
#include <memory>
#include <vector>

class CBaseDataProvider;
struct ProviderEntry;

enum MediaSyncResult : std::int32_t
{
    // The album sync engine stopped reporting before it completed.
    enumMediaSyncResult_TimeOut = 0x7300,
    // The phone had no room for a file: the sync stopped there.
    enumMediaSyncResult_PhoneFull = 0x700F,
};

// Album sync kinds (0 photo, 1 music, 2 video, 3 podcast) to the owner's
// (1, 0, 2, 3); 1000 for any other.
std::int32_t MapAlbumSyncKind(std::intptr_t albumSyncKind);

class CMultiMediaSyncEngine : public CBaseSyncEngine
{
public:
    static constexpr std::chrono::minutes kStartIdleLimit{10};

    CMultiMediaSyncEngine(SyncCallback callback, std::uintptr_t userData);
    ~CMultiMediaSyncEngine() override;

    bool Init() override;
    bool Start() override;
    bool Cancel() override;
    void OnFinished() override;

    // How long Start waits without an event from the album sync engine.
    void SetIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }

    // The album sync engine's callback; user data is the engine.
    static void OnAlbumSyncEvent(std::uintptr_t userData, std::int32_t event, std::intptr_t value1,
                                 std::intptr_t value2, std::intptr_t extra);

private:
    enum ProviderSlot
    {
        kPhoto,
        kMusic,
        kVideo,
        kPodcast,
        kSlots
    };

    void HandleEvent(std::int32_t event, std::intptr_t value1, std::intptr_t value2,
                     std::intptr_t extra);
    void PrepareComplete();
    void Finish(std::int32_t state);
    bool SaveCategoryChanges(bool flag);
    void CollectReport(SyncResultRecord* record, std::int32_t albumSyncKind);
    // Tells the owner that the phone is full and what was not copied.
    void TellPhoneFull();

    bool AddCategory(ProviderSlot slot);
    void AddPhotoAlbums();
    void AddMusicAlbums();
    void AddVideoAlbums();
    void AddPodcastAlbums();
    // Whether the kind's choices were read; when not, the history says that
    // nothing of it is removed from the phone.
    bool ChoicesAreSure(ProviderSlot slot);
    // Whether an album of the phone whose entry is not ticked stays there:
    // yes (and the history says why) unless the user unticked it.
    bool KeptUnlessUnticked(ProviderSlot slot, const ProviderEntry& entry,
                            const ProviderEntry& collection);
    // A removal from the phone the album sync engine reported, with its reason.
    static void RecordRemoval(std::int32_t kind, const AlbumSyncProgress& record);
    void DeleteUncheckedFolder();
    void DeleteUncheckedPlaylist();
    bool SetSyncAlbums();
    std::u16string GetImportedMusicName();
    void QueueBlock(ProviderSlot slot, std::int32_t mode, bool deleteBlock,
                    const ProviderEntry* entry, const WCHAR* logName);

    std::atomic<std::int32_t> m_lLastDoneCount{0};
    CBaseDataProvider* m_providers[kSlots] = {};
    std::unique_ptr<CTidewellWrapper> m_pTidewell;
    std::vector<std::unique_ptr<AlbumSyncCategoryInfo>> m_categories;
    std::vector<std::unique_ptr<AlbumSyncAlbumRequest>> m_albums;
    bool m_bMusicChanges = false;
    std::atomic<bool> m_bPrepared{false};
    // The kinds whose category went to the album sync engine.
    bool m_bTakesPart[kSlots] = {};
    std::atomic<bool> m_bError{false};
    std::atomic<bool> m_bPhoneFull{false};
    std::atomic<std::int64_t> m_llLastEvent{0};
    std::chrono::milliseconds m_idleLimit = kStartIdleLimit;
};
