#pragma once

// The first step of a restore: every file of the backup's cabinets written
// under its temporary name on the phone drive, each name checked before
// gcab writes at it (RestorePaths.h). A name that cannot be written is
// asked about and left out; nothing of the phone's own changes.

#include "outside/Packhold/CabinetRun.h"
#include "outside/Packhold/RestoreJournal.h"
#include "outside/Packhold/RestorePaths.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <libgcab.h>
#include <string>
#include <string_view>
#include <vector>

namespace packhold
{
class CRestoreStaging
{
public:
    CRestoreStaging(const std::filesystem::path& phoneRoot, const RunReporter& report, Meter& meter,
                    std::atomic<bool>& cancel, GCancellable* cancellable);

    // Extracts the cabinets "Backup1.cab" ... of the backup folder. Ends
    // failed (ENODEV where the phone is gone) or cancelled when a cabinet
    // cannot be read or written, the user stops at a question or the run
    // is cancelled.
    RunEnd Stage(const std::filesystem::path& backupFolder, int cabinets,
                 const std::u16string& target);

    std::vector<StagedFile>& Staged() { return m_staged; }
    // The phone files the staged ones replace.
    std::vector<CRestorePlaces::FileIdentity>& Replaced() { return m_replaced; }
    // Cabinet names kept as the phone has them.
    const std::vector<std::string>& Skipped() const { return m_skipped; }
    std::int64_t DoneBytes() const { return m_doneBytes; }

private:
    static gboolean OnFile(GCabFile* file, gpointer staging);
    // Whether gcab writes the file, at its temporary name.
    bool Admit(GCabFile* file);
    void Stop();
    // The file is left out: the user says whether the run goes on.
    void Skip(const std::string& name, std::string_view shown);
    // Before each file: the one before it is whole.
    void FinishLast();

    const std::filesystem::path& m_root;
    const RunReporter& m_report;
    Meter& m_meter;
    std::atomic<bool>& m_cancel;
    GCancellable* m_cancellable;
    CRestorePlaces m_places;
    std::vector<StagedFile> m_staged;
    std::vector<CRestorePlaces::FileIdentity> m_replaced;
    std::vector<std::string> m_skipped;
    std::int64_t m_doneBytes = 0;
    std::int64_t m_lastSize = -1;
    std::uint32_t m_doneFiles = 0;
    bool m_stopped = false;
};
} // namespace packhold
