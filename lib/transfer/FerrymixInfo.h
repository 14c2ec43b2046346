#pragma once

// The per-session information of the transfer library: the session's
// settings from its create block, the thread-manager handles and session
// ids, the libraries the session loads, the stage queues of the
// remaining-time estimate, and the per-file services the items use
// (metadata, stream information, DRM test, size, thumbnails, album art,
// the decision whether a file must be transcoded for the phone, file
// names, speeds).
//
// It holds no lock of its own: the session's lock covers every call. A
// missing library, handle or function makes each service give its failure
// value; nothing is retried.

#include "lib/metadata/MetadataRecords.h"
#include "lib/transfer/ArtworkProxy.h"
#include "lib/transfer/MediaFormat.h"
#include "lib/transfer/TransferRecords.h"
#include "outside/Loomwork/LoomworkApi.h"
#include "platform/logging/ledgerline.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CBaseItem;
class CWebBaseItem;

// The thread-manager sessions of a transfer session.
enum FerrymixSessionKind
{
    enumFerrymixSession_Transcode,
    enumFerrymixSession_Device,
    enumFerrymixSession_PCTransfer,
    enumFerrymixSession_Web,
    enumFerrymixSession_Count,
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
    int Init();
    // 0 when the temp folder cannot be made; a null block changes nothing.
    int Reset(const TransferSessionInfo* info);

    int GetMetadata(const WCHAR* path, std::int64_t source, MetadataRecord* record, bool force,
                    std::int32_t* skipped);
    int GetStreamInfo(const WCHAR* path, std::int64_t source, StreamInfoRecord* record);
    int GetLocalStreamInfo(const WCHAR* path, StreamInfoRecord* record);
    int IsDRM(const WCHAR* path);
    std::int64_t GetFileSize(const WCHAR* path, std::int64_t source = 0);
    double GetDuration(const WCHAR* path);
    int GetThumbnail(const WCHAR* path, std::int32_t* sourceCode, WCHAR* out);
    int GetAlbumArt(const WCHAR* source, WCHAR* artPath, std::int32_t* kind);
    int EditMetadata(const WCHAR* path, MetadataRecord* record, bool rename, bool force);
    int NeedsTranscoding(const WCHAR* path, const MetadataRecord* record,
                         const StreamInfoRecord* streams, std::int32_t* knownFormat,
                         std::int32_t* checked);
    int MakeAlbumArtPath(const WCHAR* source, WCHAR* out);
    std::int32_t GetTranscoderSpeed(std::int32_t kind);
    // Whether the path lies on a fixed disk, asked once per device.
    bool IsFixedDrive(const WCHAR* path);
    bool HasPhotoLimit() const { return m_lPhotoLongSide > 0 && m_lPhotoShortSide > 0; }

    // The metadata service handle, for the items' own calls.
    void* MetadataHandle() const { return m_hMetadata; }
    HMODULE MetadataModule() const { return m_hMetadataModule; }
    const CMediaFormatManager* FormatManager() const { return m_pFormats.get(); }

    // Set by the session.
    TransferProgressCallback m_pfnCallback = nullptr;
    std::int64_t m_llUserData = 0;
    std::int64_t m_llThreadManager = 0;
    std::int64_t m_llThreadManagerModule = 0;
    std::int64_t m_llSessions[enumFerrymixSession_Count] = {};
    // The device facade's handle of the phone: pointer-sized, so kept whole.
    std::int64_t m_llDeviceParameter = 0;
    WCHAR m_wszTempFolder[FERRYMIX_PATH] = {};
    WCHAR m_wszThumbnailBase[FERRYMIX_PATH] = {};
    WCHAR m_wszMetadataBase[FERRYMIX_PATH] = {};

    std::int32_t ResolutionWidth = 0, ResolutionHeight = 0;
    std::int32_t MaxSupportWidth = 0, MaxSupportHeight = 0, MaxSupportFPS = 0,
                 MaxSupportBitRate = 0, MaxSupportAudioBitRate = 0, MaxSupportAudioSampleRate = 0;
    std::int32_t FPS = 0, VideoBitRate = 0, AspectRatio = 0, AudioBitRate = 0, AudioSampleRate = 0,
                 AudioChannels = 0, AudioEncodeTypeAndMode = 0, TranscodingFailtureStrategy = 0;
    std::int32_t m_lPhotoLongSide = 0, m_lPhotoShortSide = 0, m_lH263LargeRes = 0;

    // The thread manager's functions, bound from its module.
    LoomworkApi m_loomwork;
    HMODULE m_hAdapters[enumFerrymixSession_Count] = {};
    std::int64_t m_llSourceValues[2] = {};

    // The stage queues of the remaining-time estimate (not owned).
    std::list<CBaseItem*> m_listPCTransfer, m_listTranscoding, m_listDeviceTransfer;
    std::list<CWebBaseItem*> m_listWebUpload;
    // The later stages the estimate found, filled and emptied by each report.
    std::list<CBaseItem*> m_listTempPCTransfer, m_listTempTranscoding, m_listTempDeviceTransfer;
    // The item behind each queued job, per session, so that a job's answer
    // finds its item without searching every group (not owned). An item
    // keeps its own entries: it adds one when it queues a job and drops it
    // when the job ends, when it is withdrawn and when it is destroyed.
    std::unordered_map<std::int64_t, CBaseItem*> m_jobItems[enumFerrymixSession_Count];
    // The same for the web items' uploads.
    std::unordered_map<std::int64_t, CWebBaseItem*> m_webJobItems;

    // Client events an item raised under the session's lock, delivered by
    // the session once it has let the lock go: item id, code, record.
    struct PendingEvent
    {
        std::int64_t id;
        std::int32_t code;
        std::vector<std::byte> record;
    };
    std::vector<PendingEvent> m_pending;

    DWORD m_dwTick = 1000;
    std::int32_t m_lMetadataMs = 0;
    std::int32_t m_lThumbnailMs = 0;
    Ledgerline::ILogger* m_pLogger;

private:
    void TakeSettings(const TransferSessionInfo& info);
    bool MakeTempFolder(const TransferSessionInfo& info);

    HMODULE m_hMetadataModule = nullptr;
    HMODULE m_hThumbnailModule = nullptr;
    void* m_hMetadata = nullptr;
    void* m_hThumbnail = nullptr;
    std::unique_ptr<CMediaFormatManager> m_pFormats;
    std::unique_ptr<ArtworkProxyPair> m_pArtwork;
    std::map<std::uint64_t, bool> m_fixedDevices;
};

// The target-format code of a media kind's extension (1 photo, 2 audio,
// 3 video); the extension (32 characters) is rewritten in its known
// spelling or becomes the kind's default. 0 for any other kind.
std::int32_t NormalizeExtension(std::int32_t mediaKind, WCHAR* extension);
void ReduceRatio(std::int32_t& a, std::int32_t& b);
// The transfer result of a failed final move.
std::int32_t MapMoveError(DWORD error);
// Copies at most 259 characters and terminates.
void CopyPath(WCHAR* to, const WCHAR* from);
bool EndsWithNoCase(const WCHAR* text, const char16_t* suffix);
