/*
 * Runs four kinds of sync task, namely contacts, fitness data, switching the phone's mode and
 * plain waiting, each as an engine with Init, Start and Cancel. Registration ties each task kind
 * to a factory that makes its engine. The contacts and mode-switch engines reach the device and
 * the provider through callback sets kept in globals behind one lock, so those must be set before
 * the engines run. Cancel raises a flag that the pauses in Start watch. The contacts engine builds
 * an executor in Init, drives it in Start while answering it as its owner, and closes the
 * provider's sync in its destructor.
 */
#include "app/sync/engines/SmallSyncEngines.h"

#include "app/settings/MailClientManager.h"
#include "app/shell/fitness/QuillonWrapper.h"
#include "app/sync/HistoryManager.h"
#include "app/sync/SyncManager.h"
#include "app/sync/SyncUtils.h"
#include "app/sync/contacts/APKHelper.h"
#include "platform/base/time.h"
#include "platform/com/creation.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// Ten minutes, the ceiling for the wait a task may ask for.
constexpr std::uint32_t kLongestWaitMs = 600000;
// Five minutes of polling, after which a fitness sync ends with result 2.
constexpr DWORD kFitnessTimeOutMs = 300000;
constexpr auto kPollPause = std::chrono::milliseconds(300);
// Pauses are slept in slices, so a cancel is seen well within a second.
constexpr auto kSlice = std::chrono::milliseconds(50);
// The one device mode in which CPIMSyncEngine::Init lets a contacts sync go on.
constexpr std::int32_t kContactsMode = 4;

// Sleeps the pause unless the flag comes first; false then.
bool PauseUnless(const std::atomic<bool>& cancel, std::chrono::milliseconds pause)
{
    const auto end = std::chrono::steady_clock::now() + pause;
    while (!cancel)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
        {
            return true;
        }
        // The last slice is cut to the time left, so the pause does not aim past its end: 120 ms
        // is slept as 50, 50 and about 20.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
    }
    return false;
}

// A pause follows each failed try, so a drive that never appears costs about 15 seconds plus the
// checks themselves.
constexpr int kVolumeTries = 15;
constexpr auto kVolumePause = std::chrono::milliseconds(1000);

// Guards both source sets below. Hold it only to copy or replace them, never while calling one of
// their functions: a callback that set sources again would deadlock on it.
std::mutex g_sourcesLock;
ContactsSyncSources g_sources;
ModeSwitchSources g_modeSwitchSources;

// Hands out a copy, so the caller runs the callbacks with the lock released and a later SetSources
// does not change the set in use.
ContactsSyncSources Sources()
{
    std::lock_guard guard(g_sourcesLock);
    return g_sources;
}
} // namespace

// The wait is clamped in 64 bits before it is narrowed, so -5 becomes 0 and 700000 becomes 600000
// instead of wrapping to some other value.
CNullLoopEngine::CNullLoopEngine(const SyncTask& task, SyncCallback callback,
                                 std::uintptr_t userData)
    : CBaseSyncEngine(callback, userData),
      m_ulWaitTime(static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(task.lParam1, 0, static_cast<std::int64_t>(kLongestWaitMs))))
{
}

bool CNullLoopEngine::Init()
{
    SyncMgtDebug(u"CNullLoopSyncEngine::Init");
    return true;
}

bool CNullLoopEngine::Start()
{
    SyncMgtDebug(u"CNullLoopSyncEngine::Start");
    const DWORD start = platform::base::GetTickCount();
    SetPrepared();
    while (!m_bCancel)
    {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x100 is 0x200, or 512 ms.
        const DWORD elapsed = platform::base::GetTickCount() - start;
        // A wait of 0 leaves here on the first pass, which also keeps the division below from a
        // zero divisor.
        if (elapsed >= m_ulWaitTime)
        {
            break;
        }
        if (!PauseUnless(m_bCancel, kPollPause))
        {
            break;
        }
        // Uses the time measured before the pause, in whole percent. With a wait of 1000 ms,
        // passes at about 0, 300, 600 and 900 ms report 0, 30, 60 and 90, and the pass at 1200 ms
        // leaves the loop.
        SetProgress(static_cast<double>(static_cast<std::uint64_t>(elapsed) * 100 / m_ulWaitTime));
    }
    // A cancelled wait comes here too, and Start returns true for it as for a full one.
    SetProgress(100);
    SyncMgtDebug(u"CNullLoopSyncEngine Finished");
    return true;
}

bool CNullLoopEngine::Cancel()
{
    SyncMgtDebug(u"CNullLoopSyncEngine::Cancel");
    m_bCancel = true;
    return true;
}

bool CFitnessSyncEngine::Init()
{
    SyncMgtDebug(u"CFitnessSyncEngine::Init");
    return true;
}

bool CFitnessSyncEngine::Start()
{
    SyncMgtDebug(u"CFitnessSyncEngine::Start");
    SetCurrentItem(3, enumSyncKind_Fitness);
    CQuillonWrapper* fitness = CQuillonWrapper::GetInstance();
    if (fitness == nullptr)
    {
        SyncMgtError(u"CQuillonWrapper == NULL");
        return false;
    }
    CHistoryManager* history = CHistoryManager::GetInstance();
    // Failure is recorded up front, so the early return below leaves 1 in the history if the sync
    // cannot be started. The result after the loop replaces it.
    history->SetResult(enumSyncKind_Fitness, 1);
    if (fitness->StartFitnessSync(&m_bCancel) != 0)
    {
        SyncMgtError(u"StartFitnessSync failed");
        return false;
    }
    const DWORD start = platform::base::GetTickCount();
    std::int32_t result = 1;
    for (;;)
    {
        const std::int32_t status = fitness->GetFitnessSyncStatus(&m_bCancel);
        // Looked at before the status, so a success that arrives together with a cancel still ends
        // as 1.
        if (m_bCancel)
        {
            // Not the device's answer: the sync counts as failed.
            SyncMgtDebug(u"Fitness sync cancelled ....");
            result = 1;
            break;
        }
        // Status 1 only logs. A value other than 1, 2 or 3 is treated the same without the log:
        // polling goes on until a final status, a cancel or the timeout.
        if (status == 1)
        {
            SyncMgtDebug(u"enumFitnessSyncStatus_InProgressing....");
        }
        else if (status == 2)
        {
            SyncMgtDebug(u"enumFitnessSyncStatus_Successful....");
            result = 0;
            break;
        }
        else if (status == 3)
        {
            SyncMgtDebug(u"enumFitnessSyncStatus_Failed....");
            result = 1;
            break;
        }
        // Tested after the status, so a success seen by a late poll still counts even when the
        // five minutes are over.
        if (platform::base::GetTickCount() - start > kFitnessTimeOutMs)
        {
            SyncMgtDebug(u"Fitness sync time out ....");
            result = 2;
            break;
        }
        if (!PauseUnless(m_bCancel, kPollPause))
        {
            SyncMgtDebug(u"Fitness sync cancelled ....");
            result = 1;
            break;
        }
    }
    // Every way out of the loop passes here: 0 for success, 1 for failure or cancel, 2 for
    // timeout. Start returns true for all of them, so the outcome has to be read from the history.
    history->SetResult(enumSyncKind_Fitness, result);
    SetProgress(100);
    SyncMgtDebug(u"CFitnessSyncEngine Finished");
    return true;
}

bool CFitnessSyncEngine::Cancel()
{
    SyncMgtDebug(u"CFitnessSyncEngine::Cancel");
    m_bCancel = true;
    return true;
}

// Takes effect for switches started afterwards; one already running works on the copy it made in
// Start.
void CModeSwitchingEngine::SetSources(ModeSwitchSources sources)
{
    std::lock_guard guard(g_sourcesLock);
    g_modeSwitchSources = std::move(sources);
}

CModeSwitchingEngine::CModeSwitchingEngine(const SyncTask& task, SyncCallback callback,
                                           std::uintptr_t userData)
    : CBaseSyncEngine(callback, userData), m_lTargetMode(task.lParam1), m_lVolume(task.lParam2)
{
}

bool CModeSwitchingEngine::Init()
{
    SyncMgtDebug(u"CModeSwitchingEngine::Init");
    return true;
}

bool CModeSwitchingEngine::Start()
{
    SyncMgtDebug(u"CModeSwitchingEngine::Start");
    ModeSwitchSources sources;
    {
        // The lock covers the copy alone, since the switch and the wait for a drive can take many
        // seconds.
        std::lock_guard guard(g_sourcesLock);
        sources = g_modeSwitchSources;
    }
    // The switch runs on a thread of its own (its COM apartment), waited for.
    // A cancel does not skip it: the manager starts no switch after a cancel
    // but the one that puts the phone back into its mode, which must run.
    std::thread switcher(
        [&]
        {
            const HRESULT com = platform::com::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // A refused switch is only logged; the volume check below still follows and Start
            // still returns true.
            if (sources.modeSwitch && !sources.modeSwitch(m_lTargetMode))
            {
                SyncMgtError(u"CModeSwitchingEngine: the phone is not in mode %d",
                             static_cast<int>(m_lTargetMode));
            }
            // CoUninitialize must pair with each successful CoInitializeEx, S_FALSE included, and
            // must not follow a failed one.
            if (SUCCEEDED(com))
            {
                platform::com::CoUninitialize();
            }
        });
    // The thread uses sources and this engine by reference, so it must end before Start leaves.
    // Destroying a thread that is still joinable would also terminate the program.
    switcher.join();
    if (sources.hasDevice)
    {
        SyncMgtDebug(u"GetVolumeState");
        // Volume 1 waits for the internal drive and 2 for the external one; other values wait for
        // neither.
        if (sources.hasDevice() && (m_lVolume == 1 || m_lVolume == 2))
        {
            const auto& ready =
                m_lVolume == 1 ? sources.hasInternalDrive : sources.hasExternalDrive;
            // An unset drive check makes ready false, so the loop does not run at all. Running out
            // of tries is not reported as a failure.
            for (int attempt = 0; attempt < kVolumeTries && ready; ++attempt)
            {
                if (ready())
                {
                    SyncMgtDebug(m_lVolume == 1 ? u"Internal Volume is ready"
                                                : u"External Volume is ready");
                    break;
                }
                // Unlike the switch itself, the wait for the drive is cut short by a cancel.
                if (!PauseUnless(m_bCancel, kVolumePause))
                {
                    break;
                }
            }
        }
    }
    SetProgress(100);
    SyncMgtDebug(u"CModeSwitchingEngine Finished");
    return true;
}

bool CModeSwitchingEngine::Cancel()
{
    SyncMgtDebug(u"CModeSwitchingEngine::Cancel");
    m_bCancel = true;
    return true;
}

void CPIMSyncEngine::SetSources(ContactsSyncSources sources)
{
    std::lock_guard guard(g_sourcesLock);
    g_sources = std::move(sources);
}

// EndSync runs whenever Init got a provider, even if Start was not called or failed. The sync time
// is stored only after a complete sync. The executor holds pointers to the provider and to this
// engine as its owner, so it is released here, while the engine's members still exist.
CPIMSyncEngine::~CPIMSyncEngine()
{
    if (m_pProvider != nullptr)
    {
        m_pProvider->EndSync();
        if (m_bCompleted)
        {
            m_pProvider->StoreLastSyncTime();
        }
    }
    m_pPimExecute.reset();
}

// Records why Init refused, both as a contact record and as result 1. The codes used are 1 for a
// wrong mode or no device, 2 for an unreadable app version despite a valid address, 3 for a
// version that is not accepted and 5 for an invalid address.
void CPIMSyncEngine::Fail(std::int32_t code, const char16_t* line)
{
    m_lResultCode = code;
    CHistoryManager::GetInstance()->AddContactRecord(code);
    CHistoryManager::GetInstance()->SetResult(enumSyncKind_Contacts, 1);
    SyncMgtError(line);
}

// The checks run in a fixed order and the first that fails decides the code: device mode, reading
// the app version, then whether that version will do. The provider is asked for only after all of
// them pass.
bool CPIMSyncEngine::Init()
{
    SyncMgtDebug(u"CPIMSyncEngine::Init");
    CAPKHelper::ResetState();
    const ContactsSyncSources sources = Sources();
    // With no deviceMode source the mode counts as 0, which fails the check below with code 1.
    const std::int32_t mode = sources.deviceMode ? sources.deviceMode() : 0;
    if (mode != kContactsMode)
    {
        Fail(1, u"CPIMSyncEngine::Init failed. Wrong Device Mode");
        return false;
    }
    std::uint8_t noAddress = 0;
    // On failure the flag tells the cases apart: nonzero gives code 1, while 0 leads to the
    // address check, which picks 2 or 5.
    if (!CAPKHelper::GetAPKVersion(&noAddress))
    {
        if (noAddress == 0)
        {
            if (CAPKHelper::IsValideIPAddress())
            {
                Fail(2, u"CPIMSyncEngine::Init failed. wrong CAPKHelper::GetAPKVersion()");
            }
            else
            {
                Fail(5, u"CPIMSyncEngine::Init failed. wrong CAPKHelper::IsValideIPAddress()");
            }
        }
        else
        {
            Fail(1, u"CAPKHelper::GetAPKVersion pCurDevice == NULL");
        }
        return false;
    }
    if (!CAPKHelper::IsValideVersion())
    {
        Fail(3, u"CPIMSyncEngine::Init failed. wrong CAPKHelper::IsValideVersion()");
        return false;
    }
    m_pProvider = sources.provider ? sources.provider() : nullptr;
    // Not fatal: the sync goes on with the provider as it stands.
    if (m_pProvider != nullptr && !m_pProvider->Refresh())
    {
        SyncMgtError(u"CPIMSyncEngine::Init: the contacts choices could not be read again");
    }
    // Built once, so a repeated Init keeps the executor it has. Without a provider there is none,
    // and Init returns false.
    if (!m_pPimExecute && m_pProvider != nullptr)
    {
        m_pPimExecute = std::make_unique<CPimSyncExecutor>(
            m_pProvider, static_cast<IPimSyncOwner*>(this),
            sources.deviceId ? sources.deviceId() : std::u16string(),
            sources.dataFolder ? sources.dataFolder() : std::u16string());
    }
    return m_pPimExecute != nullptr;
}

// Drives the executor in the order it needs: load, compare, report, transfer. Once the transfer
// has run, the return value is true even if it ended early; the history result and m_bCompleted
// carry the real outcome.
bool CPIMSyncEngine::Start()
{
    SyncMgtDebug(u"CPIMSyncEngine::Start");
    if (m_bCancel || !m_pPimExecute)
    {
        return false;
    }
    SyncMgtDebug(u"m_pPimExecute->Init()");
    if (!m_pPimExecute->Init())
    {
        SyncMgtError(u"m_pPimExecute->Init() Failed...");
        CHistoryManager::GetInstance()->SetResult(enumSyncKind_Contacts, 1);
        return false;
    }
    if (m_bCancel)
    {
        return false;
    }
    SyncMgtDebug(u"PerformCompare");
    if (!m_pPimExecute->PerformCompare())
    {
        SyncMgtError(u"PerformCompare Failed...");
        CHistoryManager::GetInstance()->SetResult(enumSyncKind_Contacts, 1);
        return false;
    }
    SyncMgtDebug(u"ReportCompareResult");
    m_pPimExecute->ReportCompareResult();
    SyncMgtDebug(u"Transfer...");
    const bool transferred = m_pPimExecute->Transfer();
    SyncMgtDebug(u"Transfer End");
    SetProgress(100);
    // Only a sync that did everything it found counts as done; a cancelled,
    // declined or failed one keeps the last good sync's time.
    m_bCompleted = transferred && !m_bCancel;
    // m_bCompleted also decides whether the destructor stores the sync time.
    if (m_bCompleted)
    {
        CHistoryManager::GetInstance()->SetResult(enumSyncKind_Contacts, 0);
    }
    else
    {
        CHistoryManager::GetInstance()->SetResult(enumSyncKind_Contacts, 1);
        SyncMgtError(u"CPIMSyncEngine: the contacts sync ended early (%d of %d done)",
                     m_pPimExecute->DoneCount(), m_pPimExecute->TotalCount());
    }
    SyncMgtDebug(u"CPIMSyncEngine Finished");
    return true;
}

// Start sees the flag only between its steps, so the executor is told as well, to reach a step in
// progress. Before Init has built one, the flag alone makes Start return false at once.
bool CPIMSyncEngine::Cancel()
{
    SyncMgtDebug(u"CPIMSyncEngine::Cancel");
    m_bCancel = true;
    if (m_pPimExecute)
    {
        m_pPimExecute->Cancel();
    }
    return true;
}

bool CPIMSyncEngine::AskToSyncIntoEmptyBook()
{
    return Ask(SyncQuestion{enumSyncQuestion_EmptyBook, 0});
}

bool CPIMSyncEngine::AskToSyncFromEmptyPhone(std::int32_t synced)
{
    return Ask(SyncQuestion{enumSyncQuestion_EmptyPhone, synced});
}

// The answer starts as the default for that kind of question, which stands if there is no callback
// or the callback leaves it alone. Both addresses are of locals, so the callback must write its
// answer before it returns. Any nonzero value means yes.
bool CPIMSyncEngine::Ask(const SyncQuestion& question)
{
    BYTE answer = DefaultAnswerOf(question.bKind);
    if (m_pfnCallback != nullptr)
    {
        Notify(enumSyncCallback_YesNo, reinterpret_cast<std::intptr_t>(&question),
               reinterpret_cast<std::intptr_t>(&answer));
    }
    return answer != 0;
}

namespace
{
// Passes a note to the owner's callback, which puts the converted text in result. Returns -1 with
// result untouched if there is no callback; 0 means only that the callback was called, not that it
// converted anything.
LONG ConvertNote(void* context, int code, const char16_t* text, BSTR* result)
{
    const auto* owner = static_cast<const CPIMSyncEngine::NoteOwner*>(context);
    if (owner == nullptr || owner->callback == nullptr)
    {
        return -1;
    }
    owner->callback(owner->userData, code, reinterpret_cast<std::intptr_t>(text),
                    reinterpret_cast<std::intptr_t>(result));
    return 0;
}
} // namespace

SyncOwnerCallback CPIMSyncEngine::OwnerCallback()
{
    if (m_pfnCallback == nullptr)
    {
        return {};
    }
    // Kept in a member because the returned struct points to it. That pointer is good only as long
    // as this engine lives.
    m_noteOwner = NoteOwner{m_pfnCallback, m_ulUserData};
    return SyncOwnerCallback{&ConvertNote, &m_noteOwner};
}

void CPIMSyncEngine::AddContactEntry(std::int32_t kind, const std::u16string& displayName)
{
    CHistoryManager::GetInstance()->AddContactEntry(kind, displayName.c_str());
}

// The latest record also becomes the engine's result code, replacing an earlier one.
void CPIMSyncEngine::AddContactRecord(std::int32_t result)
{
    m_lResultCode = result;
    CHistoryManager::GetInstance()->AddContactRecord(result);
}

void CPIMSyncEngine::TellAboutBook(std::int32_t what, const std::u16string& chosen,
                                   const std::u16string& synced)
{
    const std::u16string shownChosen = ShownMailClientName(chosen);
    const std::u16string shownSynced = ShownMailClientName(synced);
    // The entry kind is found by offset, so the kEntryBook values must keep the order and spacing
    // of the kBook values: a what one above kBookNotListed gives kEntryBookNotListed + 1.
    AddContactEntry(kEntryBookNotListed + what - kBookNotListed,
                    what == kBookOtherThanSynced ? shownSynced : shownChosen);
    // A book chosen anew is only noted in the history; the other cases also set a result code and
    // send the owner a notice.
    if (what == kBookChosenAnew)
    {
        return;
    }
    AddContactRecord(what == kBookNoGroupChosen ? kResultNoGroupChosen : kResultBookNotFollowed);
    if (m_pfnCallback != nullptr)
    {
        // The notice borrows its text from the two local strings, so a callback that needs the
        // names later must copy them.
        const SyncNotice notice{what, shownChosen.c_str(), shownSynced.c_str()};
        Notify(enumSyncCallback_Notice, reinterpret_cast<std::intptr_t>(&notice));
    }
}

namespace
{
// The task is ignored here and for fitness, as those engines take no parameters from it; the wait
// and mode-switch factories pass it on.
std::shared_ptr<CBaseSyncEngine> MakeContacts(const SyncTask&, SyncCallback callback,
                                              std::uintptr_t userData)
{
    return std::make_shared<CPIMSyncEngine>(callback, userData);
}

std::shared_ptr<CBaseSyncEngine> MakeFitness(const SyncTask&, SyncCallback callback,
                                             std::uintptr_t userData)
{
    return std::make_shared<CFitnessSyncEngine>(callback, userData);
}

std::shared_ptr<CBaseSyncEngine> MakeModeSwitch(const SyncTask& task, SyncCallback callback,
                                                std::uintptr_t userData)
{
    return std::make_shared<CModeSwitchingEngine>(task, callback, userData);
}

std::shared_ptr<CBaseSyncEngine> MakeWait(const SyncTask& task, SyncCallback callback,
                                          std::uintptr_t userData)
{
    return std::make_shared<CNullLoopEngine>(task, callback, userData);
}
} // namespace

// Each factory makes a new engine per call, so no cancel flag or result carries over from one task
// to the next.
void RegisterSmallSyncEngines()
{
    SetSyncEngineFactory(enumSyncTask_Contacts, &MakeContacts);
    SetSyncEngineFactory(enumSyncTask_Fitness, &MakeFitness);
    SetSyncEngineFactory(enumSyncTask_Wait, &MakeWait);
    SetSyncEngineFactory(enumSyncTask_ModeSwitch, &MakeModeSwitch);
}
