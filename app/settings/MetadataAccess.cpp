/*
 * Loads both libraries at run time, finds their functions by name, and serves reads in two ways:
 * GetMetadata and GetMetadatas run on the caller's thread, while a worker empties a queue of
 * paths. GetInstance builds the object, Init opens the metadata session and starts the worker, and
 * Uninit takes it all down. Callers and worker share that session and the state flags under
 * m_lock. One condition variable carries new work, stop, pause and its acknowledgement, so it is
 * signalled with notify_all.
 */
#include "app/settings/MetadataAccess.h"

#include "app/settings/SettingsFolders.h"
#include "app/ui/support/FormatHelpers.h"
#include "lib/metadata/NMetadata.h"
#include "lib/plugins/thumbnails/NPinview.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"

#include <chrono>

namespace
{
std::mutex g_metadataAccessLock;
CMetadataAccess* g_metadataAccess = nullptr;

bool IsAudioPath(std::u16string_view path)
{
    // For a path such as "a.m" the subtraction below would wrap and substr would throw.
    if (path.size() < 4)
    {
        return false;
    }
    const std::u16string_view extension = path.substr(path.size() - 4);
    for (const char16_t* audio : {u".mp3", u".ogg", u".m4a", u".wav", u".aac"})
    {
        if (platform::base::EqualsNoCase(extension, audio))
        {
            return true;
        }
    }
    return false;
}

// A field filled to its last character has no terminator; find then returns npos and the whole
// field is taken, without reading past it.
std::u16string FieldText(const WCHAR* field, std::size_t size)
{
    const std::u16string_view text(field, size);
    return std::u16string(text.substr(0, text.find(u'\0')));
}
} // namespace

CMetadataAccess* CMetadataAccess::GetInstance()
{
    // Held through construction and Init, so two first callers cannot build two objects.
    std::lock_guard guard(g_metadataAccessLock);
    if (g_metadataAccess == nullptr)
    {
        auto* access = new CMetadataAccess;
        if (!access->Init())
        {
            // Init starts the worker even when the session fails, and the destructor joins it.
            delete access;
            return nullptr;
        }
        g_metadataAccess = access;
    }
    return g_metadataAccess;
}

void CMetadataAccess::Uninit()
{
    CMetadataAccess* access = nullptr;
    {
        // The pointer is taken out under the lock and deleted outside it, because the destructor
        // waits for the worker. Pointers handed out earlier dangle afterwards.
        std::lock_guard guard(g_metadataAccessLock);
        access = std::exchange(g_metadataAccess, nullptr);
    }
    delete access;
}

CMetadataAccess::CMetadataAccess()
{
    m_hMetadataModule = platform::module::LoadLibrary(u"Tagwell.dll");
    m_hThumbnailModule = platform::module::LoadLibrary(u"Pinview.dll");
}

CMetadataAccess::~CMetadataAccess()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
        m_bPaused = false;
    }
    // Both waits of the worker test m_bStop, so it leaves whether it is idle or paused. The join
    // must precede the cleanup below, as the worker calls into the session and both libraries.
    m_changed.notify_all();
    if (m_worker.joinable())
    {
        m_worker.join();
    }
    DestroySessions();
    for (HMODULE module : {m_hMetadataModule, m_hThumbnailModule})
    {
        if (module != nullptr)
        {
            platform::module::FreeLibrary(module);
        }
    }
}

// Takes no lock, so the worker must not be running: Init calls it on a new object and the
// destructor after the join.
void CMetadataAccess::DestroySessions()
{
    if (m_pMetadata != nullptr)
    {
        if (auto destroy = platform::module::GetProc<decltype(&NMetadata_Destroy)>(
                m_hMetadataModule, "NMetadata_Destroy"))
        {
            destroy(m_pMetadata);
        }
        m_pMetadata = nullptr;
    }
}

bool CMetadataAccess::Init()
{
    DestroySessions();
    const std::u16string data = UserDataFolderText();
    auto create = platform::module::GetProc<decltype(&NMetadata_Create)>(m_hMetadataModule,
                                                                         "NMetadata_Create");
    if (create != nullptr && !data.empty())
    {
        m_pMetadata = create(data.c_str());
    }
    if (!m_worker.joinable())
    {
        // Set before the thread exists; otherwise a Pause right after Init could find no running
        // worker and return too early.
        m_bRunning = true;
        m_worker = std::thread(&CMetadataAccess::WorkerThreadProc, this);
    }
    return m_pMetadata != nullptr;
}

void CMetadataAccess::WorkerThreadProc()
{
    platform::com::CoInitializeEx(nullptr, 0);
    const std::u16string data = UserDataFolderText();
    auto create =
        platform::module::GetProc<PFN_NPinview_Create>(m_hThumbnailModule, "NPinview_Create");
    auto destroy =
        platform::module::GetProc<PFN_NPinview_Destroy>(m_hThumbnailModule, "NPinview_Destroy");
    auto thumbnail = platform::module::GetProc<PFN_NPinview_GetThumbFile>(m_hThumbnailModule,
                                                                          "NPinview_GetThumbFile");
    auto metadata = platform::module::GetProc<decltype(&NMetadata_GetMetadata)>(
        m_hMetadataModule, "NMetadata_GetMetadata");
    void* thumbnails = create != nullptr && !data.empty() ? create(data.c_str(), nullptr) : nullptr;
    std::unique_lock lock(m_lock);
    while (thumbnails != nullptr && !m_bStop)
    {
        // Testing the conditions under the lock covers spurious wake-ups and signals sent while
        // the worker was busy.
        m_changed.wait(lock, [this] { return m_bStop || m_bPaused || !m_queue.empty(); });
        if (m_bStop)
        {
            break;
        }
        // Tested before the queue is touched, so queued paths survive a pause. After it the loop
        // starts over, because the queue may be empty and front would then be undefined.
        if (m_bPaused)
        {
            m_bIdleAcknowledged = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bStop || !m_bPaused; });
            continue;
        }
        const std::u16string path = m_queue.front();
        m_queue.pop_front();
        if (metadata != nullptr && m_pMetadata != nullptr)
        {
            m_record = {};
            (void)metadata(m_pMetadata, nullptr, path.c_str(), 0.0, 0, 0, &m_record);
        }
        // Thumbnails are made without the lock, so queueing and metadata reads go on meanwhile. A
        // Pause arriving now returns after this file is finished.
        lock.unlock();
        if (thumbnail != nullptr)
        {
            platform::com::Bstr file(path);
            ThumbRequest request{file.Get(), 0, 0.0, 0};
            WCHAR made[MAX_PATH] = {};
            INT source = 0;
            (void)thumbnail(thumbnails, nullptr, &request, made, &source, nullptr, nullptr);
        }
        lock.lock();
    }
    // Without a thumbnail session the queue is never worked.
    m_bRunning = false;
    // Releases a Pause that is waiting for an acknowledgement the ended worker can no longer give.
    m_changed.notify_all();
    lock.unlock();
    if (thumbnails != nullptr && destroy != nullptr)
    {
        destroy(thumbnails);
    }
    platform::com::CoUninitialize();
}

bool CMetadataAccess::QueueThumbnailItems(const std::vector<std::u16string>& paths)
{
    {
        std::lock_guard guard(m_lock);
        for (const std::u16string& path : paths)
        {
            // Paths of eight characters or fewer are skipped: "C:/a.jpg" is not queued,
            // "C:/ab.jpg" is.
            if (path.size() > 8 && !IsAudioPath(path))
            {
                m_queue.push_back(path);
            }
        }
    }
    m_changed.notify_all();
    return true;
}

void CMetadataAccess::Pause()
{
    std::unique_lock lock(m_lock);
    // Pauses do not nest: a second one returns at once, and a single Resume ends both.
    if (m_bIdleAcknowledged || !m_bRunning)
    {
        return;
    }
    m_bPaused = true;
    m_bIdleAcknowledged = false;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_bIdleAcknowledged || !m_bRunning; });
}

void CMetadataAccess::Resume()
{
    {
        std::lock_guard guard(m_lock);
        m_bPaused = false;
        // Left set, it would make the next Pause return without stopping the worker.
        m_bIdleAcknowledged = false;
    }
    m_changed.notify_all();
}

bool CMetadataAccess::GetMetadata(const WCHAR* path, MetadataRecord* record)
{
    auto metadata = platform::module::GetProc<decltype(&NMetadata_GetMetadata)>(
        m_hMetadataModule, "NMetadata_GetMetadata");
    if (path == nullptr || record == nullptr || metadata == nullptr)
    {
        return false;
    }
    std::lock_guard guard(m_lock);
    if (m_pMetadata == nullptr)
    {
        return false;
    }
    return SUCCEEDED(metadata(m_pMetadata, nullptr, path, 0.0, 0, 0, record));
}

bool CMetadataAccess::GetMetadatas(const std::vector<std::u16string>& paths, INT64 sourceInfo,
                                   const std::vector<DATE>& times, const std::vector<INT64>& sizes,
                                   std::vector<std::unique_ptr<SongTags>>* songs)
{
    auto batch = platform::module::GetProc<decltype(&NMetadata_GetMetadatas)>(
        m_hMetadataModule, "NMetadata_GetMetadatas");
    if (m_pMetadata == nullptr || batch == nullptr || songs == nullptr ||
        paths.size() != times.size() || paths.size() != sizes.size())
    {
        return false;
    }
    if (paths.empty())
    {
        return true;
    }
    std::vector<const WCHAR*> texts;
    std::vector<DWORD> words;
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        texts.push_back(paths[i].c_str());
        // Each size becomes two words, the low one first: 0x140000000 gives 0x40000000 and 1. The
        // list is therefore twice as long as the paths.
        words.push_back(static_cast<DWORD>(static_cast<UINT64>(sizes[i]) & 0xFFFFFFFFu));
        words.push_back(static_cast<DWORD>(static_cast<UINT64>(sizes[i]) >> 32));
    }
    std::vector<MetadataRecord> records(paths.size());
    INT filled = 0;
    HRESULT result = E_FAIL;
    {
        std::lock_guard guard(m_lock);
        // The integer carries a pointer, which has to stay valid for the whole call.
        const auto* context =
            reinterpret_cast<const DeviceFileContext*>(static_cast<std::intptr_t>(sourceInfo));
        result = batch(m_pMetadata, context, texts.data(), times.data(), words.data(),
                       static_cast<INT>(paths.size()), 20, records.data(), &filled);
    }
    // Stricter than SUCCEEDED: other success codes such as S_FALSE also count as no answer.
    if (result != S_OK || filled <= 0)
    {
        return false;
    }
    // Keeps a larger reported count from indexing past the records and paths.
    filled = std::min<INT>(filled, static_cast<INT>(paths.size()));
    for (INT i = 0; i < filled; ++i)
    {
        const MetadataRecord& record = records[static_cast<std::size_t>(i)];
        auto song = std::make_unique<SongTags>();
        song->m_strTitle = FieldText(record.title, std::size(record.title));
        song->m_strAlbum = FieldText(record.album, std::size(record.album));
        song->m_lLastNumber = record.mediaType;
        // Record i belongs to path i. The caller's own text is stored, so ReadPodcastMetadata
        // finds it again by exact comparison.
        song->m_strFullPath = paths[static_cast<std::size_t>(i)];
        const std::u16string released =
            FieldText(record.releaseDate, std::size(record.releaseDate));
        SYSTEMTIME time{};
        if (ParseDateTimeText(released.c_str(), &time) &&
            !platform::base::SystemTimeToVariantTime(time, &song->m_secondDate))
        {
            // The conversion writes straight into the song, so a failure resets the date.
            song->m_secondDate = 0.0;
        }
        songs->push_back(std::move(song));
    }
    return true;
}
