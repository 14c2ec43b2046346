// A restore's run, in its steps: the files staged under their temporary
// names (RestoreStaging.h), checked, recorded (RestoreJournal.h), renamed
// over the phone's, and each reported restored or kept.

#include "outside/Packhold/CabinetStore.h"
#include "outside/Packhold/RestoreStaging.h"

#include <algorithm>
#include <cerrno>

namespace stdfs = std::filesystem;

namespace packhold
{
namespace
{
// Whether two names of the backup are one file of the phone's: the second
// would put the first one's restored file aside over the phone's own.
bool NamesOneFileTwice(std::vector<CRestorePlaces::FileIdentity> replaced)
{
    std::sort(replaced.begin(), replaced.end());
    return std::adjacent_find(replaced.begin(), replaced.end()) != replaced.end();
}

// Once every file is staged: whether the renames may go on.
RunEnd CheckStaged(RunEnd end, const std::atomic<bool>& cancel, const std::u16string& target,
                   CRestoreStaging& staging)
{
    if (end.Going() && cancel)
    {
        end.status = enumBRRunStatus_Cancelled;
    }
    if (end.Going())
    {
        if (!PhoneAnswers(target))
        {
            end.Fail(ENODEV);
        }
        else if (NamesOneFileTwice(std::move(staging.Replaced())))
        {
            end.Fail(EIO);
        }
    }
    return end;
}

// From here on the record holds the staged files; true once it is named,
// and the renames may begin.
bool RecordStaged(const stdfs::path& phoneRoot, const std::u16string& target,
                  std::int64_t backupFiles, CRestoreStaging& staging,
                  std::unique_ptr<CRestoreJournal>& journal, RunEnd& end)
{
    int error = 0;
    journal = CRestoreJournal::Begin(
        phoneRoot,
        RestoreRecord{backupFiles, std::move(staging.Staged()), staging.Skipped(), false}, error);
    // One sync of the drive makes the staged files and the record's bytes stand.
    if (error == 0 && !SyncPath(phoneRoot, true))
    {
        error = errno ? errno : EIO;
    }
    error = error ? error : journal->Publish();
    if (error != 0)
    {
        end.Fail(PhoneAnswers(target) ? error : ENODEV);
    }
    return error == 0;
}

struct Renamed
{
    std::vector<bool> restored; // by staged file
    // Whether the record outlives the run, with the files it names: a later
    // run ends its renames.
    bool recordStays = false;
};

// Every staged file into its place; on a failure every phone file back, or
// (the phone gone, or a step of the undo failing) the record kept for the
// next run. `ended` takes the record whose renames were finished or undone.
Renamed RenameStaged(const stdfs::path& phoneRoot, const std::u16string& target,
                     std::unique_ptr<CRestoreJournal>& journal, Meter& meter,
                     std::int64_t doneBytes, RunEnd& end, std::unique_ptr<CRestoreJournal>& ended)
{
    const std::vector<StagedFile>& staged = journal->Record().staged;
    Renamed renamed{std::vector<bool>(staged.size(), false), false};
    std::uint32_t in = 0;
    for (std::size_t i = 0; i < staged.size(); ++i)
    {
        if (!PhoneAnswers(target))
        {
            end.Fail(ENODEV);
            break;
        }
        const StagedFile& file = staged[i];
        if (const int error = journal->RenameIn(file); error != 0)
        {
            end.Fail(error);
            break;
        }
        renamed.restored[i] = true;
        meter.File(PlaceOf(phoneRoot, file.relative.native()), doneBytes, ++in);
    }
    if (end.Going())
    {
        // The renames stand before the phone's own files go.
        SyncPath(phoneRoot, true);
        journal->Commit();
        ended = std::move(journal);
    }
    else if (end.failure == ENODEV)
    {
        renamed.recordStays = true; // the phone is gone: it finishes when it is back
    }
    else
    {
        // Undone or (when a step of that fails) to be undone at the next start.
        renamed.recordStays = journal->Undo() != 0;
        if (!renamed.recordStays)
        {
            ended = std::move(journal);
        }
        renamed.restored.assign(renamed.restored.size(), false);
    }
    return renamed;
}

// Each file of the backup reported restored or kept; the temporaries no
// record holds go. The number of files restored.
std::uint32_t ReportResults(const stdfs::path& phoneRoot, const std::vector<StagedFile>& staged,
                            const Renamed& renamed, const std::vector<std::string>& skipped,
                            const RunReporter& report)
{
    std::uint32_t restoredFiles = 0;
    for (std::size_t i = 0; i < staged.size(); ++i)
    {
        const StagedFile& file = staged[i];
        const bool restored = !renamed.restored.empty() && renamed.restored[i];
        if (!restored && !renamed.recordStays)
        {
            std::error_code ignored;
            stdfs::remove(TemporaryOf(phoneRoot, file.relative), ignored);
        }
        restoredFiles += restored ? 1 : 0;
        if (report.result)
        {
            report.result(CabinetSpelling(file.relative), restored);
        }
    }
    if (report.result)
    {
        for (const std::string& name : skipped)
        {
            report.result(name, false);
        }
    }
    return restoredFiles;
}
} // namespace

BRRunStatus CabinetStore::Restore(const stdfs::path& phoneRoot, const std::u16string& target,
                                  std::atomic<bool>& cancel, void* cancellable,
                                  const RunReporter& report, BRProgressRecord& finish,
                                  std::unique_ptr<CRestoreJournal>& ended) const
{
    const RunLock run = LockRun();
    if (!run.busy)
    {
        RecoverHeld();
    }
    const std::optional<BackupIndex> index = run.busy ? std::nullopt : ReadIndex();
    Meter meter(index ? index->i64FileBytes : 0,
                index ? static_cast<std::uint32_t>(index->i64Files) : 0, report);
    if (!index)
    {
        meter.Finish(finish, enumBRRunStatus_Failed, run.busy ? EBUSY : ENOENT);
        return enumBRRunStatus_Failed;
    }
    // A record that still stands (a live restore's, or one whose renames
    // cannot go on) must not be written over.
    const JournalCheck check = SweepHeld(phoneRoot, report);
    if (check.outcome == JournalCheck::Outcome::Held ||
        check.outcome == JournalCheck::Outcome::Stuck)
    {
        meter.Finish(finish, enumBRRunStatus_Failed, check.error ? check.error : EIO);
        return enumBRRunStatus_Failed;
    }

    // Every file is written under its temporary name first; only when all
    // of them are whole are they recorded and renamed over the phone's.
    CRestoreStaging staging(phoneRoot, report, meter, cancel,
                            static_cast<GCancellable*>(cancellable));
    RunEnd end =
        CheckStaged(staging.Stage(Folder(), index->nCabinets, target), cancel, target, staging);
    std::unique_ptr<CRestoreJournal> journal;
    const bool recorded =
        end.Going() && RecordStaged(phoneRoot, target, index->i64Files, staging, journal, end);
    const std::vector<StagedFile>& staged = journal ? journal->Record().staged : staging.Staged();
    const Renamed renamed =
        recorded ? RenameStaged(phoneRoot, target, journal, meter, staging.DoneBytes(), end, ended)
                 : Renamed{};
    const std::uint32_t restoredFiles =
        ReportResults(phoneRoot, staged, renamed, staging.Skipped(), report);
    meter.Finish(finish, end.status, end.failure);
    finish.ulFilesDone = restoredFiles;
    return end.status;
}
} // namespace packhold
