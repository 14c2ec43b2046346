#pragma once

// One conversion of a TranscodeJob on the transcoder engine.
//
// Guarantees: every item that runs ends with exactly one final callback
// (TRANSCODE_FINISHED, TRANSCODE_ABORTED or TRANSCODE_FAILED) and releases
// the engine's objects on every path. A job ends also when the engine stops
// answering: the time-out counts in every state the engine reports, and an
// engine that ignores the abort that follows is given up after one more
// time-out. A cancel that comes while the item is still being prepared
// stops the engine's job as soon as it has started.
// Not guaranteed: that the engine has stopped writing when a cancelled job
// reports its end (the engine finishes its abort while its objects go).
// Cost: the item polls the engine every 300 ms on the thread of Run, with a
// free-space query in every round of a running job.
//
// Run comes on the worker thread; Cancel from any other thread while Run
// is under way (the session keeps the item alive meanwhile).

#include "lib/transcode/EngineAccess.h"
#include "lib/transcode/Mixqueue.h"
#include "platform/sync/thread_checker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace mixqueue
{
// The free bytes of the drive that holds the folder (or its nearest
// existing parent); nothing when that cannot be read. Tests replace it.
using FreeSpaceQuery = std::optional<std::uint64_t> (*)(const std::u16string& folder);
std::optional<std::uint64_t> QueryFreeSpace(const std::u16string& folder);
void SetFreeSpaceQueryForTests(FreeSpaceQuery query);

class CBaseItem
{
public:
    CBaseItem(const TranscodeJob& job, MixqueueCallback callback, std::uintptr_t userData);
    virtual ~CBaseItem();
    CBaseItem(const CBaseItem&) = delete;
    CBaseItem& operator=(const CBaseItem&) = delete;

    // Prepares, starts and waits for the job; the final callback is raised
    // inside. The final code.
    std::int32_t Run();
    virtual bool Cancel();

    bool Ended() const { return m_lRunState == 2; }

protected:
    [[nodiscard]] virtual bool CreateComponent();
    virtual void ReleaseComponent();
    [[nodiscard]] virtual bool ConfigureSource();
    [[nodiscard]] virtual bool ConfigureTargetPath();
    [[nodiscard]] virtual bool ConfigureTargetFileName();
    [[nodiscard]] virtual bool PrepareExtra() { return true; }
    [[nodiscard]] virtual bool SetProfile() = 0;
    [[nodiscard]] virtual bool StartJob();
    virtual bool WaitJob();

    [[nodiscard]] bool Init();
    [[nodiscard]] bool Validate();
    bool HasDiskSpace() const;
    // The options of the transcoder's last job.
    ComPtr<IJobOptions> LastJobOptions() const;
    ComPtr<ITranscoderProfile> CreateTranscoderProfile(const char16_t* type) const;
    // Sets the audio extension of the profile: channels, 16 bits, sample rate.
    [[nodiscard]] bool SetAudioExtension(ITranscoderProfile* profile) const;
    [[nodiscard]] bool ApplyEncoderProfile(ITranscoderProfile* profile);
    // The profile's type interface, or null.
    template <class I>
    static ComPtr<I> TypeOf(const ComPtr<ITranscoderProfile>& profile)
    {
        return profile ? profile.As<I>() : ComPtr<I>();
    }

    void Notify(std::int32_t code);
    void CopySourcePathIntoReport();
    ComPtr<ITranscoder> Transcoder() const;

    TranscodeJob m_job;
    MixqueueCallback m_pCallback;
    std::uintptr_t m_uUserData;
    std::atomic<bool> m_bCancelRequested{false};
    std::atomic<bool> m_bTimedOut{false};
    bool m_bJobDone = false;
    std::int32_t m_lRunState = 0;
    std::int32_t m_lLastPercent = 0;
    TranscodeReport m_report{};
    std::int32_t m_lFinalCode = TRANSCODE_FAILED;
    std::uint32_t m_uTimeoutMs;
    std::uint64_t m_ullSpaceLimit;
    std::atomic<bool> m_bDiskFull{false};

private:
    void PollJob();
    // One look at the engine's job: its state, with the status and error
    // written into the report.
    std::int32_t ReadJobState();
    void OnRunning(std::chrono::steady_clock::time_point start);

    // Guards the transcoder pointer between the worker and Cancel.
    mutable std::mutex m_transcoderLock;
    // Run and what it calls keep to the thread that runs the item.
    platform::sync::ThreadChecker m_runThread;
    ComPtr<ITranscoder> m_pTranscoder;
    double m_dLastProgress = 0.0;
    std::chrono::steady_clock::time_point m_lastChange;
    std::optional<std::chrono::steady_clock::time_point> m_timedOutAt;
};
} // namespace mixqueue
