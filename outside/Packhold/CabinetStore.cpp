/*
 * Writes a phone drive's files into cabinets in a folder beside the previous backup, swaps that
 * folder in, and answers questions about backups, drives and space. Backup takes the run lock,
 * lets SweepHeld clear up after killed runs, lists the phone with ScanPhone, writes and syncs the
 * cabinets, adds the index last and renames the folders. ReadIndex reads that index back, and
 * CabinetBytes sizes the cabinets it counts. RecoverHeld and SweepHeld expect the run lock to be
 * held already; Recover takes it for itself.
 */
#include "outside/Packhold/CabinetStore.h"

#include "outside/Packhold/RestorePaths.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/device/device_queries.h"
#include "platform/device/mount_table.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/sync/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <libgcab.h>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace packhold
{
namespace
{
// Well below the format's 2 GB per cabinet, and its 65535 files per folder.
constexpr std::int64_t kCabinetBytes = std::int64_t{1} << 30;
constexpr std::size_t kCabinetFiles = 60000;

// The name becomes part of folder paths that are renamed and removed whole, so separators and dot
// names, which could lead out of the root, are refused, as are an empty name, control characters
// and the colon.
bool IsPlainName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..")
    {
        return false;
    }
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c)
                        { return c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':'; });
}

std::string IndexText(const BackupIndex& index)
{
    std::ostringstream text;
    // Seventeen digits bring a double back exactly; the default six would store 45123.75 as
    // 45123.8, over an hour off for a date counted in days.
    text.precision(17);
    text << "[Backup]\nTime=" << index.dTime << "\nSize=" << index.i64FileBytes
         << "\nFiles=" << index.i64Files << "\nCabinets=" << index.nCabinets << "\n";
    return text.str();
}

double NowAsDate()
{
    double date = 0;
    platform::base::SystemTimeToVariantTime(platform::base::GetLocalTime(), &date);
    return date;
}

// Removes what a run left; errors are of no further use then.
void RemoveQuietly(const stdfs::path& path)
{
    std::error_code ignored;
    stdfs::remove_all(path, ignored);
}
} // namespace

std::optional<CabinetStore> CabinetStore::Open(const stdfs::path& root, const std::u16string& name)
{
    if (root.empty() || !root.is_absolute() || !IsPlainName(name))
    {
        return std::nullopt;
    }
    return CabinetStore(root, platform::base::Utf16ToUtf8(name));
}

// Lies in the same root as Folder, as OldFolder does, so the swap can be done by renames, which do
// not cross file systems.
stdfs::path CabinetStore::NewFolder() const
{
    return m_root / ("." + m_name + ".packhold-new");
}

stdfs::path CabinetStore::OldFolder() const
{
    return m_root / ("." + m_name + ".packhold-old");
}

stdfs::path CabinetStore::LockFile() const
{
    return m_root / ("." + m_name + ".packhold-lock");
}

// Makes the root first, since the lock file lies in it. The lock object belongs to the returned
// RunLock, so callers keep that in a local until their last change to the folders.
CabinetStore::RunLock CabinetStore::LockRun() const
{
    platform::fs::EnsureFolderTree(m_root);
    RunLock run;
    run.lock = std::make_unique<platform::sync::CFileLock>(
        LockFile(), platform::sync::CFileLock::Mode::Exclusive, false,
        platform::sync::CFileLock::Wait::No);
    run.busy = run.lock->Busy();
    return run;
}

// Looks for the set-aside folder before taking the lock, so the usual case makes no lock file.
// RecoverHeld looks again under the lock, as a run may have finished its swap in between.
void CabinetStore::Recover() const
{
    std::error_code error;
    if (!stdfs::is_directory(OldFolder(), error))
    {
        return;
    }
    // A live run's swap is its own to finish.
    const RunLock run = LockRun();
    if (!run.busy)
    {
        RecoverHeld();
    }
}

// RecoverHeld must come first: the set-aside folder may be the only whole backup, and it is
// removed only while Folder exists. The journal check comes before the walk, because it tells
// which temporary files a record still needs.
JournalCheck CabinetStore::SweepHeld(const stdfs::path& phoneRoot, const RunReporter& report) const
{
    RecoverHeld();
    RemoveQuietly(NewFolder());
    std::error_code error;
    if (stdfs::exists(Folder(), error))
    {
        RemoveQuietly(OldFolder());
    }
    JournalCheck check = CheckRestoreJournal(phoneRoot);
    if (check.ended)
    {
        if (report.interrupted)
        {
            report.interrupted(check.interrupted);
        }
        // Forgotten only after the report, so a kill between the two leaves the record for the
        // next run.
        check.ended->Forget();
    }
    if (!check.namesKnown)
    {
        return check; // a record holds files it cannot name: none may go
    }
    // The walk looks nothing up beyond the folders' listings: a link is not
    // followed, and swept as a file (nothing may be written through it).
    char* roots[] = {const_cast<char*>(phoneRoot.c_str()), nullptr};
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOSTAT | FTS_NOCHDIR, nullptr);
    for (FTSENT* entry = walk ? fts_read(walk) : nullptr; entry; entry = fts_read(walk))
    {
        // With FTS_NOSTAT a file can come as FTS_NSOK instead of FTS_F, so the test lists the
        // kinds that are no files.
        constexpr int kNoFile[] = {FTS_D, FTS_DC, FTS_DNR, FTS_DOT, FTS_DP, FTS_ERR, FTS_NS};
        if (std::find(std::begin(kNoFile), std::end(kNoFile), entry->fts_info) ==
                std::end(kNoFile) &&
            IsTemporaryName(entry->fts_name) && !check.names.contains(entry->fts_path))
        {
            unlink(entry->fts_path);
        }
    }
    if (walk)
    {
        fts_close(walk);
    }
    return check;
}

// Acts only when the backup is absent and its set-aside copy is there, the state between the
// swap's two renames. If both exist, nothing moves.
void CabinetStore::RecoverHeld() const
{
    std::error_code error;
    if (!stdfs::exists(Folder(), error) && stdfs::is_directory(OldFolder(), error))
    {
        stdfs::rename(OldFolder(), Folder(), error);
    }
}

// Parses the lines IndexText writes. Lines without '=' and unknown keys are skipped, a repeated
// key takes its last value, and a number that cannot be read or overflows makes the whole index
// invalid. Time is required, while a missing Size, Files or Cabinets stays 0.
std::optional<BackupIndex> CabinetStore::ReadIndex() const
{
    const auto content = platform::fs::ReadFileContent(Folder() / kPackholdIndexName);
    if (!content)
    {
        return std::nullopt;
    }
    BackupIndex index;
    bool hasTime = false;
    std::istringstream lines(*content);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
        {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        try
        {
            if (key == "Time")
            {
                index.dTime = std::stod(value);
                hasTime = true;
            }
            else if (key == "Size")
            {
                index.i64FileBytes = std::stoll(value);
            }
            else if (key == "Files")
            {
                index.i64Files = std::stoll(value);
            }
            else if (key == "Cabinets")
            {
                index.nCabinets = std::stoi(value);
            }
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }
    if (!hasTime || index.nCabinets < 0 || index.i64FileBytes < 0)
    {
        return std::nullopt;
    }
    return index;
}

std::int64_t CabinetStore::CabinetBytes(const BackupIndex& index) const
{
    std::int64_t bytes = 0;
    for (int number = 1; number <= index.nCabinets; ++number)
    {
        std::error_code error;
        const auto size = stdfs::file_size(Folder() / CabinetName(number), error);
        // A cabinet that is missing or cannot be sized adds nothing.
        bytes += error ? 0 : static_cast<std::int64_t>(size);
    }
    return bytes;
}

BRRunStatus CabinetStore::Backup(const stdfs::path& phoneRoot, const std::u16string&,
                                 std::atomic<bool>& cancel, void* cancellable,
                                 const RunReporter& report, BRProgressRecord& finish) const
{
    // A restore a kill interrupted between its renames has a file of it
    // under neither name: its renames are ended before the phone is listed.
    const RunLock run = LockRun();
    const JournalCheck check = run.busy ? JournalCheck{} : SweepHeld(phoneRoot, report);
    // A restore renaming its files right now would be backed up half done.
    if (run.busy || check.outcome == JournalCheck::Outcome::Held)
    {
        Meter(0, 0, report).Finish(finish, enumBRRunStatus_Failed, EBUSY);
        return enumBRRunStatus_Failed;
    }
    std::vector<stdfs::path> unreadable;
    std::vector<PhoneFile> files = ScanPhone(phoneRoot, &unreadable);
    // Each unreadable path is put to fileQuery; a no, or nobody to ask, cancels the run before the
    // new folder is made.
    for (const stdfs::path& path : unreadable)
    {
        if (!report.fileQuery || !report.fileQuery(platform::base::Utf8ToUtf16(path.string())))
        {
            cancel = true;
        }
    }
    std::int64_t totalBytes = 0;
    for (const PhoneFile& file : files)
    {
        totalBytes += file.size;
    }
    Meter meter(totalBytes, static_cast<std::uint32_t>(files.size()), report);
    if (cancel)
    {
        meter.Finish(finish, enumBRRunStatus_Cancelled, 0);
        return enumBRRunStatus_Cancelled;
    }
    // The whole phone: the user's alone, wherever the user keeps backups.
    const stdfs::path folder = NewFolder();
    // Cleared so that an old errno is not reported as the reason; if the call sets none, EACCES is
    // used.
    errno = 0;
    if (!platform::fs::EnsurePrivateFolder(folder))
    {
        meter.Finish(finish, enumBRRunStatus_Failed, errno != 0 ? errno : EACCES);
        return enumBRRunStatus_Failed;
    }

    // One instance serves the callbacks of every cabinet, so the counts run on through the whole
    // backup. It points at files, which must not change while cabinets are written.
    struct Progress
    {
        Meter* meter;
        const std::vector<PhoneFile>* files;
        std::size_t next;
        std::int64_t doneBytes;
        std::atomic<bool>* cancel;
    } progress{&meter, &files, 0, 0, &cancel};
    // Counts calls to know the file: cabinets are filled in the order of files, so call n belongs
    // to files[n]. Bytes are added after the report: with files of 100 and 300 bytes, the calls
    // report 0 bytes and 0 files, then 100 bytes and 1 file.
    auto onFile = [](GCabFile*, gpointer data) -> gboolean
    {
        auto* p = static_cast<Progress*>(data);
        if (p->next < p->files->size())
        {
            const PhoneFile& file = (*p->files)[p->next];
            p->meter->File(file.path.native(), p->doneBytes, static_cast<std::uint32_t>(p->next));
            p->doneBytes += file.size;
        }
        ++p->next;
        return !p->cancel->load();
    };

    BRRunStatus status = enumBRRunStatus_Done;
    int failure = 0;
    BackupIndex index;
    index.i64FileBytes = totalBytes;
    index.i64Files = static_cast<std::int64_t>(files.size());
    std::size_t begin = 0;
    // An empty drive still gets one (empty) cabinet, so that the backup exists.
    do
    {
        std::size_t end = begin;
        std::int64_t bytes = 0;
        // The first file goes in whatever its size, or one above the limit would leave end at
        // begin and the outer loop would never advance. Of files with 600, 400 and 100 MiB, the
        // first two make 1000 MiB and share a cabinet; the third would make 1100, over 1024, and
        // starts the next.
        while (end < files.size() && (end == begin || (bytes + files[end].size <= kCabinetBytes &&
                                                       end - begin < kCabinetFiles)))
        {
            bytes += files[end].size;
            ++end;
        }
        GRef<GCabCabinet> cabinet(gcab_cabinet_new());
        GRef<GCabFolder> cabFolder(gcab_folder_new(GCAB_COMPRESSION_NONE));
        ErrorHolder error;
        for (std::size_t i = begin; i < end && status == enumBRRunStatus_Done; ++i)
        {
            GRef<GFile> source(g_file_new_for_path(files[i].path.c_str()));
            GRef<GCabFile> entry(gcab_file_new_with_file(files[i].name.c_str(), source.get()));
            if (!gcab_folder_add_file(cabFolder.get(), entry.get(), FALSE, nullptr, &error.error))
            {
                status = enumBRRunStatus_Failed;
                failure = EIO;
            }
        }
        const stdfs::path cabinetPath = folder / CabinetName(index.nCabinets + 1);
        if (status == enumBRRunStatus_Done &&
            gcab_cabinet_add_folder(cabinet.get(), cabFolder.get(), &error.error))
        {
            GRef<GFile> target(g_file_new_for_path(cabinetPath.c_str()));
            GRef<GFileOutputStream> stream(
                g_file_replace(target.get(), nullptr, FALSE, G_FILE_CREATE_PRIVATE,
                               static_cast<GCancellable*>(cancellable), &error.error));
            bool written =
                stream && gcab_cabinet_write(cabinet.get(), G_OUTPUT_STREAM(stream.get()), onFile,
                                             nullptr, &progress,
                                             static_cast<GCancellable*>(cancellable), &error.error);
            // Closed by hand, since a late write error shows only here. No cancellable is passed,
            // so a cancelled run still closes its stream, and an error from the write is kept in
            // preference to one from closing.
            if (stream)
            {
                ErrorHolder closing;
                written =
                    g_output_stream_close(G_OUTPUT_STREAM(stream.get()), nullptr, &closing.error) &&
                    written;
                if (!error.error && closing.error)
                {
                    std::swap(error.error, closing.error);
                }
            }
            if (!written || !SyncPath(cabinetPath))
            {
                // A cancel makes the write fail too, so the flag and the error are both looked at
                // first; a cancelled run carries no errno value.
                status = cancel || error.Cancelled() ? enumBRRunStatus_Cancelled
                                                     : enumBRRunStatus_Failed;
                failure =
                    status == enumBRRunStatus_Failed ? (error.Errno() ? error.Errno() : EIO) : 0;
            }
        }
        else if (status == enumBRRunStatus_Done)
        {
            status = enumBRRunStatus_Failed;
            failure = EIO;
        }
        ++index.nCabinets;
        begin = end;
        // A cancel that came too late to stop this cabinet's write still ends the run before the
        // next one.
        if (cancel && status == enumBRRunStatus_Done)
        {
            status = enumBRRunStatus_Cancelled;
        }
    } while (begin < files.size() && status == enumBRRunStatus_Done);

    if (status == enumBRRunStatus_Done)
    {
        // The index goes in after every cabinet is synced, because ReadIndex takes its presence
        // for a backup. Syncing the folder then covers the new names before the swap.
        index.dTime = NowAsDate();
        if (!platform::fs::WriteFileAtomically(folder / kPackholdIndexName, IndexText(index),
                                               platform::fs::Privacy::Private) ||
            !SyncPath(folder))
        {
            status = enumBRRunStatus_Failed;
            failure = errno ? errno : EIO;
        }
    }
    // The cancel may come after the last cabinet: the previous backup still stays.
    if (status == enumBRRunStatus_Done && cancel)
    {
        status = enumBRRunStatus_Cancelled;
    }
    if (status == enumBRRunStatus_Done)
    {
        std::error_code error;
        // A rename cannot replace a filled folder, so the old name is cleared, the previous backup
        // moves there and the new one takes its place. If the second rename fails, the first is
        // undone; a kill between them leaves the state RecoverHeld repairs.
        RemoveQuietly(OldFolder());
        const bool hadPrevious = stdfs::exists(Folder(), error);
        if (hadPrevious)
        {
            stdfs::rename(Folder(), OldFolder(), error);
        }
        if (!error)
        {
            stdfs::rename(folder, Folder(), error);
            if (error && hadPrevious)
            {
                std::error_code ignored;
                stdfs::rename(OldFolder(), Folder(), ignored);
            }
        }
        if (error)
        {
            status = enumBRRunStatus_Failed;
            failure = error.value();
        }
        else
        {
            // The root is synced before the previous backup is deleted, so that the renames can
            // reach the disk first.
            SyncPath(m_root);
            RemoveQuietly(OldFolder());
        }
    }
    if (status != enumBRRunStatus_Done)
    {
        RemoveQuietly(folder);
    }
    meter.Finish(finish, status, failure);
    return status;
}

std::optional<stdfs::path> PhoneRootOf(const std::u16string& target)
{
    if (target.empty())
    {
        return std::nullopt;
    }
    const std::optional<std::string> native =
        platform::device::ToNativePath(platform::base::Utf16ToUtf8(target));
    if (!native || native->empty() || !PhoneAnswers(target))
    {
        return std::nullopt;
    }
    std::error_code error;
    stdfs::path root(*native);
    if (!root.is_absolute() || !stdfs::is_directory(root, error))
    {
        return std::nullopt;
    }
    return root;
}

// The second character tells two forms apart: "E:\" asks for the volume of E, while "/media/phone"
// is looked up as a folder. A colon after anything but an ASCII letter, as in "1:", is no drive.
bool PhoneAnswers(const std::u16string& target)
{
    if (target.size() >= 2 && target[1] == u':')
    {
        const char16_t letter = target[0];
        if ((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'))
        {
            return platform::device::GetVolumeInformation(static_cast<char>(letter)).has_value();
        }
        return false;
    }
    std::error_code error;
    return stdfs::is_directory(platform::base::Utf16ToUtf8(target), error);
}

std::vector<PhoneFile> ScanPhone(const stdfs::path& phoneRoot, std::vector<stdfs::path>* unreadable)
{
    std::vector<PhoneFile> files;
    std::error_code error;
    stdfs::recursive_directory_iterator it(phoneRoot, error);
    for (; !error && it != stdfs::recursive_directory_iterator(); it.increment(error))
    {
        const stdfs::directory_entry& entry = *it;
        std::error_code kind;
        // Tested first, because is_directory and is_regular_file follow links and would take a
        // link for its target.
        if (entry.is_symlink(kind))
        {
            if (entry.is_directory(kind))
            {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (entry.is_directory(kind))
        {
            // Entering a folder that may not be read would set error and end the whole walk, so it
            // is noted and skipped instead.
            if (access(entry.path().c_str(), R_OK | X_OK) != 0)
            {
                it.disable_recursion_pending();
                if (unreadable)
                {
                    unreadable->push_back(entry.path());
                }
            }
            continue;
        }
        if (!entry.is_regular_file(kind))
        {
            continue;
        }
        const std::string leaf = entry.path().filename().string();
        const stdfs::path relativePath = entry.path().lexically_relative(phoneRoot);
        if (IsTemporaryName(leaf) || IsJournalName(relativePath))
        {
            continue; // a restore's file, never a phone file
        }
        const std::string relative = relativePath.string();
        // Opened only to learn now whether it can be read, so the caller can ask before any
        // cabinet is written.
        const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            if (unreadable)
            {
                unreadable->push_back(entry.path());
            }
            continue;
        }
        close(fd);
        std::string name = relative;
        // "DCIM/Camera/a.jpg" is kept as "DCIM\Camera\a.jpg".
        std::replace(name.begin(), name.end(), '/', '\\');
        files.push_back(
            {entry.path(), std::move(name), static_cast<std::int64_t>(entry.file_size(kind))});
    }
    // Directory order is arbitrary; sorting by name splits the same files into the same cabinets.
    std::sort(files.begin(), files.end(),
              [](const PhoneFile& a, const PhoneFile& b) { return a.name < b.name; });
    return files;
}

std::int64_t FreeBytes(const stdfs::path& path)
{
    stdfs::path probe = path;
    std::error_code error;
    // The backup folder may not exist yet, so the search climbs: for /b/phone with only /b there,
    // /b is asked. The file system's root is its own parent, which ends the climb.
    while (!probe.empty() && !stdfs::exists(probe, error) && probe != probe.parent_path())
    {
        probe = probe.parent_path();
    }
    struct statvfs info
    {
    };
    if (probe.empty() || statvfs(probe.c_str(), &info) != 0)
    {
        return 0;
    }
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::int64_t CabinetBytesFor(const std::vector<PhoneFile>& files)
{
    // The header and folder record per cabinet, a file record with its name
    // per file and a block header per 32 KB of data.
    std::int64_t bytes = 4096;
    for (const PhoneFile& file : files)
    {
        // One file of 100000 bytes with a 10-letter name adds 100000 + 16 + 10 + 1 + 8 * 4 =
        // 100059; with 4096 to start and 4096 for its cabinet the result is 108251.
        bytes += file.size + 16 + static_cast<std::int64_t>(file.name.size()) + 1 +
                 8 * (file.size / 32768 + 1);
    }
    return bytes + static_cast<std::int64_t>(files.size() / kCabinetFiles + 1) * 4096;
}
} // namespace packhold
