#pragma once

// The main program's access to the metadata service ("Tagwell.dll") and
// the thumbnail library ("Pinview.dll"): single and batch metadata reads
// for the media library and the ringtone editor, and a worker that reads
// the metadata and makes the thumbnail of every queued picture or video
// file, so the pages show them at once later. A sync pauses the worker.
//
// Guarantees: every call on the metadata session and every queue access
// is made under the object's lock; the thumbnail session is the worker's
// alone. A batch answer names each record's file, so callers match
// records by path (the service stops a batch after 20 extractions or
// about three seconds).

#include "app/settings/MediaItems.h"
#include "outside/Cardsift/CardsiftRecords.h"
#include "platform/module/library.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMetadataAccess
{
public:
    // Made and initialised on first use; null (tried again next time)
    // without the metadata service.
    static CMetadataAccess* GetInstance();
    static void Uninit();

    // Queues the paths that are not audio files; true.
    bool QueueThumbnailItems(const std::vector<std::u16string>& paths);
    // The worker stops taking work; returns when it has seen the pause.
    void Pause();
    void Resume();
    // False without the service or when it could not read the file.
    [[nodiscard]] bool GetMetadata(const WCHAR* path, MetadataRecord* record);
    // One batch: the records the service filled, in the paths' order, each
    // with its file's path as its full path. False when the lists differ in
    // length or the service fails.
    bool GetMetadatas(const std::vector<std::u16string>& paths, INT64 sourceInfo,
                      const std::vector<DATE>& times, const std::vector<INT64>& sizes,
                      std::vector<std::unique_ptr<SongTags>>* songs);

    ~CMetadataAccess();

private:
    CMetadataAccess();
    bool Init();
    void WorkerThreadProc();
    void DestroySessions();

    HMODULE m_hMetadataModule = nullptr;
    void* m_pMetadata = nullptr;
    HMODULE m_hThumbnailModule = nullptr;
    void* m_pThumbnails = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_worker;
    bool m_bRunning = false;
    bool m_bStop = false;
    bool m_bPaused = false;
    bool m_bIdleAcknowledged = false;
    std::deque<std::u16string> m_queue;
    MetadataRecord m_record{};
};

// The songs of the ringtone editor from the PC music library the profile
// links to; false without a link.
bool LoadSongItems(std::vector<std::unique_ptr<SongTags>>* songs);
// Writes title, album, artist and genre of each song to its library item.
void SaveSongAttributes(std::vector<std::unique_ptr<SongTags>> songs);
