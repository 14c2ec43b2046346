#pragma once

// One phone drive's backup in the backup root folder, and the runs that
// write and read it. A backup is the folder <root>/<name> holding the
// cabinets "Backup1.cab", "Backup2.cab", ... (Microsoft cabinets,
// uncompressed, one per gigabyte of phone files, the phone paths kept
// relative to the drive) and the index "Backup.ini".
//
// Guarantees: a backup is written into a folder of its own beside the
// previous one and takes its place only when it is whole (cabinets and
// index synced), so a cancelled or failed run leaves the previous backup as
// it was. A restore writes every phone file of the backup under a
// temporary name on the phone's drive (gcab writes each whole or fails)
// and, once all of them are written and synced, records them
// (RestoreJournal.h) and renames them over the phone's: a restore that
// fails, is cancelled, is killed, loses its phone or meets a system crash
// (see RestoreJournal.h) is all or nothing. Before the renames nothing
// changes; a failed rename puts back every phone file, and so does a phone
// file that came or went at a place since it was staged, or two names of
// the backup that are one file of the phone's; a kill or a lost phone
// leaves the record, and the next backup or restore of the phone finishes
// the renames (or, where a staged file is not whole, puts the phone's
// files back) and reports which files that restore restored; a backup
// does so before it lists the phone, so a file between its two renames is
// backed up too. It writes only the names it checked, never through a
// link, and reports for each file whether it was restored or kept. One run
// at a time holds a backup (a lock file beside it, never waited for: a
// second run fails as busy; a read-only backup folder takes no lock, and
// is restored from); each run first sweeps what a killed run left (a half
// backup folder, the restore's temporaries that no record names).
// Costs of a restore, beyond gcab's writing of the files: per file, one
// look-up of its place while it is staged, one of the phone before its
// renames, the rename of the phone's own file aside (where there is one)
// and of the staged file in, and the removal of the file kept aside; no
// file is synced by itself, but the drive three times a run: the staged
// files with the record's bytes, the record's name, and the renames before
// the files kept aside go.
// Limits: the phone needs room for the whole backup beside its own files.
// A system crash during the swap of two backups may keep the old folder
// under its temporary name; the next run puts it back. Files larger than
// the cabinet format's limit (2 GB) cannot be backed up. Runs of two
// backups on one phone drive at once are not kept apart, but while one
// renames its files the other fails as busy.

#include "outside/Packhold/CabinetRun.h"
#include "outside/Packhold/PackholdRecords.h"
#include "outside/Packhold/RestoreJournal.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::sync
{
class CFileLock;
}

namespace packhold
{
struct BackupIndex
{
    double dTime = 0;
    std::int64_t i64FileBytes = 0;
    std::int64_t i64Files = 0;
    int nCabinets = 0;
};

struct PhoneFile
{
    std::filesystem::path path;
    std::string name; // in the cabinet: relative, '\' separated
    std::int64_t size = 0;
};

class CabinetStore
{
public:
    // Nothing when the name is no single plain folder name.
    static std::optional<CabinetStore> Open(const std::filesystem::path& root,
                                            const std::u16string& name);

    std::filesystem::path Folder() const { return m_root / m_name; }
    // Puts back a previous backup a broken swap left aside, unless a run holds the backup.
    void Recover() const;
    std::optional<BackupIndex> ReadIndex() const;
    // The bytes the cabinets take on disk.
    std::int64_t CabinetBytes(const BackupIndex& index) const;

    // The status of the run; the record of the finish is filled in.
    BRRunStatus Backup(const std::filesystem::path& phoneRoot, const std::u16string& target,
                       std::atomic<bool>& cancel, void* cancellable, const RunReporter& report,
                       BRProgressRecord& finish) const;
    // `ended` takes the record of a restore whose renames were finished or
    // undone: the caller forgets it once it has reported the end.
    BRRunStatus Restore(const std::filesystem::path& phoneRoot, const std::u16string& target,
                        std::atomic<bool>& cancel, void* cancellable, const RunReporter& report,
                        BRProgressRecord& finish, std::unique_ptr<CRestoreJournal>& ended) const;

private:
    CabinetStore(std::filesystem::path root, std::string name)
        : m_root(std::move(root)), m_name(std::move(name))
    {
    }
    std::filesystem::path NewFolder() const;
    std::filesystem::path OldFolder() const;
    std::filesystem::path LockFile() const;
    // The run's lock, never waited for: busy while another run holds it;
    // none taken where no lock file can be made (a read-only backup
    // folder, which no other run can change either).
    struct RunLock
    {
        std::unique_ptr<platform::sync::CFileLock> lock;
        bool busy = false;
    };
    RunLock LockRun() const;
    // With the run's lock held: Recover, a restore's renames a kill
    // interrupted are ended (and reported), and what a killed run left goes.
    void RecoverHeld() const;
    JournalCheck SweepHeld(const std::filesystem::path& phoneRoot, const RunReporter& report) const;

    std::filesystem::path m_root;
    std::string m_name;
};

// The phone drive's folder: "E:\" through its drive letter, else a native
// folder; nothing when it does not answer.
std::optional<std::filesystem::path> PhoneRootOf(const std::u16string& target);
// Whether the drive still answers (its volume is there).
bool PhoneAnswers(const std::u16string& target);
// The phone's files below the root; unreadable ones go to `unreadable`.
std::vector<PhoneFile> ScanPhone(const std::filesystem::path& phoneRoot,
                                 std::vector<std::filesystem::path>* unreadable);
// The bytes free to this user on the file system of the path (or of its
// nearest existing folder).
std::int64_t FreeBytes(const std::filesystem::path& path);
// The bytes the cabinets of these files will take.
std::int64_t CabinetBytesFor(const std::vector<PhoneFile>& files);
} // namespace packhold
