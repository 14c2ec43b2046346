/*
 * Gathers the backup settings into one record and runs a backup or restore on a worker thread. The
 * process holds one utility and one processor in file-level slots; callers get raw pointers that
 * stay valid until the matching release. A run goes from CreateProcessor over SetEndWindow to
 * Start, then on the worker through Preparation, Init, the questions and Apply, and ends with a
 * posted message. Neither the binding nor the BackupInfo is owned by the processor, so both must
 * outlast the worker's use of them.
 */
#include "app/windows/backup/BackupUtility.h"

#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/FormatHelpers.h"
#include "app/windows/backup/BRMgtLogger.h"
#include "platform/base/format.h"
#include "platform/msg/messages.h"
#include "platform/ui/window.h"

#include <chrono>
#include <memory>

namespace
{
std::unique_ptr<CBackupUtility> g_pUtility;
std::unique_ptr<CProcessorBLL> g_pProcessor;
constexpr std::size_t kDriveIdChars = 9;
} // namespace

// Fills a record from the profile and from Packhold. A setting that cannot be read does not fail
// the call: paths become empty, and the start values set here are a next reminder of -1.0, the
// reminder off and period 0. Null comes back only without a binding or without memory.
BackupInfo* CBackupUtility::GetBackupInfo()
{
    if (!m_pProvider)
    {
        return nullptr;
    }
    WCHAR root[MAX_PATH] = {};
    WCHAR profileFolder[MAX_PATH] = {};
    double next = -1.0;
    bool reminder = false;
    LONG period = 0;
    if (CProfileMgt* profiles = CProfileMgt::GetInstance())
    {
        if (!profiles->GetProfileFolder(profileFolder))
        {
            profileFolder[0] = 0;
        }
        // The profile lock covers just the reading of the settings; it is released at the end of
        // this block, before Packhold is called.
        std::lock_guard guard(profiles->GetLock());
        if (CConfigurationProvider* provider =
                profiles->GetCConfigurationProvider(enumConfigurationKind_Profile))
        {
            if (!provider->GetValue(u"BackupRootPath", root))
            {
                root[0] = 0;
            }
            provider->GetValue(u"BackupReminderDateTime", &next);
            provider->GetValue(u"IsBackupReminder", &reminder);
            provider->GetValue(u"BackupReminder", &period);
        }
    }
    // The root and the cabinet name are handed over before the last backup is asked for. If the
    // binding holds no session these calls fail and the zeroed record below stands, which reads as
    // no last backup.
    static_cast<void>(m_pProvider->SetSourcePath(root));
    static_cast<void>(m_pProvider->SetCabinetName(profileFolder));
    LastBackupInfo last{};
    static_cast<void>(m_pProvider->GetLastBackupInfo(&last));

    auto* info = new (std::nothrow) BackupInfo{};
    if (!info)
    {
        return nullptr;
    }
    info->lReminderOn = reminder ? 1 : 0;
    info->lReminderPeriod = period;
    std::copy(std::begin(root), std::end(root), info->wszBackupRoot);
    info->dNextReminder = next;
    info->lLastBackupExists = last.lExists;
    info->dLastBackupTime = last.dTime;
    info->i64LastBackupSize = last.i64Size;
    info->bHasLastBackup = last.lExists != 0;
    if (!FormatFileSize(info->wszLastBackupSize, last.i64Size))
    {
        info->wszLastBackupSize[0] = 0;
    }
    std::copy(std::begin(profileFolder), std::end(profileFolder), info->wszProfileFolder);
    return info;
}

// The binding counts only on the first call; while a utility exists, a later caller gets that one
// and its own pProvider is ignored. The utility must therefore be released before its binding is
// destroyed.
IBackupUtility* GetBackupUtility(CAPIProvider* pProvider, BackupUtilityHolder* pHolder)
{
    if (!g_pUtility)
    {
        if (!pProvider)
        {
            return nullptr;
        }
        g_pUtility = std::make_unique<CBackupUtility>(pProvider);
    }
    if (pHolder)
    {
        pHolder->pUtility = g_pUtility.get();
    }
    return g_pUtility.get();
}

void ReleaseBackupUtility()
{
    g_pUtility.reset();
}

std::u16string CurrentDriveId()
{
    // The shared pointer is held for the whole function, because the drive is a plain pointer
    // obtained from the device.
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    const DriveInfo* drive = device ? device->GetSelectedDrive() : nullptr;
    WCHAR id[kDriveIdChars + 1] = {};
    if (!drive || !platform::base::CopyWhole(id, std::size(id), drive->wszDriveId))
    {
        return {};
    }
    return id;
}

CProcessorBLL::CProcessorBLL(CAPIProvider* pProvider, BackupInfo* pInfo)
    : m_pProvider(pProvider), m_pInfo(pInfo)
{
}

// Waits for the worker. Destroying a std::thread that is still joinable would end the process, and
// the worker uses this object's members.
CProcessorBLL::~CProcessorBLL()
{
    if (m_worker.joinable())
    {
        m_worker.join();
    }
}

// Must come before Start: the worker reads both values without the lock.
void CProcessorBLL::SetEndWindow(HWND hWnd, UINT nMessage)
{
    m_hEndWnd = hWnd;
    m_nEndMessage = nMessage;
}

void CProcessorBLL::Start()
{
    // The thread stays joinable after Run has returned, so one processor runs once; a second Start
    // only sleeps.
    if (!m_worker.joinable())
    {
        {
            std::lock_guard guard(m_lock);
            // Set before the thread exists, so that IsRunning cannot answer false between the
            // launch and the worker's first step.
            m_bRunning = true;
        }
        m_worker = std::thread([this] { Run(); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool CProcessorBLL::IsRunning()
{
    std::lock_guard guard(m_lock);
    return m_bRunning;
}

void CProcessorBLL::MarkFinished()
{
    std::lock_guard guard(m_lock);
    m_bRunning = false;
}

void CProcessorBLL::MarkWhole()
{
    std::lock_guard guard(m_lock);
    m_bWhole = true;
}

bool CProcessorBLL::EndedWhole()
{
    std::lock_guard guard(m_lock);
    return m_bWhole;
}

bool CProcessorBLL::Preparation()
{
    if (!m_pInfo)
    {
        return false;
    }
    const bool made = m_pInfo->wszBackupRoot[0] != 0 && EnsureFolder(m_pInfo->wszBackupRoot);
    BRMgtDebug(u"BR CProcessorBLL::Preparation() result %d", made ? 1 : 0);
    return made;
}

void CProcessorBLL::Run()
{
    if (Preparation() && m_pProvider && m_pInfo)
    {
        const std::u16string target = CurrentDriveId();
        // A refused Init skips the questions and Apply, and still reaches the end message below.
        // The failure of a question, by contrast, does not keep Apply from running.
        if (m_pProvider->Init(m_pInfo->wszBackupRoot, m_pInfo->wszProfileFolder, target.c_str()))
        {
            LastBackupInfo last{};
            DiskSpaceInfo space{};
            EstimatedInfo estimate{};
            static_cast<void>(m_pProvider->GetLastBackupInfo(&last));
            static_cast<void>(m_pProvider->GetDiskSpaceInfo(&space));
            static_cast<void>(m_pProvider->GetEstimatedInfo(&estimate));
            static_cast<void>(m_pProvider->Apply());
        }
    }
    // Packhold's finish, when it came, was posted from this thread before
    // this: the window handles it first, then learns that the worker is done.
    if (m_hEndWnd)
    {
        platform::ui::PostMessageW(m_hEndWnd, m_nEndMessage, 0, 0);
    }
}

// The constructor publishes the operation in CurrentBROperation, so that global is current only
// once the processor has been made.
CBackupProcessorBLL::CBackupProcessorBLL(CAPIProvider* pProvider, BackupInfo* pInfo)
    : CProcessorBLL(pProvider, pInfo)
{
    CurrentBROperation = enumBROperation_Backup;
}

CRestoreProcessorBLL::CRestoreProcessorBLL(CAPIProvider* pProvider, BackupInfo* pInfo)
    : CProcessorBLL(pProvider, pInfo)
{
    CurrentBROperation = enumBROperation_Restore;
}

CProcessorBLL* CreateProcessor(int nKind, CAPIProvider* pProvider, BackupInfo* pInfo)
{
    // An existing processor is not replaced; it has to be released first, which also waits for its
    // worker.
    if (g_pProcessor || !pProvider || !pInfo)
    {
        return nullptr;
    }
    if (nKind == 0)
    {
        g_pProcessor = std::make_unique<CBackupProcessorBLL>(pProvider, pInfo);
    }
    else if (nKind == 1)
    {
        g_pProcessor = std::make_unique<CRestoreProcessorBLL>(pProvider, pInfo);
    }
    else
    {
        return nullptr;
    }
    // A failed Initialize empties the slot, so the return below gives null and a later call can
    // try again.
    if (!g_pProcessor->Initialize())
    {
        g_pProcessor.reset();
    }
    return g_pProcessor.get();
}

CProcessorBLL* GetProcessor()
{
    return g_pProcessor.get();
}

void ReleaseProcessor()
{
    g_pProcessor.reset();
}
