#include "outside/Packhold/RestoreJournal.h"

#include "outside/Packhold/RestorePaths.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/writer_temporary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace packhold
{
namespace
{
constexpr char kJournalName[] = ".packhold-journal";
constexpr char kJournalTemporary[] = ".packhold-journal.tmp-";
constexpr char kHeader[] = "Packhold restore journal 1";
// Far beyond the record of the largest phone; a larger one is no record of ours.
constexpr std::size_t kLongestRecord = std::size_t{256} << 20;

stdfs::path JournalOf(const stdfs::path& root)
{
    return root / kJournalName;
}

// Names in the record: '%', control characters and DEL as %XX, so that one
// line holds one name whatever the cabinet gave.
std::string Escaped(std::string_view name)
{
    std::string out;
    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%')
        {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        }
        else
        {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
        {
            return std::nullopt;
        }
        unsigned value = 0;
        if (std::sscanf(std::string(text.substr(i + 1, 2)).c_str(), "%2x", &value) != 1)
        {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::string RecordText(const RestoreRecord& record)
{
    std::ostringstream text;
    text << kHeader << "\nState " << (record.undoing ? "Undoing" : "Renaming") << "\nFiles "
         << record.backupFiles << "\n";
    for (const StagedFile& file : record.staged)
    {
        text << "S " << file.size << ' ' << (file.replaces ? 1 : 0) << ' '
             << Escaped(CabinetSpelling(file.relative)) << "\n";
    }
    for (const std::string& name : record.left)
    {
        text << "L " << Escaped(name) << "\n";
    }
    text << "End\n";
    return text.str();
}

std::optional<RestoreRecord> ParseRecord(const std::string& content)
{
    std::istringstream lines(content);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader)
    {
        return std::nullopt;
    }
    RestoreRecord record;
    bool hasState = false;
    bool hasFiles = false;
    bool ended = false;
    while (std::getline(lines, line))
    {
        if (ended)
        {
            return std::nullopt;
        }
        if (line == "End")
        {
            ended = true;
        }
        else if (line == "State Renaming" || line == "State Undoing")
        {
            record.undoing = line == "State Undoing";
            hasState = true;
        }
        else if (line.starts_with("Files "))
        {
            std::istringstream value(line.substr(6));
            hasFiles = static_cast<bool>(value >> record.backupFiles) && record.backupFiles >= 0;
        }
        else if (line.starts_with("S "))
        {
            std::istringstream fields(line.substr(2));
            StagedFile file;
            int replaces = -1;
            std::string name;
            if (!(fields >> file.size >> replaces) || file.size < 0 ||
                (replaces != 0 && replaces != 1) || fields.get() != ' ' ||
                !std::getline(fields, name))
            {
                return std::nullopt;
            }
            const std::optional<std::string> plain = Unescaped(name);
            const std::optional<stdfs::path> relative = plain ? SafeRelative(*plain) : std::nullopt;
            if (!relative)
            {
                return std::nullopt;
            }
            file.relative = *relative;
            file.replaces = replaces == 1;
            record.staged.push_back(std::move(file));
        }
        else if (line.starts_with("L "))
        {
            std::optional<std::string> name = Unescaped(std::string_view(line).substr(2));
            if (!name)
            {
                return std::nullopt;
            }
            record.left.push_back(std::move(*name));
        }
        else
        {
            return std::nullopt;
        }
    }
    if (!ended || !hasState || !hasFiles)
    {
        return std::nullopt;
    }
    return record;
}

std::optional<std::string> ReadAll(int fd)
{
    std::string content;
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0 ||
            content.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > kLongestRecord)
        {
            return std::nullopt;
        }
        if (n == 0)
        {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

// The record's bytes in a temporary without a name (named from the start
// where the file system cannot make one without); nullptr with the errno
// value. Nothing is synced.
std::unique_ptr<platform::fs::CWriterTemporary>
WriteUnnamed(const stdfs::path& root, const RestoreRecord& record, int& error)
{
    platform::fs::SweepStaleTemporaries(root, kJournalTemporary);
    auto temporary = std::make_unique<platform::fs::CWriterTemporary>();
    error = temporary->Open(root, kJournalTemporary, 0600);
    if (error == 0 && !platform::fs::WriteWhole(temporary->Descriptor(), RecordText(record)))
    {
        error = errno ? errno : EIO;
    }
    return error == 0 ? std::move(temporary) : nullptr;
}

// The record, its bytes synced, takes its name in one rename (over nothing,
// or over the record it replaces) and the drive is synced, so the name
// stands before any rename that depends on it. The temporary holds the
// record's lock (taken before the record had a name) until it goes. 0 or
// the errno value; `named` tells whether the record got its name (when the
// sync then failed, it may stand or not after a crash).
int Name(const stdfs::path& root, platform::fs::CWriterTemporary& temporary, bool& named)
{
    named = false;
    int error = temporary.GiveName();
    error = error ? error : temporary.Close();
    if (error == 0 && rename(temporary.Name()->c_str(), JournalOf(root).c_str()) != 0)
    {
        error = errno;
    }
    if (error != 0)
    {
        return error; // its temporary name goes with it
    }
    temporary.Published();
    named = true;
    return SyncPath(root, true) ? 0 : (errno ? errno : EIO);
}

bool Exists(const stdfs::path& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

// Removes a name that may be gone already.
bool RemoveName(const stdfs::path& path)
{
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool SameFile(int fd, const stdfs::path& path)
{
    struct stat opened
    {
    };
    struct stat named
    {
    };
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int RenameAt(const CPlaceFolder::At& from, const CPlaceFolder::At& to, unsigned flags = 0)
{
    return renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), flags) == 0
               ? 0
               : errno;
}

// A staged file into a place where the phone had no file, in one call
// that fails (EEXIST) where a file came since it was staged; looked up
// first where the file system has no such rename.
int RenameToFree(const CPlaceFolder::At& temporary, const CPlaceFolder::At& final)
{
    const int error = RenameAt(temporary, final, RENAME_NOREPLACE);
    if (error != EINVAL && error != ENOSYS)
    {
        return error;
    }
    if (struct stat info{};
        fstatat(final.folder, final.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        return EEXIST;
    }
    return RenameAt(temporary, final);
}

void NameFiles(const stdfs::path& root, const RestoreRecord& record, JournalCheck& check)
{
    for (const StagedFile& file : record.staged)
    {
        check.names.insert(TemporaryOf(root, file.relative));
        check.names.insert(KeptAsideOf(root, file.relative));
    }
}

InterruptedRestore Ended(const RestoreRecord& record, bool finished, int error)
{
    InterruptedRestore ended{finished, error, record.backupFiles, {}};
    for (const StagedFile& file : record.staged)
    {
        ended.results.emplace_back(CabinetSpelling(file.relative), finished);
    }
    for (const std::string& name : record.left)
    {
        ended.results.emplace_back(name, false);
    }
    return ended;
}
} // namespace

bool IsJournalName(const stdfs::path& relative)
{
    const std::string name = relative.string();
    return name == kJournalName ||
           (name.starts_with(kJournalTemporary) && relative.filename() == relative);
}

CRestoreJournal::CRestoreJournal(stdfs::path root, RestoreRecord record)
    : m_root(std::move(root)), m_record(std::move(record)), m_folder(m_root)
{
}

CRestoreJournal::~CRestoreJournal()
{
    if (m_opened >= 0)
    {
        close(m_opened);
    }
}

std::unique_ptr<CRestoreJournal> CRestoreJournal::Begin(const stdfs::path& root,
                                                        RestoreRecord record, int& error)
{
    std::unique_ptr<CRestoreJournal> journal(new CRestoreJournal(root, std::move(record)));
    journal->m_written = WriteUnnamed(root, journal->m_record, error);
    return journal;
}

int CRestoreJournal::Publish()
{
    if (!m_written)
    {
        return EBADF; // never written
    }
    bool named = false;
    const int error = Name(m_root, *m_written, named);
    if (named && error != 0)
    {
        RemoveName(JournalOf(m_root)); // nothing is renamed yet: no record is right
    }
    return error;
}

int CRestoreJournal::RenameIn(const StagedFile& file)
{
    return Rename(file, false);
}

int CRestoreJournal::Rename(const StagedFile& file, bool resuming)
{
    const std::string& relative = file.relative.native();
    const CPlaceFolder::At final = m_folder.Of(relative);
    // The phone file the record names goes aside, and no other is put
    // aside or replaced: the record says which files to put back. Only an
    // end after a kill between the two renames finds it aside already.
    if (file.replaces)
    {
        const std::string place = PlaceOf(m_root, relative);
        const std::string aside = std::string(place).append(kKeptAsideSuffix);
        if (!(resuming && Exists(aside)) && rename(place.c_str(), aside.c_str()) != 0)
        {
            return errno; // gone since it was staged
        }
    }
    const CPlaceFolder::At temporary = m_folder.Of(relative, kTemporarySuffix);
    return file.replaces ? RenameAt(temporary, final) : RenameToFree(temporary, final);
}

void CRestoreJournal::Commit()
{
    for (const StagedFile& file : m_record.staged)
    {
        if (file.replaces)
        {
            const CPlaceFolder::At aside = m_folder.Of(file.relative.native(), kKeptAsideSuffix);
            unlinkat(aside.folder, aside.name.c_str(), 0);
        }
    }
}

void CRestoreJournal::Forget()
{
    RemoveName(JournalOf(m_root));
}

int CRestoreJournal::Undo()
{
    if (!m_record.undoing)
    {
        m_record.undoing = true;
        int error = 0;
        std::unique_ptr<platform::fs::CWriterTemporary> decided =
            WriteUnnamed(m_root, m_record, error);
        if (decided && fsync(decided->Descriptor()) != 0)
        {
            error = errno;
        }
        bool named = false;
        error = error ? error : Name(m_root, *decided, named);
        if (named)
        {
            m_written = std::move(decided);
        }
        if (error != 0)
        {
            // Not written, or not surely: the next start decides again.
            return error;
        }
    }
    int failure = 0;
    for (const StagedFile& file : m_record.staged)
    {
        const stdfs::path final = m_root / file.relative;
        const stdfs::path aside = KeptAsideOf(m_root, file.relative);
        const stdfs::path temporary = TemporaryOf(m_root, file.relative);
        bool back = true;
        if (Exists(aside))
        {
            back = rename(aside.c_str(), final.c_str()) == 0;
        }
        else if (!Exists(temporary) && !file.replaces)
        {
            back = RemoveName(final); // in, where the phone had no file
        }
        if (!back || !RemoveName(temporary))
        {
            failure = failure ? failure : errno;
        }
    }
    return failure;
}

JournalCheck CRestoreJournal::End()
{
    JournalCheck check;
    int reason = EIO; // a staged file is not whole
    if (!m_record.undoing)
    {
        CRestorePlaces places(m_root);
        const bool whole =
            std::all_of(m_record.staged.begin(), m_record.staged.end(),
                        [this, &places](const StagedFile& file)
                        {
                            const stdfs::path temporary = TemporaryOf(m_root, file.relative);
                            return !Exists(temporary) ||
                                   (places.Check(file.relative) != CRestorePlaces::Place::Refused &&
                                    IsWholeFile(temporary, file.size));
                        });
        int error = 0;
        for (auto file = m_record.staged.begin();
             whole && error == 0 && file != m_record.staged.end(); ++file)
        {
            error = Exists(TemporaryOf(m_root, file->relative)) ? Rename(*file, true) : 0;
        }
        if (whole && error == 0)
        {
            SyncPath(m_root, true);
            Commit();
            check.outcome = JournalCheck::Outcome::Interrupted;
            check.interrupted = Ended(m_record, true, 0);
            return check;
        }
        // A rename that fails here is undone as in the restore's own run.
        reason = whole ? error : EIO;
    }
    if (const int error = Undo(); error != 0)
    {
        check.outcome = JournalCheck::Outcome::Stuck;
        check.error = error;
        NameFiles(m_root, m_record, check);
        return check;
    }
    SyncPath(m_root, true);
    check.outcome = JournalCheck::Outcome::Interrupted;
    check.interrupted = Ended(m_record, false, reason);
    return check;
}

JournalCheck CheckRestoreJournal(const stdfs::path& root)
{
    JournalCheck check;
    const stdfs::path path = JournalOf(root);
    platform::fs::SweepStaleTemporaries(root, kJournalTemporary); // of a writer killed on the way
    // A record replaced between the open and the lock is opened again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            if (errno == ENOENT)
            {
                return check;
            }
            check.outcome = JournalCheck::Outcome::Stuck;
            check.error = errno;
            check.namesKnown = false;
            return check;
        }
        const std::optional<std::string> content = ReadAll(fd);
        const std::optional<RestoreRecord> record = content ? ParseRecord(*content) : std::nullopt;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            close(fd);
            check.outcome = JournalCheck::Outcome::Held;
            check.error = EBUSY;
            check.namesKnown = record.has_value();
            if (record)
            {
                NameFiles(root, *record, check);
            }
            return check;
        }
        if (!SameFile(fd, path))
        {
            close(fd);
            continue;
        }
        if (!record)
        {
            // Never one of ours, or damaged: what it named is swept as leftovers.
            RemoveName(path);
            close(fd);
            return check;
        }
        std::unique_ptr<CRestoreJournal> journal(new CRestoreJournal(root, *record));
        journal->m_opened = fd;
        check = journal->End();
        if (check.outcome == JournalCheck::Outcome::Interrupted)
        {
            check.ended = std::move(journal);
        }
        return check;
    }
    check.outcome = JournalCheck::Outcome::Held;
    check.error = EBUSY;
    check.namesKnown = false;
    return check;
}
} // namespace packhold
