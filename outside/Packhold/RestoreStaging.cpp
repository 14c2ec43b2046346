/*
 * Extracts the backup's cabinets in number order, with gcab calling back into Admit before it
 * writes each file. Admit checks the name, redirects the file to its temporary name and records it
 * as staged, or has Skip record it as left out and ask whether to go on. Progress runs one file
 * behind, since a file counts as done only when the next callback or the end of its cabinet shows
 * it was written. A stop from any point sets m_stopped and cancels the shared cancellable, which
 * Stage reads as a cancelled run.
 */
#include "outside/Packhold/RestoreStaging.h"

#include "outside/Packhold/CabinetStore.h"
#include "platform/base/text.h"

#include <cerrno>
#include <optional>

namespace stdfs = std::filesystem;

namespace packhold
{
CRestoreStaging::CRestoreStaging(const stdfs::path& phoneRoot, const RunReporter& report,
                                 Meter& meter, std::atomic<bool>& cancel, GCancellable* cancellable)
    : m_root(phoneRoot), m_report(report), m_meter(meter), m_cancel(cancel),
      m_cancellable(cancellable), m_places(phoneRoot)
{
}

RunEnd CRestoreStaging::Stage(const stdfs::path& backupFolder, int cabinets,
                              const std::u16string& target)
{
    RunEnd end;
    GRef<GFile> destination(g_file_new_for_path(m_root.c_str()));
    for (int number = 1; number <= cabinets && end.Going(); ++number)
    {
        ErrorHolder error;
        GRef<GCabCabinet> cabinet(gcab_cabinet_new());
        GRef<GFile> source(g_file_new_for_path((backupFolder / CabinetName(number)).c_str()));
        GRef<GFileInputStream> stream(g_file_read(source.get(), m_cancellable, &error.error));
        const bool done = stream &&
                          gcab_cabinet_load(cabinet.get(), G_INPUT_STREAM(stream.get()),
                                            m_cancellable, &error.error) &&
                          gcab_cabinet_extract(cabinet.get(), destination.get(), &OnFile, nullptr,
                                               this, m_cancellable, &error.error);
        // A stop at a cabinet's last file must end the run even if gcab reports success. No
        // callback follows that file, so FinishLast counts it here.
        if (done && !m_stopped)
        {
            FinishLast();
            continue;
        }
        // Asked first, so that a lost phone is reported as ENODEV even when the run was cancelled
        // too.
        if (!PhoneAnswers(target))
        {
            end.Fail(ENODEV);
        }
        else if (m_cancel || m_stopped || error.Cancelled())
        {
            end.status = enumBRRunStatus_Cancelled;
        }
        else
        {
            // EIO stands in when the error carries no errno value, so a failure never goes out as
            // 0.
            end.Fail(error.Errno() ? error.Errno() : EIO);
        }
    }
    return end;
}

gboolean CRestoreStaging::OnFile(GCabFile* file, gpointer staging)
{
    return static_cast<CRestoreStaging*>(staging)->Admit(file);
}

bool CRestoreStaging::Admit(GCabFile* file)
{
    FinishLast();
    // Returning false leaves out just this one file; it is Stop's cancel that ends the extraction.
    if (m_cancel.load() || m_stopped)
    {
        Stop();
        return false;
    }
    const std::string name = gcab_file_get_name(file) ? gcab_file_get_name(file) : "";
    const std::optional<stdfs::path> relative = SafeRelative(name);
    if (!relative)
    {
        Skip(name, name);
        return false;
    }
    const std::string final = PlaceOf(m_root, relative->native());
    // A restore's own names are never a phone file's: such a file is no backup's of ours.
    CRestorePlaces::FileIdentity phoneFile;
    // The restore's own names are refused before the drive is looked at.
    const CRestorePlaces::Place place =
        IsJournalName(*relative) || IsTemporaryName(relative->filename().string())
            ? CRestorePlaces::Place::Refused
            : m_places.Check(*relative, &phoneFile);
    if (place == CRestorePlaces::Place::Refused)
    {
        Skip(name, final);
        return false;
    }
    if (place == CRestorePlaces::Place::File)
    {
        m_replaced.push_back(phoneFile);
    }
    // The name written is the one checked. The sweep at the start left
    // nothing at it, and gcab replaces what came since, never writing
    // through it; it writes each file whole or fails the extraction.
    gcab_file_set_extract_name(file, TemporarySpelling(CabinetSpelling(*relative)).c_str());
    m_lastSize = gcab_file_get_size(file);
    // Recorded before gcab writes any of its bytes, so an entry stands for a whole file only once
    // its cabinet has been extracted.
    m_staged.push_back({*relative, m_lastSize, place == CRestorePlaces::Place::File});
    m_meter.File(final, m_doneBytes, m_doneFiles);
    return true;
}

void CRestoreStaging::Stop()
{
    m_stopped = true;
    g_cancellable_cancel(m_cancellable);
}

void CRestoreStaging::Skip(const std::string& name, std::string_view shown)
{
    m_skipped.push_back(name);
    // With no fileQuery there is nobody to ask, and the run stops as if the answer were no.
    if (!m_report.fileQuery || !m_report.fileQuery(platform::base::Utf8ToUtf16(shown)))
    {
        Stop();
    }
}

void CRestoreStaging::FinishLast()
{
    // -1 means no file is pending, so a file of 0 bytes still counts and a second call in a row
    // adds nothing.
    if (m_lastSize >= 0)
    {
        m_doneBytes += m_lastSize;
        ++m_doneFiles;
        m_lastSize = -1;
    }
}
} // namespace packhold
