// The adapter's exports. Sessions are handed out as handles of one table,
// so a stale or foreign handle finds nothing; no exception leaves an
// export (a failure is a null session or a FALSE).

#include "lib/transcode/Mixqueue.h"
#include "lib/transcode/MixqueueState.h"
#include "lib/transcode/TranscodeRules.h"
#include "lib/transcode/TranscodingSession.h"
#include "platform/base/handle_table.h"
#include "platform/com/creation.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <new>

namespace
{
using mixqueue::CTranscodingSession;
using platform::logging::GuardExport;

// Holds the sessions by shared pointer: Find gives the caller a further owner, so a session
// outlives its removal from the table while a call still uses it.
platform::base::HandleTable<void*, CTranscodingSession>& Sessions()
{
    static platform::base::HandleTable<void*, CTranscodingSession> sessions;
    return sessions;
}

void LogInfo(const WCHAR* text)
{
    // The logger may be null, and the message is then dropped. The text goes in as an argument of
    // %s, so percent signs in it are not read as format codes.
    if (Ledgerline::ILogger* logger = mixqueue::Logger())
    {
        logger->Info(u"%s", text);
    }
}

void* Create(const WCHAR* dataFolder, MixqueueCallback callback, std::uintptr_t userData)
{
    // COM is entered and the logger bound before the session is made, so that a failure can be
    // logged. The failure path undoes both in reverse order; for a session that was made,
    // DestroySession does it.
    platform::com::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    mixqueue::AddLoggerUser();
    std::shared_ptr<CTranscodingSession> session;
    if (callback != nullptr)
    {
        // With nothrow, a lack of memory for the object leaves the session null, and that takes
        // the same path as a missing callback.
        session.reset(new (std::nothrow) CTranscodingSession(callback, userData));
    }
    void* handle = session ? Sessions().Add(session) : nullptr;
    if (handle == nullptr)
    {
        if (Ledgerline::ILogger* logger = mixqueue::Logger())
        {
            logger->Error(u"%s", u"CreateSession CTranscodingSession::Init failed!");
        }
        // A session that was never made is no user of anything: the caller
        // has nothing to destroy.
        mixqueue::DropLoggerUser();
        platform::com::CoUninitialize();
        return nullptr;
    }
    // Counted only once a handle exists, so that each count has a handle whose DestroySession
    // takes it back. The first session reads the speed file here, before its caller has the
    // handle.
    mixqueue::AddSessionUser(dataFolder);
    LogInfo(u"CreateSession successfully");
    return handle;
}
BOOL AdjustedBitrate(const TranscodeJob* job, std::int32_t* audioBitRate,
                     std::int32_t* videoBitRate)
{
    if (job == nullptr)
    {
        return FALSE;
    }
    std::int32_t audio = 0;
    std::int32_t video = 0;
    BOOL known = TRUE;
    switch (job->lTargetFormat)
    {
    case enumTranscodeTargetFormat_AVC:
    case enumTranscodeTargetFormat_WMV:
    case enumTranscodeTargetFormat_H263:
        audio = job->lAudioBitRate;
        video = job->lVideoBitRate;
        break;
    case enumTranscodeTargetFormat_MP3:
        // The same cap as in CMp3Item::SetProfile, with the same three inputs, so the estimate
        // equals the rate the encoder is given. A change to one must be made to the other.
        audio = mixqueue::CapMp3Bitrate(job->lAudioBitRate, job->lChannels, job->lSampleRate);
        break;
    case enumTranscodeTargetFormat_WMA:
    case enumTranscodeTargetFormat_WAVE:
        audio = job->lAudioBitRate;
        break;
    default:
        known = FALSE;
        break;
    }
    // Either output may be null when the caller wants only the other value.
    if (audioBitRate != nullptr)
    {
        *audioBitRate = audio;
    }
    if (videoBitRate != nullptr)
    {
        *videoBitRate = video;
    }
    return known;
}
} // namespace

CORVANA_EXPORT void* CreateSession(const WCHAR* dataFolder, MixqueueCallback callback,
                                   std::uintptr_t userData)
{
    // The second argument is the answer when the body throws, here a null session. The cast gives
    // it the type void*, matching what Create returns.
    return GuardExport("CreateSession", static_cast<void*>(nullptr),
                       [&] { return Create(dataFolder, callback, userData); });
}

CORVANA_EXPORT std::int32_t RunThread(void* handle, const TranscodeJob* job)
{
    return GuardExport("RunThread", FALSE,
                       [&]() -> std::int32_t
                       {
                           // This local pointer keeps the session alive for the whole job, even
                           // when DestroySession removes the handle from the table meanwhile.
                           const std::shared_ptr<CTranscodingSession> session =
                               Sessions().Find(handle);
                           if (!session || job == nullptr)
                           {
                               return FALSE;
                           }
                           return session->Run(*job) ? TRUE : FALSE;
                       });
}

CORVANA_EXPORT std::int32_t CancelSession(void* handle)
{
    return GuardExport("CancelSession", FALSE,
                       [&]() -> std::int32_t
                       {
                           // RunThread blocks its own thread until the job has ended, so a cancel
                           // for a running job comes from another thread or from within the
                           // callback.
                           const std::shared_ptr<CTranscodingSession> session =
                               Sessions().Find(handle);
                           if (!session)
                           {
                               return FALSE;
                           }
                           session->Cancel();
                           return TRUE;
                       });
}

CORVANA_EXPORT void DestroySession(void* handle)
{
    GuardExport("DestroySession",
                [&]
                {
                    // Logged first, while this session still counts as a logger user; after the
                    // drop below the logger may be gone. The line is written for an unknown handle
                    // too.
                    LogInfo(u"DestroySession");
                    // A job that still runs on the session keeps it until
                    // it ends.
                    if (!Sessions().Take(handle))
                    {
                        return;
                    }
                    platform::com::CoUninitialize();
                    mixqueue::DropLoggerUser();
                    // When this was the last session, the speed file is written here, so the call
                    // can wait for the disk.
                    mixqueue::DropSessionUser();
                });
}

CORVANA_EXPORT ULONG GetSpeed(std::int32_t kind, const void*)
{
    return GuardExport("GetSpeed", ULONG{0}, [&] { return mixqueue::GetSpeedOf(kind); });
}

CORVANA_EXPORT BOOL GetAdjustedBitrate(const TranscodeJob* job, std::int32_t* audioBitRate,
                                       std::int32_t* videoBitRate)
{
    return GuardExport("GetAdjustedBitrate", FALSE,
                       [&] { return AdjustedBitrate(job, audioBitRate, videoBitRate); });
}
