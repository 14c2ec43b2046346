// The adapter's exports. No exception leaves them: a failure is a null
// session or a FALSE.

#include "lib/transcode/Mixqueue.h"
#include "lib/transcode/MixqueueState.h"
#include "lib/transcode/TranscodeRules.h"
#include "lib/transcode/TranscodingSession.h"
#include "platform/com/creation.h"

#include <new>

namespace
{
using mixqueue::CTranscodingSession;

CTranscodingSession* SessionOf(void* session)
{
    return static_cast<CTranscodingSession*>(session);
}

template <class Result, class Body>
Result Guarded(Result failure, Body body)
{
    try
    {
        return body();
    }
    catch (...)
    {
        return failure;
    }
}

void LogInfo(const WCHAR* text)
{
    if (Ledgerline::ILogger* logger = mixqueue::Logger())
    {
        logger->Info(u"%s", text);
    }
}
} // namespace

CORVANA_EXPORT void* CreateSession(const WCHAR* dataFolder, MixqueueCallback callback,
                                   std::uintptr_t userData)
{
    platform::com::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    mixqueue::AddLoggerUser();
    CTranscodingSession* session =
        callback != nullptr ? new (std::nothrow) CTranscodingSession(callback, userData) : nullptr;
    if (session == nullptr)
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
    Guarded(0,
            [&]
            {
                mixqueue::AddSessionUser(dataFolder);
                return 0;
            });
    LogInfo(u"CreateSession successfully");
    return session;
}

CORVANA_EXPORT std::int32_t RunThread(void* session, const TranscodeJob* job)
{
    if (session == nullptr || job == nullptr)
    {
        return FALSE;
    }
    return Guarded(FALSE, [&] { return SessionOf(session)->Run(*job) ? TRUE : FALSE; });
}

CORVANA_EXPORT std::int32_t CancelSession(void* session)
{
    if (session == nullptr)
    {
        return FALSE;
    }
    SessionOf(session)->Cancel();
    return TRUE;
}

CORVANA_EXPORT void DestroySession(void* session)
{
    LogInfo(u"DestroySession");
    if (session == nullptr)
    {
        return;
    }
    delete SessionOf(session);
    platform::com::CoUninitialize();
    mixqueue::DropLoggerUser();
    Guarded(0,
            [&]
            {
                mixqueue::DropSessionUser();
                return 0;
            });
}

CORVANA_EXPORT ULONG GetSpeed(std::int32_t kind, const void*)
{
    return mixqueue::GetSpeedOf(kind);
}

CORVANA_EXPORT BOOL GetAdjustedBitrate(const TranscodeJob* job, std::int32_t* audioBitRate,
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
