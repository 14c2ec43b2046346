#pragma once

// The sync engines besides the media sync, one per task type: the contacts
// sync (2), the fitness-device sync (3), the timed wait (4) and the mode
// switch (5).
// RegisterSmallSyncEngines gives the sync manager their makers; the main
// program calls it once before its first sync.
//
// Guarantees: Init and Start run on the sync's worker thread; Cancel, from
// the owner's thread, only sets flags, and every Start sees them within a
// second. Limits: the contacts engine needs its sources set (the current
// phone's mode, the contacts data provider, the phone's id); without them
// it reports a phone in the wrong mode.

#include "app/sync/BaseSyncEngine.h"
#include "app/sync/contacts/PimSyncExecutor.h"

#include <functional>
#include <memory>
#include <string>

// Waits for the task's first parameter in milliseconds (0 to 600000),
// showing the share of the wait that has passed.
class CNullLoopEngine final : public CBaseSyncEngine
{
public:
    CNullLoopEngine(const SyncTask& task, SyncCallback callback, std::uintptr_t userData);
    bool Init() override;
    bool Start() override;
    bool Cancel() override;
    void OnFinished() override {}

    std::uint32_t WaitTime() const { return m_ulWaitTime; }

private:
    std::uint32_t m_ulWaitTime;
};

// Asks the fitness device to sync and polls its status every 300 ms for at
// most five minutes; the sync history's fitness result follows the
// device's answer (0 success, 1 failed or cancelled, 2 time-out).
class CFitnessSyncEngine final : public CBaseSyncEngine
{
public:
    using CBaseSyncEngine::CBaseSyncEngine;
    bool Init() override;
    bool Start() override;
    bool Cancel() override;
    void OnFinished() override {}
};

// Where the mode-switch engine reaches the device manager.
struct ModeSwitchSources
{
    // Switches the current phone to the mode; whether it is in it now.
    std::function<bool(std::int32_t mode)> modeSwitch;
    std::function<bool()> hasDevice;
    std::function<bool()> hasInternalDrive;
    std::function<bool()> hasExternalDrive;
};

// Switches the current phone to the task's first parameter as its USB mode
// and then waits up to 15 s for the volume of the second parameter (1 the
// internal memory, 2 the memory card, other none). Once started, the
// switch always runs to its end (it may be the one that puts the phone back
// after a cancel); a cancel ends the volume wait.
class CModeSwitchingEngine final : public CBaseSyncEngine
{
public:
    static void SetSources(ModeSwitchSources sources);

    CModeSwitchingEngine(const SyncTask& task, SyncCallback callback, std::uintptr_t userData);
    bool Init() override;
    bool Start() override;
    bool Cancel() override;
    void OnFinished() override {}

private:
    std::int32_t m_lTargetMode;
    std::int32_t m_lVolume;
};

// Where the contacts engine finds what the device manager and the data
// providers know.
struct ContactsSyncSources
{
    // The current phone's USB mode; 0 without a phone.
    std::function<std::int32_t()> deviceMode;
    // The contacts data provider (not owned); null when there is none.
    std::function<CContactDataProvider*()> provider;
    // The phone's id (its IMEI) and the user data folder.
    std::function<std::u16string()> deviceId;
    std::function<std::u16string()> dataFolder;
};

// Checks that a contacts sync may start (the phone in mode 4, its companion
// app answering and recent enough) and drives the contacts sync executor.
// The history's contacts result is 0 only for a sync that ran to its end (1
// for one that failed, was declined or was cancelled), and only such a sync
// writes the "ContactLastSyncTime" setting.
class CPIMSyncEngine final : public CBaseSyncEngine, private IPimSyncOwner
{
public:
    static void SetSources(ContactsSyncSources sources);

    using CBaseSyncEngine::CBaseSyncEngine;
    ~CPIMSyncEngine() override;
    bool Init() override;
    bool Start() override;
    bool Cancel() override;
    void OnFinished() override {}

private:
    void Fail(std::int32_t code, const char16_t* line);

    // What the executor reports.
    void SetPrepared() override { CBaseSyncEngine::SetPrepared(); }
    void SetTotalCount(std::int32_t count) override { CBaseSyncEngine::SetTotalCount(count); }
    void SetTimeValue(double seconds) override { CBaseSyncEngine::SetTimeValue(seconds); }
    void SetCurrentItem(std::int32_t operation, std::int32_t kind) override
    {
        CBaseSyncEngine::SetCurrentItem(operation, kind);
    }
    void SetDoneCount(std::int32_t count) override { CBaseSyncEngine::SetDoneCount(count); }
    void SetProgress(double percent) override { CBaseSyncEngine::SetProgress(percent); }
    bool AskToSyncIntoEmptyBook() override;
    bool AskToSyncFromEmptyPhone(std::int32_t synced) override;
    // The yes/no question; without an owner to ask, its default answer.
    bool Ask(const SyncQuestion& question);
    SyncOwnerCallback OwnerCallback() override;
    void AddContactEntry(std::int32_t kind, const std::u16string& displayName) override;
    void AddContactRecord(std::int32_t result) override;
    void TellAboutBook(std::int32_t what, const std::u16string& chosen,
                       const std::u16string& synced) override;

public:
    // The owner as the note conversions reach it.
    struct NoteOwner
    {
        SyncCallback callback = nullptr;
        std::uintptr_t userData = 0;
    };

private:
    NoteOwner m_noteOwner;
    CContactDataProvider* m_pProvider = nullptr;
    std::unique_ptr<CPimSyncExecutor> m_pPimExecute;
    std::atomic<bool> m_bCompleted{false};
};

// Gives the sync manager the makers of the engines above.
void RegisterSmallSyncEngines();
