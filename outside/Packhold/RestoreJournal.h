#pragma once

// The record of a restore's renames, kept on the phone drive beside the
// files it names (".packhold-journal" at the drive's root), so that a
// restore is all or nothing across a kill, a system crash or a lost phone
// as well as across a failure.
//
// Guarantees: before the first staged file takes its place, the restore
// writes which files it staged (with their sizes), which of them replace a
// phone file and which files of the backup it left out: written whole
// (through a temporary) and named only after a sync of the drive has made
// its bytes and every staged file stand, its name synced before the first
// rename, and held by the restore (flock) until it ends. So after a system
// crash as after a kill, a record that can be read names staged files
// that are whole, and one that cannot was followed by no rename. Each
// phone file that a staged one replaces is kept aside until every staged
// file is in, so the renames can be finished or undone from any point. A
// run that finds a record nobody holds finishes the renames when every
// staged file that is not yet in is whole, and otherwise puts every phone
// file back as it was; the decision to undo is written (and synced) first,
// so a kill during the undo goes on undoing. A record goes only once the
// end of its restore has been reported, so a kill before that makes the
// next run report it (again, when the kill came just after the report). A
// record a live restore holds is left alone, and so are the files it names.
// Limits: across a system crash, as far as the drive's file system keeps
// each rename whole (FAT does not promise it). "Whole" is the size that
// was staged and synced: a staged file changed to other bytes of the same
// size is not noticed. A record that
// cannot be read is dropped, and its files are swept as any other
// leftover. The record lies on the phone: its names are checked as a
// cabinet's are, so it can rename nothing outside the phone drive.

#include "outside/Packhold/RestorePaths.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::fs
{
class CWriterTemporary;
}

namespace packhold
{
struct StagedFile
{
    std::filesystem::path relative; // below the phone drive's root, checked
    std::int64_t size = 0;
    // A phone file is in its place: it is kept aside while the renames go
    // on. A place whose file came or went since it was staged fails them.
    bool replaces = false;
};

struct RestoreRecord
{
    std::int64_t backupFiles = 0;
    std::vector<StagedFile> staged;
    std::vector<std::string> left; // cabinet names of the backup's files not staged
    bool undoing = false;
};

// A restore a kill interrupted in its renames, ended by a later run.
struct InterruptedRestore
{
    bool finished = false; // the renames were finished; else every phone file was put back
    int error = 0;         // why it was undone
    std::int64_t backupFiles = 0;
    std::vector<std::pair<std::string, bool>> results; // cabinet name, restored
};

class CRestoreJournal;

// What the start of a run found on the phone drive.
struct JournalCheck
{
    enum class Outcome
    {
        None,        // no record
        Interrupted, // a record nobody held: its restore ended now
        Held,        // a live restore's record
        Stuck,       // a record whose renames cannot go on (error says why)
    };
    Outcome outcome = Outcome::None;
    InterruptedRestore interrupted;
    // Held or Stuck: the temporaries and the kept-aside files the record
    // names, which no sweep may take; all of the phone's when it names none
    // that can be read.
    std::set<std::filesystem::path> names;
    bool namesKnown = true;
    int error = 0;
    // Interrupted: the record, to be forgotten once its end is reported.
    std::unique_ptr<CRestoreJournal> ended;
};

// Whether a phone file (relative to the drive's root) is the record or its temporary.
bool IsJournalName(const std::filesystem::path& relative);

// Ends (finishes or undoes) a restore whose record nobody holds.
JournalCheck CheckRestoreJournal(const std::filesystem::path& root);

class CRestoreJournal
{
public:
    // Writes the record without a name; `error` takes the errno value when
    // it could not (the journal then only holds the record).
    static std::unique_ptr<CRestoreJournal> Begin(const std::filesystem::path& root,
                                                  RestoreRecord record, int& error);
    // Once a sync of the drive has made the record's bytes (and the staged
    // files) stand: the record takes its name, synced, and is held; the
    // renames may begin. 0, or the errno value (then there is no record).
    int Publish();
    // Lets the record go; it stays on the drive unless committed or undone.
    ~CRestoreJournal();
    CRestoreJournal(const CRestoreJournal&) = delete;
    CRestoreJournal& operator=(const CRestoreJournal&) = delete;

    const RestoreRecord& Record() const { return m_record; }
    // The staged file into its place, the phone's own kept aside. 0 or an errno value.
    int RenameIn(const StagedFile& file);
    // Every staged file is in: the kept-aside files go.
    void Commit();
    // Writes the decision, then puts every phone file back and removes the
    // staged ones. 0, or the errno value of a step that failed (the record
    // stays for the next start).
    int Undo();
    // After Commit or Undo, once the end has been reported: the record goes.
    void Forget();

private:
    friend JournalCheck CheckRestoreJournal(const std::filesystem::path& root);
    CRestoreJournal(std::filesystem::path root, RestoreRecord record);
    // A later run's end of the renames: finished when every staged file not yet in is whole.
    JournalCheck End();
    // RenameIn; `resuming` (a later run's end) finds a file aside already
    // where the kill came between its two renames.
    int Rename(const StagedFile& file, bool resuming);

    std::filesystem::path m_root;
    RestoreRecord m_record;
    CPlaceFolder m_folder; // of the file renamed or removed last
    // What holds the record's lock: the temporary it was written through,
    // or the descriptor a later run opened it with.
    std::unique_ptr<platform::fs::CWriterTemporary> m_written;
    int m_opened = -1;
};
} // namespace packhold
