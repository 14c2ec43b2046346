#pragma once

// The per-session information of the transfer library: the session's
// settings from its create block, the thread-manager handles and session
// ids, the libraries the session loads, the stage queues of the
// remaining-time estimate, and the per-file services the items use
// (metadata, stream information, DRM test, size, thumbnails, album art,
// the decision whether a file must be transcoded for the phone, file
// names, speeds).
//
// Its parts own their data: the settings (read-only for the items), the
// hold on the thread manager, the stage queues with their estimate and the
// index of jobs to items.
//
// It holds no lock of its own: the session's lock covers every call. A
// missing library, handle or function makes each service give its failure
// value; nothing is retried.

#include "lib/metadata/MetadataRecords.h"
#include "lib/transfer/ArtworkProxy.h"
#include "lib/transfer/JobIndex.h"
#include "lib/transfer/MediaFormat.h"
#include "lib/transfer/StageQueues.h"
#include "lib/transfer/ThreadManagerLink.h"
#include "lib/transfer/TransferRecords.h"
#include "platform/logging/ledgerline.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The settings of a session's create block that the items read: the
// phone's limits and the defaults of what is transcoded for it. A MaxSupport
// value of 0 or less in the block takes its target value here.
struct FerrymixSettings
{
    std::int32_t ResolutionWidth = 0, ResolutionHeight = 0;
    std::int32_t MaxSupportWidth = 0, MaxSupportHeight = 0, MaxSupportFPS = 0,
                 MaxSupportBitRate = 0, MaxSupportAudioBitRate = 0, MaxSupportAudioSampleRate = 0;
    std::int32_t FPS = 0, VideoBitRate = 0, AspectRatio = 0, AudioBitRate = 0, AudioSampleRate = 0,
                 AudioChannels = 0, AudioEncodeTypeAndMode = 0, TranscodingFailtureStrategy = 0;
    std::int32_t PhotoLongSide = 0, PhotoShortSide = 0, H263LargeRes = 0;

    bool HasPhotoLimit() const { return PhotoLongSide > 0 && PhotoShortSide > 0; }
};

class CFerrymixInfo
{
public:
    CFerrymixInfo(const TransferSessionInfo* info, TransferProgressCallback callback,
                  std::int64_t userData, Ledgerline::ILogger* logger);
    virtual ~CFerrymixInfo();
    CFerrymixInfo(const CFerrymixInfo&) = delete;
    CFerrymixInfo& operator=(const CFerrymixInfo&) = delete;

    // 1, or 0 when the metadata service cannot be opened or the format
    // manager is missing.
    [[nodiscard]] int Init();
    // 0 when the temp folder cannot be made; a null block changes nothing.
    [[nodiscard]] int Reset(const TransferSessionInfo* info);

    // The per-file services: 1 on success (or the answer), 0 otherwise.
    [[nodiscard]] int GetMetadata(const WCHAR* path, std::int64_t source, MetadataRecord* record,
                                  bool force, std::int32_t* skipped);
    [[nodiscard]] int GetStreamInfo(const WCHAR* path, std::int64_t source,
                                    StreamInfoRecord* record);
    [[nodiscard]] int GetLocalStreamInfo(const WCHAR* path, StreamInfoRecord* record);
    int IsDRM(const WCHAR* path);
    std::int64_t GetFileSize(const WCHAR* path, std::int64_t source = 0);
    double GetDuration(const WCHAR* path);
    // The answer is the out path (empty when the library made none).
    void GetThumbnail(const WCHAR* path, std::int32_t* sourceCode, WCHAR* out);
    [[nodiscard]] int GetAlbumArt(const WCHAR* source, WCHAR* artPath, std::int32_t* kind);
    [[nodiscard]] int EditMetadata(const WCHAR* path, MetadataRecord* record, bool rename,
                                   bool force);
    int NeedsTranscoding(const WCHAR* path, const MetadataRecord* record,
                         const StreamInfoRecord* streams, std::int32_t* knownFormat,
                         std::int32_t* checked);
    // 0 for a null argument or a path that does not fit.
    [[nodiscard]] int MakeAlbumArtPath(const WCHAR* source, WCHAR* out);
    std::int32_t GetTranscoderSpeed(std::int32_t kind);
    // Whether the path lies on a fixed disk, asked once per device and
    // looked up once per folder.
    bool IsFixedDrive(const WCHAR* path);
    bool HasPhotoLimit() const { return m_settings.HasPhotoLimit(); }

    // The metadata service handle, for the items' own calls.
    void* MetadataHandle() const { return m_hMetadata; }
    HMODULE MetadataModule() const { return m_hMetadataModule; }
    const CMediaFormatManager* FormatManager() const { return m_pFormats.get(); }

    const FerrymixSettings& Settings() const { return m_settings; }
    const WCHAR* TempFolder() const { return m_wszTempFolder; }
    const WCHAR* MetadataBase() const { return m_wszMetadataBase; }
    // The device facade's handle of the phone, pointer-sized and so kept
    // whole: the device session's parameter and its speed query's.
    const std::int64_t& DeviceParameter() const { return m_llDeviceParameter; }
    // The two values of NFerrymix_SetSourceInfos; items of phone files pass
    // the second to the metadata service.
    void SetSourceValues(std::int64_t value1, std::int64_t value2);
    std::int64_t PhoneSource() const { return m_llSourceValues[1]; }

    CThreadManagerLink& ThreadManager() { return m_threadManager; }
    const CThreadManagerLink& ThreadManager() const { return m_threadManager; }
    CStageQueues& Queues() { return m_queues; }
    CJobIndex& Jobs() { return m_jobs; }

    // The client: its callback (null when it gave none) and its user data.
    TransferProgressCallback Callback() const { return m_pfnCallback; }
    std::int64_t UserData() const { return m_llUserData; }
    // A client event an item raised under the session's lock, delivered by
    // the session once it has let the lock go: item id, code, record.
    struct PendingEvent
    {
        std::int64_t id;
        std::int32_t code;
        std::vector<std::byte> record;
    };
    void PostEvent(PendingEvent event) { m_pending.push_back(std::move(event)); }
    std::vector<PendingEvent> TakeEvents() { return std::exchange(m_pending, {}); }

    // The least time between two throttled remaining-time reports (ms).
    DWORD Tick() const { return m_dwTick; }
    void SetTick(DWORD milliseconds) { m_dwTick = milliseconds; }
    Ledgerline::ILogger* Logger() const { return m_pLogger; }

private:
    void TakeSettings(const TransferSessionInfo& info);
    [[nodiscard]] bool MakeTempFolder(const TransferSessionInfo& info);

    TransferProgressCallback m_pfnCallback = nullptr;
    std::int64_t m_llUserData = 0;
    CThreadManagerLink m_threadManager;
    std::int64_t m_llDeviceParameter = 0;
    WCHAR m_wszTempFolder[FERRYMIX_PATH] = {};
    WCHAR m_wszThumbnailBase[FERRYMIX_PATH] = {};
    WCHAR m_wszMetadataBase[FERRYMIX_PATH] = {};
    FerrymixSettings m_settings;
    HMODULE m_hMetadataModule = nullptr;
    HMODULE m_hThumbnailModule = nullptr;
    void* m_hMetadata = nullptr;
    void* m_hThumbnail = nullptr;
    std::int64_t m_llSourceValues[2] = {};
    CStageQueues m_queues;
    CJobIndex m_jobs;
    std::vector<PendingEvent> m_pending;
    DWORD m_dwTick = 1000;
    std::unique_ptr<CMediaFormatManager> m_pFormats;
    std::unique_ptr<ArtworkProxyPair> m_pArtwork;
    std::int32_t m_lMetadataMs = 0;
    std::int32_t m_lThumbnailMs = 0;
    Ledgerline::ILogger* m_pLogger;
    std::map<std::uint64_t, bool> m_fixedDevices;
    std::unordered_map<std::u16string, bool> m_fixedFolders;
    // The entry asked last (entries stay where they are while the map grows).
    const std::pair<const std::u16string, bool>* m_pLastFixedFolder = nullptr;
};

// The target-format code of a media kind's extension (1 photo, 2 audio,
// 3 video); the extension (32 characters) is rewritten in its known
// spelling or becomes the kind's default. 0 for any other kind.
std::int32_t NormalizeExtension(std::int32_t mediaKind, WCHAR* extension);
void ReduceRatio(std::int32_t& a, std::int32_t& b);
// The transfer result of a failed final move.
std::int32_t MapMoveError(DWORD error);
// The text of a fixed field up to its terminator (the whole field when it
// has none).
std::u16string_view FieldText(const WCHAR* field, std::size_t size = FERRYMIX_PATH);
// Copies the whole path into a 260-character field, or empties the field
// and answers false when it does not fit: a cut path names another file.
[[nodiscard]] bool CopyPath(WCHAR* to, std::u16string_view from);
bool EndsWithNoCase(const WCHAR* text, const char16_t* suffix);
