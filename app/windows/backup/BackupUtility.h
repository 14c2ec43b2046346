#pragma once

// Between the two backup windows and the cabinet library binding: the
// backup utility gathers the profile's backup settings, the profile folder
// and the last backup Packhold knows of into one BackupInfo; a processor
// runs one backup or one restore on a worker thread through the binding.
//
// Guarantees: a run starts only on a backup folder that exists (a folder
// that cannot be made ends the run before Packhold is asked), and every
// run ends: once the worker is done, whether Packhold finished a run or
// never started one (a refused Init), it posts the end message to the
// window it was given, so the window can always close. Only the window
// marks the processor finished, on its own thread, so a run counts as
// running until the window has handled its end.
// The utility and processor slots are used from the UI thread only; the
// running flag is shared with the worker under the processor's lock.

#include "app/windows/backup/APIProvider.h"
#include "platform/msg/types.h"

#include <mutex>
#include <thread>

struct BackupInfo
{
    std::int32_t lReminderOn;
    std::int32_t lReminderPeriod; // 0 every week, 1 every month
    WCHAR wszBackupRoot[MAX_PATH];
    double dNextReminder;
    std::int32_t lLastBackupExists;
    double dLastBackupTime; // OLE Automation date
    std::int64_t i64LastBackupSize;
    bool bHasLastBackup;
    WCHAR wszLastBackupSize[64];
    WCHAR wszProfileFolder[MAX_PATH];
};

class IBackupUtility
{
public:
    virtual ~IBackupUtility() = default;
    // A new record the caller owns, or null.
    virtual BackupInfo* GetBackupInfo() = 0;
};

class CBackupUtility : public IBackupUtility
{
public:
    explicit CBackupUtility(CAPIProvider* pProvider) : m_pProvider(pProvider) {}
    BackupInfo* GetBackupInfo() override;

private:
    CAPIProvider* m_pProvider; // not owned
};

struct BackupUtilityHolder
{
    IBackupUtility* pUtility = nullptr;
};

// The process's utility, made on the given binding when there is none.
IBackupUtility* GetBackupUtility(CAPIProvider* pProvider, BackupUtilityHolder* pHolder);
void ReleaseBackupUtility();

// The drive id of the current phone's selected drive (the first when the
// selection is past the end), at most 9 characters; empty without one.
std::u16string CurrentDriveId();

class CProcessorBLL
{
public:
    CProcessorBLL(CAPIProvider* pProvider, BackupInfo* pInfo);
    virtual ~CProcessorBLL();
    virtual bool Initialize() { return true; }
    virtual void Reserved() {}

    void Start();
    bool IsRunning();
    void MarkFinished();
    // The run ended with every file backed up or restored; a run that
    // failed, or has not ended, is not whole.
    void MarkWhole();
    bool EndedWhole();
    // Whether the backup folder exists (made when missing).
    [[nodiscard]] bool Preparation();
    // Where the worker posts that it is done.
    void SetEndWindow(HWND hWnd, UINT nMessage);

private:
    void Run();

    CAPIProvider* m_pProvider;
    BackupInfo* m_pInfo;
    std::thread m_worker;
    bool m_bRunning = false;
    bool m_bWhole = false;
    std::mutex m_lock;
    HWND m_hEndWnd = nullptr;
    UINT m_nEndMessage = 0;
};

class CBackupProcessorBLL : public CProcessorBLL
{
public:
    CBackupProcessorBLL(CAPIProvider* pProvider, BackupInfo* pInfo);
};

class CRestoreProcessorBLL : public CProcessorBLL
{
public:
    CRestoreProcessorBLL(CAPIProvider* pProvider, BackupInfo* pInfo);
};

// Kind 0 backup, 1 restore; null when a processor exists or an argument is missing.
CProcessorBLL* CreateProcessor(int nKind, CAPIProvider* pProvider, BackupInfo* pInfo);
CProcessorBLL* GetProcessor();
void ReleaseProcessor();
