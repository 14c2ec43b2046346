// The PC-transfer plug-in: one file copy per job, on the thread manager's
// worker thread, into a file that takes the target's name when complete.

#include "outside/Shuttlebay/Shuttlebay.h"

#include "platform/base/format.h"
#include "platform/base/handle_table.h"
#include "platform/base/last_error.h"
#include "platform/base/time.h"
#include "platform/fs/drive_type.h"
#include "platform/fs/paths.h"
#include "platform/fs/writer_temporary.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/thread_checker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace stdfs = std::filesystem;

// Copies one file per job for a caller that holds a session handle, and tells it of progress and
// outcome through the session's callback. RunThread looks up the session, builds a CCopy from the
// job record and calls Run, which checks the job, copies the data into a temporary file and
// renames that over the target. The copy loop polls the session's cancel flag, which CancelSession
// may set from another thread. After a successful copy of at least one byte the speed is kept per
// mode for GetSpeed.
constexpr std::size_t kBlock = 4u << 20;

using platform::logging::GuardExport;

// The thread manager runs a session's jobs one after the other on the
// session's worker; a cancel comes from any thread.
struct ShuttlebaySession
{
    ShuttlebayCallback callback = nullptr;
    std::uintptr_t userData = 0;
    // Set by a cancel, cleared when a job ends: a cancel that comes before
    // a job starts is meant for it.
    std::atomic<bool> cancelled{false};
    // Checked on entry to RunThread only; CancelSession leaves it alone because a cancel may come
    // from any thread.
    platform::sync::ThreadChecker worker;
};

// The table hands out shared pointers, so a session taken out by DestroySession lives on until the
// RunThread call using it returns.
platform::base::HandleTable<void*, ShuttlebaySession>& Sessions()
{
    static platform::base::HandleTable<void*, ShuttlebaySession> table(0x5B000);
    return table;
}

// The last measured speed of each mode.
std::atomic<ULONG> g_speed[2];

// The speed mode of a source's device; the mount table is read once per
// device, not once per file.
int SpeedMode(const std::filesystem::path& source, dev_t device)
{
    static std::mutex lock;
    static std::map<dev_t, int> modes;
    // The map is shared by the workers of all sessions, so both the lookup and the insertion
    // happen under the lock.
    std::lock_guard guard(lock);
    auto found = modes.find(device);
    if (found == modes.end())
    {
        found =
            modes
                .emplace(device,
                         platform::fs::GetDriveType(source) == platform::fs::DRIVE_FIXED ? 0 : 1)
                .first;
    }
    // 0 for a source on a fixed disk, 1 for any other; the value is used directly as the index
    // into g_speed.
    return found->second;
}

// Closes the source on every way out of CopyData. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a file opened in between.
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        // A failed open leaves a negative number here, and there is nothing to close then.
        if (m_fd >= 0)
        {
            close(m_fd);
        }
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads at most 260 units, so a field without a terminator does not run on into the next field of
// the record.
std::u16string Bounded(const WCHAR* text)
{
    return std::u16string(text, std::find(text, text + 260, u'\0'));
}

// A field that the text fills without its terminator holds a cut path.
bool Whole(const WCHAR* field)
{
    // 259 characters and a terminator pass; 260 characters without one do not.
    return std::find(field, field + 260, u'\0') != field + 260;
}

class CCopy
{
public:
    CCopy(ShuttlebaySession* session, const PCTransferJob& job) : m_pSession(session)
    {
        m_source = platform::fs::PathFromWide(Bounded(job.wszSource));
        const std::u16string name = Bounded(job.wszTargetName);
        // An empty target name falls back to the source's file name: /a/x.mp3 into folder /b
        // becomes /b/x.mp3.
        m_target = platform::fs::PathFromWide(Bounded(job.wszTargetFolder)) /
                   (name.empty() ? m_source.filename() : platform::fs::PathFromWide(name));
        // Only noted here, since a constructor has no event to return; Run turns it into a failure
        // before any file is opened.
        m_bWhole = Whole(job.wszSource) && Whole(job.wszTargetFolder) && Whole(job.wszTargetName);
        std::memset(&m_report, 0, sizeof(m_report));
        // A path too long for the record is left out of it, not cut.
        static_cast<void>(platform::base::CopyWhole(
            m_report.wszSource, std::size(m_report.wszSource), Bounded(job.wszSource)));
        static_cast<void>(platform::base::CopyWhole(m_report.wszTarget,
                                                    std::size(m_report.wszTarget),
                                                    platform::fs::WideFromPath(m_target)));
    }

    // The event that ends the job.
    std::int32_t Run(std::int32_t operation)
    {
        // Sent before the checks, so a refused job also gives one progress event at 0 before its
        // final one.
        Report(PCTRANSFER_PROGRESS, 0);
        // DRM is the one operation told apart; every other value is run as a plain copy.
        if (operation == enumPCTransferOperation_DRM)
        {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (!m_bWhole)
        {
            return Fail(ERROR_FILENAME_EXCED_RANGE);
        }
        // A folder that is no absolute path (none, say) names no place.
        if (!m_target.parent_path().is_absolute())
        {
            return Fail(ERROR_BAD_PATHNAME);
        }
        const auto started = std::chrono::steady_clock::now();
        std::uint64_t copied = 0;
        const DWORD error = CopyData(copied);
        // Tested before the error, because a cancelled CopyData returns ERROR_CANCELLED and would
        // otherwise be reported as a failure. The flag is still set here, as RunThread clears it
        // only after Run returns.
        if (m_pSession->cancelled.load())
        {
            return PCTRANSFER_CANCELLED;
        }
        if (error != ERROR_SUCCESS)
        {
            return Fail(error);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // An empty file or a clock that has not moved gives no usable rate, so the earlier speed
        // stays.
        if (seconds > 0 && copied > 0)
        {
            // 200,000,000 bytes in 4 seconds are kept as 50,000,000. The cap comes before the cast
            // because converting a double too large for the integer type is undefined.
            g_speed[SpeedMode(m_source, m_device)] = static_cast<ULONG>(
                std::min<double>(copied / seconds, static_cast<double>(0xFFFFFFFFu)));
        }
        m_report.lPercent = 100;
        return PCTRANSFER_DONE;
    }

    // Calls back synchronously on the worker, so the copy waits until the callback returns. The
    // record is this object's own and is overwritten by the next report.
    std::int64_t Report(std::int32_t code, std::int32_t percent)
    {
        m_report.lPercent = percent;
        return m_pSession->callback(m_pSession->userData, code, percent,
                                    reinterpret_cast<std::int64_t>(&m_report));
    }

private:
    // Only records the error and gives the code; the event itself is sent by RunThread once the
    // cancel flag is cleared.
    std::int32_t Fail(DWORD error)
    {
        m_report.lError = static_cast<std::int32_t>(error);
        return PCTRANSFER_FAILED;
    }

    // ERROR_SUCCESS once the whole source is in place under the target's
    // name, else the Windows error of the failure.
    [[nodiscard]] DWORD CopyData(std::uint64_t& copied)
    {
        using platform::base::Win32ErrorFromErrno;
        // Close-on-exec keeps the descriptor from leaking into a program the host process starts
        // during the copy.
        CFileDescriptor source(open(m_source.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status;
        if (source.Get() < 0 || fstat(source.Get(), &status) != 0)
        {
            return Win32ErrorFromErrno(errno);
        }
        // Opening a directory read-only succeeds on Linux, so it has to be turned away here.
        if (S_ISDIR(status.st_mode))
        {
            return ERROR_DIRECTORY;
        }
        m_device = status.st_dev;
        std::error_code ec;
        // The error code is not looked at: if the folder could not be made, opening the temporary
        // file in it fails below and gives the error.
        stdfs::create_directories(m_target.parent_path(), ec);
        platform::fs::CWriterTemporary file;
        // For a target song.mp3 the prefix is .song.mp3.part-, so the sweep looks only for
        // leftovers of this same target.
        const std::string prefix = "." + m_target.filename().string() + ".part-";
        platform::fs::SweepStaleTemporaries(m_target.parent_path(), prefix);
        // The temporary lies in the target's own folder so that the rename stays within one file
        // system. The mask passes on the source's permission bits without its file type.
        if (const int err = file.Open(m_target.parent_path(), prefix, status.st_mode & 07777);
            err != 0)
        {
            return Win32ErrorFromErrno(err);
        }
        const std::uint64_t total = static_cast<std::uint64_t>(status.st_size);
        std::int32_t percent = 0;
        // An empty source skips the loop, which also keeps the division by total away from zero,
        // and is published as an empty file.
        while (copied < total)
        {
            if (m_pSession->cancelled.load())
            {
                return ERROR_CANCELLED;
            }
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, total - copied));
            // With null offsets the call moves both descriptors' own positions, so the next round,
            // or the read and write fallback, goes on exactly where it stopped. It may copy less
            // than asked; the loop counts what was done.
            ssize_t done =
                copy_file_range(source.Get(), nullptr, file.Descriptor(), nullptr, want, 0);
            // These errors mean the kernel cannot copy between these two files, not that the data
            // is bad, so the block is copied by hand. Any other error ends the job.
            if (done < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS))
            {
                done = CopyBlock(source.Get(), file.Descriptor(), want);
            }
            if (done < 0)
            {
                return Win32ErrorFromErrno(errno);
            }
            if (done == 0)
            {
                // The source lost its end while it was read: what came is
                // no copy of it.
                return ERROR_HANDLE_EOF;
            }
            copied += static_cast<std::uint64_t>(done);
            const auto now = static_cast<std::int32_t>(copied * 100 / total);
            // Reports each whole percent once and leaves 100 to the done event. A 10 MiB source
            // copied in full blocks of 4 MiB reports 40 and 80; the last 2 MiB reach 100 and send
            // nothing.
            if (now != percent && now < 100)
            {
                percent = now;
                Report(PCTRANSFER_PROGRESS, percent);
            }
        }
        // Catches a cancel that came during the last block, and is the only check in here for an
        // empty source. Past this point the target is replaced.
        if (m_pSession->cancelled.load())
        {
            return ERROR_CANCELLED;
        }
        if (const int err = file.GiveName(); err != 0)
        {
            return Win32ErrorFromErrno(err);
        }
        // Checked before the rename, because a write error can first show at close, and the old
        // target must then stay.
        if (const int err = file.Close(); err != 0)
        {
            return Win32ErrorFromErrno(err);
        }
        if (rename(file.Name()->c_str(), m_target.c_str()) != 0)
        {
            return Win32ErrorFromErrno(errno);
        }
        // Reached only after the rename succeeded; every earlier return leaves the temporary
        // unpublished.
        file.Published();
        return ERROR_SUCCESS;
    }

    static ssize_t CopyBlock(int from, int to, std::size_t size)
    {
        // One buffer per thread, kept between blocks and jobs. The size asked for must not exceed
        // kBlock, which the caller's minimum ensures.
        static thread_local std::string buffer(kBlock, '\0');
        const ssize_t got = read(from, buffer.data(), size);
        if (got <= 0)
        {
            return got;
        }
        // A write may take fewer bytes than offered, so the rest is offered again; otherwise the
        // positions of the two files would drift apart and the copy would have a gap.
        for (ssize_t written = 0; written < got;)
        {
            const ssize_t put =
                write(to, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0)
            {
                return -1;
            }
            written += put;
        }
        return got;
    }

    ShuttlebaySession* m_pSession;
    stdfs::path m_source;
    stdfs::path m_target;
    dev_t m_device = 0;
    bool m_bWhole = true;
    ShuttlebayReport m_report;
};
} // namespace

CORVANA_EXPORT void* CreateSession(const void*, ShuttlebayCallback callback,
                                   std::uintptr_t userData)
{
    return GuardExport("CreateSession", static_cast<void*>(nullptr),
                       [&]() -> void*
                       {
                           if (callback == nullptr)
                           {
                               return nullptr;
                           }
                           auto session = std::make_shared<ShuttlebaySession>();
                           session->callback = callback;
                           session->userData = userData;
                           return Sessions().Add(std::move(session));
                       });
}

CORVANA_EXPORT std::int32_t RunThread(void* handle, const PCTransferJob* job)
{
    return GuardExport("RunThread", FALSE,
                       [&]() -> std::int32_t
                       {
                           // The shared pointer is held for the whole job, so the session and its
                           // callback outlast a DestroySession made meanwhile.
                           const std::shared_ptr<ShuttlebaySession> session =
                               Sessions().Find(handle);
                           if (session == nullptr || job == nullptr)
                           {
                               return FALSE;
                           }
                           CORVANA_CHECK_THREAD(session->worker);
                           CCopy copy(session.get(), *job);
                           const std::int32_t code = copy.Run(job->lOperation);
                           // Cleared before the final event, so a cancel made from within that
                           // callback is kept for the next job instead of being wiped out.
                           session->cancelled = false;
                           copy.Report(code, code == PCTRANSFER_DONE ? 100 : 0);
                           return code == PCTRANSFER_DONE ? TRUE : FALSE;
                       });
}

CORVANA_EXPORT std::int32_t CancelSession(void* handle)
{
    return GuardExport("CancelSession", FALSE,
                       [&]() -> std::int32_t
                       {
                           const std::shared_ptr<ShuttlebaySession> session =
                               Sessions().Find(handle);
                           if (session == nullptr)
                           {
                               return FALSE;
                           }
                           session->cancelled = true;
                           return TRUE;
                       });
}

CORVANA_EXPORT void DestroySession(void* handle)
{
    GuardExport("DestroySession", [&] { Sessions().Take(handle); });
}

CORVANA_EXPORT ULONG GetSpeed(std::int32_t mode, const void*)
{
    // The mode is checked before it is used as an index, as g_speed has two entries; any other
    // mode gives 0, the same as a mode with no copy measured yet.
    return GuardExport("GetSpeed", ULONG{0},
                       [&] { return mode == 0 || mode == 1 ? g_speed[mode].load() : ULONG{0}; });
}
