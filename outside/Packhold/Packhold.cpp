// Packhold, the makers' backup cabinet library: one session per binding,
// told where the backups live, which phone drive to work on and whether to
// back up or restore; Apply runs the whole run on the caller's thread and
// reports through the session's callback, Cancel stops it from any thread.

#include "outside/Packhold/CabinetStore.h"
#include "outside/Packhold/PackholdRecords.h"
#include "platform/base/export.h"
#include "platform/base/format.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gio/gio.h>
#include <memory>
#include <mutex>

using platform::logging::GuardExport;

namespace
{
// Holds one binding's parameters and run state. Init checks the parameters and makes the session
// ready, Apply does the run, and Cancel or UnInit may come from another thread meanwhile. m_lock
// guards parameters and state but is not held during the run or its callbacks, so Cancel can get
// in, even from a callback.
class PackholdSession
{
public:
    PackholdSession(BRCallback callback, void* user) : m_callback(callback), m_user(user) {}

    // Stores one parameter without marking the session ready; Init does that. Strings must end in
    // a null character and are copied, so the caller's buffers may go afterwards. A change during
    // a run does not reach it, since Apply works on its own copies.
    std::int32_t SetParam(std::int32_t id, const void* value)
    {
        if (!value)
        {
            return PACKHOLD_E_PARAM;
        }
        std::lock_guard guard(m_lock);
        switch (id)
        {
        case enumCabinetParam_Operation:
        {
            std::int32_t operation = 0;
            std::memcpy(&operation, value, sizeof operation);
            if (operation != enumBROperation_Backup && operation != enumBROperation_Restore)
            {
                return PACKHOLD_E_PARAM;
            }
            m_operation = operation;
            return 0;
        }
        case enumCabinetParam_SourcePath:
            m_source = static_cast<const WCHAR*>(value);
            return 0;
        case enumCabinetParam_Cabinet:
            m_cabinet = static_cast<const WCHAR*>(value);
            return 0;
        case enumCabinetParam_TargetPath:
            m_target = static_cast<const WCHAR*>(value);
            return 0;
        default:
            return PACKHOLD_E_PARAM;
        }
    }

    // Null or unknown arguments and a running session are refused before anything changes. Later
    // failures keep the new parameters but clear m_ready, so Apply gives PACKHOLD_E_STATE until an
    // Init succeeds.
    std::int32_t Init(const WCHAR* source, const WCHAR* cabinet, const WCHAR* target,
                      std::int32_t operation)
    {
        if (!source || !cabinet || !target ||
            (operation != enumBROperation_Backup && operation != enumBROperation_Restore))
        {
            return PACKHOLD_E_PARAM;
        }
        std::lock_guard guard(m_lock);
        if (m_running)
        {
            return PACKHOLD_E_STATE;
        }
        m_source = source;
        m_cabinet = cabinet;
        m_target = target;
        m_operation = operation;
        // Cleared here and nowhere else: a cancel, also the one Backup sets after a declined
        // question, holds until the next Init, and a backup applied before then does not go
        // through.
        m_cancel = false;
        const auto store = StoreLocked();
        if (!store || !packhold::PhoneRootOf(m_target))
        {
            m_ready = false;
            return PACKHOLD_E_PARAM;
        }
        // Comes before ReadIndex, since the backup to restore may still lie under the name a
        // broken swap left it.
        store->Recover();
        if (operation == enumBROperation_Restore && !store->ReadIndex())
        {
            m_ready = false;
            return PACKHOLD_E_NOBACKUP;
        }
        m_ready = true;
        return 0;
    }

    // Cancel takes m_lock itself, and one thread may not lock a std::mutex twice, so it is called
    // before the guard. A running Apply is told to stop but not waited for. The result is 0 even
    // with nothing to cancel.
    std::int32_t UnInit()
    {
        Cancel();
        std::lock_guard guard(m_lock);
        m_ready = false;
        return 0;
    }

    // Answers for the parameters set so far, with or without Init. The record is an untyped buffer
    // and must have room for the structure that belongs to the type asked for.
    std::int32_t GetInfo(std::int32_t type, void* record)
    {
        if (!record)
        {
            return PACKHOLD_E_PARAM;
        }
        std::unique_lock guard(m_lock);
        const auto store = StoreLocked();
        const std::u16string target = m_target;
        const std::int32_t operation = m_operation;
        // Listing a phone can take long, so the lock is given up first and the work uses the
        // copies; a Cancel need not wait for it.
        guard.unlock();
        switch (type)
        {
        case enumCabinetInfo_LastBackup:
        {
            if (!store)
            {
                return PACKHOLD_E_PARAM;
            }
            store->Recover();
            // Having no backup is an answer here, not an error: lExists stays 0 and the call
            // returns 0.
            LastBackupInfo info{};
            if (const auto index = store->ReadIndex())
            {
                info.lExists = 1;
                info.dTime = index->dTime;
                info.i64Size = store->CabinetBytes(*index);
            }
            std::memcpy(record, &info, sizeof info);
            return 0;
        }
        case enumCabinetInfo_DiskSpace:
        case enumCabinetInfo_Estimated:
        {
            const auto phone = packhold::PhoneRootOf(target);
            if (!store || !phone || operation == enumBROperation_None)
            {
                return PACKHOLD_E_PARAM;
            }
            DiskSpaceInfo space{};
            EstimatedInfo estimate{};
            // A backup needs its estimated cabinet bytes free where the backups live; a restore
            // needs the index's file bytes free on the phone.
            if (operation == enumBROperation_Backup)
            {
                const auto files = packhold::ScanPhone(*phone, nullptr);
                space.i64Free = packhold::FreeBytes(store->Folder());
                space.i64Required = packhold::CabinetBytesFor(files);
                estimate.lFiles = static_cast<std::int32_t>(files.size());
            }
            else
            {
                const auto index = store->ReadIndex();
                if (!index)
                {
                    return PACKHOLD_E_NOBACKUP;
                }
                space.i64Free = packhold::FreeBytes(*phone);
                space.i64Required = index->i64FileBytes;
                estimate.lFiles = static_cast<std::int32_t>(index->i64Files);
            }
            if (type == enumCabinetInfo_DiskSpace)
            {
                std::memcpy(record, &space, sizeof space);
            }
            else
            {
                std::memcpy(record, &estimate, sizeof estimate);
            }
            return 0;
        }
        default:
            return PACKHOLD_E_PARAM;
        }
    }

    // Returns when the run has ended. A cancelled run returns 0 like a finished one, and lStatus
    // in the finish record tells them apart; PACKHOLD_E_STATE means that no run was started and
    // nothing was reported.
    std::int32_t Apply()
    {
        std::unique_lock guard(m_lock);
        if (!m_ready || m_running)
        {
            return PACKHOLD_E_STATE;
        }
        // What the run needs is copied under the same lock that sets m_running and m_cancellable,
        // so a Cancel from another thread finds either no run or one with its cancellable in
        // place.
        const auto store = StoreLocked();
        const std::u16string target = m_target;
        const std::int32_t operation = m_operation;
        m_running = true;
        GCancellable* cancellable = g_cancellable_new();
        m_cancellable = cancellable;
        guard.unlock();

        BRProgressRecord start{};
        start.ulSize = sizeof start;
        Report(enumBRCallback_Start, start);
        packhold::RunReporter reporter{
            [this](const BRProgressRecord& record) { Report(enumBRCallback_Progress, record); },
            [this](const std::u16string& path)
            {
                BRProgressRecord query{};
                query.ulSize = sizeof query;
                // A path too long for the record is left out of the
                // question, not cut to another file's.
                static_cast<void>(
                    platform::base::CopyWhole(query.wszFilePath, std::u16string_view(path)));
                // Only 0 from the callback means going on without the file. With no callback
                // Report gives 0, so unreadable files are then left out unasked.
                return Report(enumBRCallback_FileQuery, query) == 0;
            },
            [this](const std::string& name, bool restored)
            { ReportResult(enumBRCallback_FileResult, name, restored); },
            [this](const packhold::InterruptedRestore& interrupted)
            {
                // The files' results go first, then one end record. With three results of which
                // two are true, ulFilesDone is 2, while ulFilesTotal comes from backupFiles.
                std::uint32_t restored = 0;
                for (const auto& [name, done] : interrupted.results)
                {
                    ReportResult(enumBRCallback_InterruptedFileResult, name, done);
                    restored += done ? 1 : 0;
                }
                BRProgressRecord end{};
                end.ulSize = sizeof end;
                end.lStatus = interrupted.finished ? enumBRRunStatus_Done : enumBRRunStatus_Failed;
                end.lError = interrupted.error;
                end.ulFilesDone = restored;
                end.ulFilesTotal = static_cast<std::uint32_t>(interrupted.backupFiles);
                end.fPercent = interrupted.finished ? 100 : 0;
                Report(enumBRCallback_InterruptedEnd, end);
            }};
        BRProgressRecord finish{};
        finish.ulSize = sizeof finish;
        // Looked up again, as the drive may have gone since Init; then no run starts and the
        // finish record carries ENODEV.
        const auto phone = packhold::PhoneRootOf(target);
        BRRunStatus status = enumBRRunStatus_Failed;
        std::unique_ptr<packhold::CRestoreJournal> ended;
        if (store && phone)
        {
            status = operation == enumBROperation_Backup
                         ? store->Backup(*phone, target, m_cancel, cancellable, reporter, finish)
                         : store->Restore(*phone, target, m_cancel, cancellable, reporter, finish,
                                          ended);
        }
        else
        {
            finish.lStatus = enumBRRunStatus_Failed;
            finish.lError = ENODEV;
        }

        // The pointer is cleared under the lock before its reference is dropped, so Cancel cannot
        // reach a freed object. The finish report comes after the unlock, when the session already
        // counts as idle and the callback may call Init.
        guard.lock();
        m_cancellable = nullptr;
        m_running = false;
        guard.unlock();
        g_object_unref(cancellable);
        Report(enumBRCallback_Finish, finish);
        // Told of the end, the program has what the record kept for a kill before it.
        if (ended)
        {
            ended->Forget();
        }
        return status == enumBRRunStatus_Failed ? PACKHOLD_E_FAILED : 0;
    }

    // Sets the flag a run polls and triggers the cancellable handed to its GLib calls. It does not
    // wait for the run to end.
    std::int32_t Cancel()
    {
        std::lock_guard guard(m_lock);
        // A cancel between Init and Apply stops the run before it writes anything.
        if (!m_running && !m_ready)
        {
            return PACKHOLD_E_STATE;
        }
        m_cancel = true;
        if (m_cancellable)
        {
            g_cancellable_cancel(m_cancellable);
        }
        return 0;
    }

private:
    // The caller holds m_lock, as both strings are read here. A relative source or a cabinet name
    // that is no plain folder name gives nothing.
    std::optional<packhold::CabinetStore> StoreLocked() const
    {
        return packhold::CabinetStore::Open(platform::base::Utf16ToUtf8(m_source), m_cabinet);
    }

    // Called without m_lock. The record belongs to the calling code and may change or go after the
    // call, so a callback copies what it wants to keep.
    std::int32_t Report(std::int32_t code, const BRProgressRecord& record, std::int32_t value = 0)
    {
        return m_callback ? m_callback(m_user, code, value, &record) : 0;
    }

    // A file's result under the name the phone gives it ('/' between folders).
    void ReportResult(std::int32_t code, const std::string& name, bool restored)
    {
        BRProgressRecord result{};
        result.ulSize = sizeof result;
        std::string shown = name;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        static_cast<void>(platform::base::CopyWhole(
            result.wszFilePath, std::u16string_view(platform::base::Utf8ToUtf16(shown))));
        Report(code, result, restored ? 1 : 0);
    }

    // Fixed at construction, so both are read without the lock.
    const BRCallback m_callback;
    void* const m_user;
    std::mutex m_lock;
    std::u16string m_source;
    std::u16string m_cabinet;
    std::u16string m_target;
    std::int32_t m_operation = enumBROperation_None;
    // Apply leaves it set, so a session can run again without another Init.
    bool m_ready = false;
    bool m_running = false;
    // Atomic because the run reads it without m_lock.
    std::atomic<bool> m_cancel{false};
    // Set only while Apply runs; Apply owns the reference, and Cancel borrows it under the lock.
    GCancellable* m_cancellable = nullptr;
};

// The table is made at the first call, which C++ keeps to one thread when several arrive together.
platform::base::HandleTable<PackholdHandle, PackholdSession>& Sessions()
{
    static platform::base::HandleTable<PackholdHandle, PackholdSession> table;
    return table;
}

// Finds the session behind a handle for the exports below and gives PACKHOLD_E_HANDLE when there
// is none. Create and Destroy do without it, since they add to the table and take from it.
template <class Body>
std::int32_t WithSession(const char* name, PackholdHandle handle, Body&& body)
{
    return GuardExport(name, PACKHOLD_E_FAILED,
                       [&]() -> std::int32_t
                       {
                           const auto session = Sessions().Find(handle);
                           return session ? body(*session) : PACKHOLD_E_HANDLE;
                       });
}
} // namespace

extern "C"
{
    CORVANA_EXPORT PackholdHandle Packhold_Create(BRCallback callback, void* user)
    {
        return GuardExport(
            "Packhold_Create", static_cast<PackholdHandle>(nullptr),
            [&] { return Sessions().Add(std::make_shared<PackholdSession>(callback, user)); });
    }

    CORVANA_EXPORT std::int32_t Packhold_Destroy(PackholdHandle handle)
    {
        return GuardExport("Packhold_Destroy", PACKHOLD_E_FAILED,
                           [&]() -> std::int32_t
                           {
                               const auto session = Sessions().Take(handle);
                               if (!session)
                               {
                                   return PACKHOLD_E_HANDLE;
                               }
                               // A run may still be going on another thread and is told to stop,
                               // not waited for. An idle session answers PACKHOLD_E_STATE, which
                               // does not matter here.
                               static_cast<void>(session->Cancel());
                               return 0;
                           });
    }

    CORVANA_EXPORT std::int32_t Packhold_Init(PackholdHandle handle, const WCHAR* source,
                                              const WCHAR* cabinet, const WCHAR* target,
                                              std::int32_t operation)
    {
        return WithSession("Packhold_Init", handle,
                           [&](PackholdSession& s)
                           { return s.Init(source, cabinet, target, operation); });
    }

    CORVANA_EXPORT std::int32_t Packhold_UnInit(PackholdHandle handle)
    {
        return WithSession("Packhold_UnInit", handle,
                           [](PackholdSession& s) { return s.UnInit(); });
    }

    CORVANA_EXPORT std::int32_t Packhold_SetParam(PackholdHandle handle, std::int32_t id,
                                                  const void* value)
    {
        return WithSession("Packhold_SetParam", handle,
                           [&](PackholdSession& s) { return s.SetParam(id, value); });
    }

    CORVANA_EXPORT std::int32_t Packhold_GetInfo(PackholdHandle handle, std::int32_t type,
                                                 void* record)
    {
        return WithSession("Packhold_GetInfo", handle,
                           [&](PackholdSession& s) { return s.GetInfo(type, record); });
    }

    CORVANA_EXPORT std::int32_t Packhold_Apply(PackholdHandle handle)
    {
        return WithSession("Packhold_Apply", handle, [](PackholdSession& s) { return s.Apply(); });
    }

    CORVANA_EXPORT std::int32_t Packhold_Cancel(PackholdHandle handle)
    {
        return WithSession("Packhold_Cancel", handle,
                           [](PackholdSession& s) { return s.Cancel(); });
    }
}
