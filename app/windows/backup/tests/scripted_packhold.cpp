// The scripted Packhold of scripted_packhold.h. Built once whole and once
// without each of the eight names (PACKHOLD_WITHOUT_<name>), for the
// binding's test of a library that lacks one.

#include "app/windows/backup/tests/scripted_packhold.h"

#include "platform/base/export.h"

#include <algorithm>
#include <mutex>

namespace
{
// Plays a cabinet library from a script: one ScriptedPackhold, shared by all sessions, supplies
// the answers and collects the folders asked about. Each handle is a Session with the caller's
// callback and its current source folder, which Init or SetParam sets and GetInfo notes at a space
// check. Apply reports the scripted run through the callback on the calling thread and returns
// after the finish record. The lock covers the source and both lists, not Apply's reading, so the
// run's script must be set before Apply starts.
struct Session
{
    BRCallback callback;
    void* user;
    std::u16string source;
};

// Space checks come from the UI thread, runs from the processor's worker.
std::mutex g_lock;

ScriptedPackhold& Script()
{
    // Built on the first call and kept until the library is unloaded; a fresh load starts again
    // from the defaults.
    static ScriptedPackhold script;
    return script;
}

Session* Of(PackholdHandle handle)
{
    return static_cast<Session*>(handle);
}

// Unused in the build without Apply.
[[maybe_unused]] std::int32_t Report(Session* session, std::int32_t code,
                                     const BRProgressRecord& record, std::int32_t value = 0)
{
    // Without a callback the answer is 0. Apply ignores the answer, so a callback cannot cut the
    // scripted run short.
    return session->callback ? session->callback(session->user, code, value, &record) : 0;
}
} // namespace

extern "C"
{
    // Outside the PACKHOLD_WITHOUT_ conditions, so every build exports it.
    CORVANA_EXPORT ScriptedPackhold* ScriptedPackhold_Script()
    {
        return &Script();
    }

#ifndef PACKHOLD_WITHOUT_Create
    CORVANA_EXPORT PackholdHandle Packhold_Create(BRCallback callback, void* user)
    {
        return new Session{callback, user, {}};
    }
#endif

#ifndef PACKHOLD_WITHOUT_Destroy
    CORVANA_EXPORT std::int32_t Packhold_Destroy(PackholdHandle handle)
    {
        delete Of(handle);
        return 0;
    }
#endif

#ifndef PACKHOLD_WITHOUT_Init
    CORVANA_EXPORT std::int32_t Packhold_Init(PackholdHandle handle, const WCHAR* source,
                                              const WCHAR*, const WCHAR*, std::int32_t)
    {
        std::lock_guard guard(g_lock);
        Of(handle)->source = source;
        // Noted before the refusal is decided, so a refused Init counts among the runs too.
        Script().runs.push_back(source);
        return Script().refuseInit ? PACKHOLD_E_PARAM : 0;
    }
#endif

#ifndef PACKHOLD_WITHOUT_UnInit
    CORVANA_EXPORT std::int32_t Packhold_UnInit(PackholdHandle)
    {
        return 0;
    }
#endif

#ifndef PACKHOLD_WITHOUT_SetParam
    CORVANA_EXPORT std::int32_t Packhold_SetParam(PackholdHandle handle, std::int32_t id,
                                                  const void* value)
    {
        // Other ids are accepted and dropped. For this one, value points at the zero-ended text
        // itself, which is copied.
        if (id == enumCabinetParam_SourcePath)
        {
            std::lock_guard guard(g_lock);
            Of(handle)->source = static_cast<const WCHAR*>(value);
        }
        return 0;
    }
#endif

#ifndef PACKHOLD_WITHOUT_GetInfo
    CORVANA_EXPORT std::int32_t Packhold_GetInfo(PackholdHandle handle, std::int32_t type,
                                                 void* record)
    {
        std::lock_guard guard(g_lock);
        switch (type)
        {
        case enumCabinetInfo_LastBackup:
            *static_cast<LastBackupInfo*>(record) = Script().last;
            return 0;
        case enumCabinetInfo_DiskSpace:
            // Notes the source held at this moment; a check made before any source was set adds an
            // empty string.
            Script().spaceChecks.push_back(Of(handle)->source);
            *static_cast<DiskSpaceInfo*>(record) = Script().space;
            return 0;
        case enumCabinetInfo_Estimated:
            *static_cast<EstimatedInfo*>(record) = EstimatedInfo{};
            return 0;
        default:
            return PACKHOLD_E_PARAM;
        }
    }
#endif

#ifndef PACKHOLD_WITHOUT_Apply
    CORVANA_EXPORT std::int32_t Packhold_Apply(PackholdHandle handle)
    {
        BRProgressRecord record{};
        record.ulSize = sizeof record;
        Report(Of(handle), enumBRCallback_Start, record);
        // Reports each file in a fresh copy of the zeroed record, whose zeros end the copied name;
        // a name must therefore be shorter than wszFilePath. Files marked true, false, true are
        // sent with values 1, 0, 1 and the count returned is 2.
        auto results = [handle, &record](std::int32_t code, const auto& files)
        {
            std::uint32_t restored = 0;
            for (const auto& [name, done] : files)
            {
                BRProgressRecord result = record;
                std::copy(name.begin(), name.end(), result.wszFilePath);
                Report(Of(handle), code, result, done ? 1 : 0);
                restored += done ? 1 : 0;
            }
            return restored;
        };
        // Without interrupted results this part is skipped, whatever interruptedStatus says.
        if (!Script().interruptedResults.empty())
        {
            BRProgressRecord end = record;
            // Filling this count sends the file results, so they reach the callback before the end
            // record.
            end.ulFilesDone =
                results(enumBRCallback_InterruptedFileResult, Script().interruptedResults);
            end.ulFilesTotal = static_cast<std::uint32_t>(Script().interruptedResults.size());
            end.lStatus = Script().interruptedStatus;
            Report(Of(handle), enumBRCallback_InterruptedEnd, end);
        }
        // The count is dropped here: the finish record takes filesDone from the script, which need
        // not agree with the results.
        results(enumBRCallback_FileResult, Script().results);
        record.lStatus = Script().status;
        record.lError = Script().error;
        record.fPercent = Script().percent;
        record.ulFilesDone = Script().filesDone;
        record.ulFilesTotal = Script().filesTotal;
        Report(Of(handle), enumBRCallback_Finish, record);
        // Only the Failed status makes the call fail; a scripted error with another status still
        // returns 0.
        return Script().status == enumBRRunStatus_Failed ? PACKHOLD_E_FAILED : 0;
    }
#endif

#ifndef PACKHOLD_WITHOUT_Cancel
    CORVANA_EXPORT std::int32_t Packhold_Cancel(PackholdHandle)
    {
        return 0;
    }
#endif
}
