#pragma once

// A transfer item: one file on its way through the transfer library. It
// decides which stages the file needs (a first copy, transcoding, a final
// copy), queues each stage as a job record on one of the session's
// thread-manager sessions, follows the adapters' events through its steps,
// estimates the seconds its stages still take and removes its temporary
// files at the end. Items hold no lock: the session's lock covers every
// call, and the group that holds an item shares its ownership with an
// event that is being delivered to it.

#include "lib/metadata/MetadataRecords.h"
#include "lib/transcode/TranscodeRecords.h"
#include "lib/transfer/FerrymixInfo.h"
#include "lib/transfer/PathField.h"
#include "lib/transfer/TransferRecords.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

enum ItemStep : std::int32_t
{
    enumItemStep_New = 0,
    enumItemStep_Fetch = 1,
    enumItemStep_Transcode = 2,
    enumItemStep_Transcoding = 3,
    enumItemStep_FirstCopy = 4,
    enumItemStep_FinalCopy = 5,
    enumItemStep_Done = 7,
    enumItemStep_Failed = 8,
    enumItemStep_Cancelled = 9,
};

enum ItemPhase : std::int32_t
{
    enumItemPhase_New = 0,
    enumItemPhase_Initialized = 1,
    enumItemPhase_FirstCopyQueued = 2,
    enumItemPhase_TranscodeQueued = 3,
    enumItemPhase_FinalCopyQueued = 4,
    enumItemPhase_Finished = 5,
};

class CBaseItem : public std::enable_shared_from_this<CBaseItem>
{
public:
    CBaseItem(std::int32_t kind, CFerrymixInfo* info, const TransferItemDesc& desc,
              std::int64_t itemId, std::int64_t groupId);
    virtual ~CBaseItem();
    CBaseItem(const CBaseItem&) = delete;
    CBaseItem& operator=(const CBaseItem&) = delete;

    virtual bool Init() = 0;
    virtual void StartNextStage() = 0;
    virtual bool IsNotifying() = 0;
    virtual bool OnPCTransferEvent(std::int32_t code, std::int64_t value, std::int64_t record) = 0;
    virtual bool OnDeviceEvent(std::int32_t code, std::int64_t value, std::int64_t record) = 0;
    virtual bool OnTranscodeEvent(std::int32_t code, std::int64_t value, std::int64_t record) = 0;
    virtual bool NeedsPCTransfer() = 0;
    virtual bool NeedsDeviceTransfer() = 0;
    virtual bool NeedsTranscoding() = 0;
    virtual double GetPCTransferSeconds() = 0;
    virtual double GetDeviceTransferSeconds() = 0;
    virtual double GetTranscodeSeconds() = 0;

    std::int64_t ItemId() const { return m_llItemId; }
    std::int64_t GroupId() const { return m_llGroupId; }
    bool IsFinished() const { return m_bFinished; }
    std::int64_t ThreadItem(FerrymixSessionKind session) const { return m_llThreadItems[session]; }
    const WCHAR* SourcePath() const { return m_wszSource; }
    const WCHAR* TargetFolder() const { return m_wszTargetFolder; }
    // The destination folder as the descriptor gave it.
    const WCHAR* DestinationPath() const { return m_wszDestination; }
    std::int32_t Step() const { return m_lStep; }
    // False when a field of the descriptor, or the mirrored target folder,
    // did not fit: such an item has no place to go and is not added.
    bool IsWhole() const { return m_bWhole; }

    // Takes the item off the thread manager and the stage queues and marks
    // it finished; a finished item is left alone.
    void Withdraw();

    // Written by the remaining-time estimate.
    double m_dQueueEnd = 0.0;
    double m_dLaterEnd = 0.0;

protected:
    bool CheckDRM();
    bool IsDRM() const { return m_pMetadata != nullptr ? m_pMetadata->isDRM > 0 : m_bShelvedDRM; }
    // Whether the transcoding and device sessions exist and jobs can be queued.
    bool CanQueue() const;
    // Queues a job record on a session; the thread item id, 0 when none.
    std::int64_t Queue(FerrymixSessionKind session, const void* record, std::int32_t size);
    // Queues the pending transcoding job.
    void QueueTranscode();
    void QueuePCJob(std::int32_t operation, const WCHAR* source, const WCHAR* folder,
                    const WCHAR* name);
    void QueueDeviceJob(std::int32_t marker, std::int32_t direction, const WCHAR* source,
                        const WCHAR* folder, const WCHAR* name);
    // The end of a job: its thread item id is cleared and the item leaves
    // that session's queue.
    void EndJob(FerrymixSessionKind session);
    // Deletes the temporary files and finishes the item.
    void Finish();

    [[nodiscard]] bool BuildTranscodeJob();
    // The source's name with the target extension; false when that does
    // not fit its field.
    [[nodiscard]] bool NameTargetFile();

    bool TranscodeEvent(std::int32_t code, std::int64_t record, std::int32_t doneStep);
    bool PlainPCEvent(std::int32_t code, std::int64_t value);
    bool PlainDeviceEvent(std::int32_t code, std::int64_t record);

    double PCSeconds(std::int32_t mode, std::int64_t bytes) const;
    double DeviceSeconds(std::int32_t direction) const;
    double TranscodeSeconds() const;

private:
    // Records a session's thread item id and keeps the job index in step
    // with it (0 leaves the item out of that session's index).
    void SetThreadItem(FerrymixSessionKind session, std::int64_t id);
    // Drops the index entry of the session's current job, if it is ours.
    void Unindex(FerrymixSessionKind session);
    // Takes the item out of the session's stage queue in constant time.
    void LeaveStageQueue(FerrymixSessionKind session);

    // Where the item stands in each stage queue, once per job it queued
    // there, so that leaving the queue needs no search.
    std::vector<CStageQueue<CBaseItem>::Place> m_stagePlaces[enumFerrymixSession_Count];

protected:
    std::int32_t m_lMediaKind = 0;
    CPathField m_wszSource;
    CPathField m_wszSourceRoot;
    CPathField m_wszTargetFolder;
    CPathField m_wszDestination;
    CPathField m_wszTargetExt;
    CPathField m_wszTempFolder;
    CPathField m_wszTempFile;
    CPathField m_wszTargetFile;
    CPathField m_wszFirstCopy;
    CPathField m_wszOriginal;
    std::int32_t m_lWidth = 0, m_lHeight = 0, m_lVideoBitRate = 0;
    double m_dFrameRate = 0.0;
    std::int32_t m_lSampleRate = 0, m_lAudioBitRate = 0, m_lChannels = 0;
    std::int64_t m_llThreadItems[enumFerrymixSession_Count] = {};
    std::int32_t m_lClip1 = 0, m_lClip2 = 0;
    std::int64_t m_llItemId = 0, m_llGroupId = 0;
    std::int32_t m_lProfile = 0;
    std::int32_t m_lStep = enumItemStep_New;
    std::int32_t m_lLastTranscode = 0;
    std::int32_t m_lKind = 0;
    std::int32_t m_lTargetTag = 0;
    bool m_bReplace = false, m_bWriteMetadata = false, m_bFinished = false,
         m_bNeedsTranscoding = false, m_bDiskSpace = false, m_bWhole = true;
    std::unique_ptr<MetadataRecord> m_pMetadata;
    // Whether the file is protected, while its metadata waits packed.
    bool m_bShelvedDRM = false;
    std::unique_ptr<StreamInfoRecord> m_pStreams;
    CFerrymixInfo* m_pInfo;
    std::int64_t m_llSourceSize = 0, m_llTargetSize = 0;
    double m_dDuration = 0.0;
    std::int32_t m_lPhase = enumItemPhase_New;
    std::unique_ptr<TranscodeJob> m_pJob;
    std::int32_t m_lPCPercent = 0, m_lDevicePercent = 0, m_lTranscodePercent = 0;
};

// The item of a kind, null for kinds without one (and those not built).
std::shared_ptr<CBaseItem> CreateTransferItem(std::int32_t kind, CFerrymixInfo* info,
                                              const TransferItemDesc& desc, std::int64_t itemId,
                                              std::int64_t groupId);

// Appends `tail` to `folder` with one "/" between.
std::u16string JoinPath(const WCHAR* folder, const WCHAR* tail);
