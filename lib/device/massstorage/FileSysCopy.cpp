// CFileSys::CopyFile: the checks, the overwrite question, the copy, the
// speed sample and the report through the callback, one step each.

#include "lib/device/massstorage/CopyErrors.h"
#include "lib/device/massstorage/DevicePath.h"
#include "lib/device/massstorage/FileCopy.h"
#include "lib/device/massstorage/FileInfo.h"
#include "lib/device/massstorage/FileSys.h"
#include "lib/device/massstorage/PublishedStatus.h"
#include "lib/device/massstorage/TransferSpeed.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/text.h"
#include "platform/device/identity.h"
#include "platform/fs/folder_tree.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Bulkvault
{
namespace
{
constexpr std::uint64_t kMinSampleMilliseconds = 200;

// Creates the missing folders of a chain; true when the folder is there
// afterwards. A drive's folders are made below its root, opened first and
// never made itself: the root of a volume that has gone (a phone pulled
// out, whose drive letter still names its old folder for a moment) gets
// nothing, where a path would make a tree in the PC's folder instead.
bool CreateFolderChain(const std::u16string& folder)
{
    const auto native = NativePath(folder);
    const std::string drive = platform::base::Utf16ToUtf8(folder.substr(0, 3));
    if (!native || !platform::device::ParseDriveLetter(drive))
    {
        return native && platform::fs::EnsureFolderTree(*native);
    }
    const auto root = NativePath(folder.substr(0, 2) + u"\\");
    int at = root ? open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    for (const std::filesystem::path& part : native->lexically_relative(*root))
    {
        if (at < 0 || part.empty() || part == ".")
        {
            continue;
        }
        if (mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST)
        {
            close(at);
            return false;
        }
        const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = next;
    }
    if (at < 0)
    {
        return false;
    }
    close(at);
    return true;
}

// The device-side drive of a copy answers or not: 0x7014 or 0x7011.
[[nodiscard]] DeviceResult DriveCheck(std::u16string_view deviceSide)
{
    return VolumeAnswers(deviceSide) ? DA_E_FAILED : DA_E_NOTREADY;
}

std::uint64_t MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

// One copy from its checks to its report. It holds the records the
// callback is given, so it lives on the heap for as long as the copy runs.
class CCopyJob
{
public:
    CCopyJob(CFileSys& fs, const WCHAR* source, const WCHAR* target, std::int32_t direction,
             const WCHAR* displayName)
        : m_fs(fs), m_source(source), m_target(target), m_displayName(displayName),
          m_lDirection(direction),
          m_deviceSide(direction == DA_DIRECTION_PC_TO_DEVICE ? m_target : m_source),
          m_nativeTarget(NativePath(m_target)), m_sourceFile(NativePath(m_source))
    {
        m_error.lDirection = direction;
    }

    DeviceResult Run()
    {
        if (!m_sourceFile.IsFile())
        {
            return Fail(u"FileSys:Invalid source file. lRes(%d)");
        }
        if (!m_nativeTarget)
        {
            return Fail(u"FileSys:Invalid destination parent folder. lRes(%d)");
        }
        FillRecord();
        // One look at the target answers both questions.
        struct stat target;
        const bool found = stat(m_nativeTarget->c_str(), &target) == 0;
        if (found && IsSameFile(target))
        {
            return Finish();
        }
        m_bTargetExists = found && !S_ISDIR(target.st_mode);
        if (m_bTargetExists && m_fs.HasCallback() && !AskToOverwrite())
        {
            return Finish();
        }
        DWORD copyError = 0;
        {
            const CFileSys::CBusyGuard busy(m_fs);
            const auto started = std::chrono::steady_clock::now();
            copyError = CopyCreatingFolders();
            m_ulCostMilliseconds = MillisecondsSince(started);
        }
        if (m_bNoFolder)
        {
            return Fail(u"FileSys:Invalid destination parent folder. lRes(%d)");
        }
        RecordOutcome(copyError);
        return Finish();
    }

private:
    // The copy ends before copying with the drive check's code.
    DeviceResult Fail(const char16_t* line)
    {
        m_result = DriveCheck(m_deviceSide);
        DA_WriteLog(0, line, m_result);
        Report();
        return m_result;
    }

    DeviceResult Finish()
    {
        Report();
        return m_result;
    }

    void FillRecord()
    {
        CopyField(m_record.wszSourcePath, m_source);
        CopyField(m_record.wszTargetPath, m_target);
        CopyField(m_record.wszTargetPathAgain, m_target);
        CopyField(m_record.wszSourceName, NamePart(m_source));
        CopyField(m_record.wszDisplayName, m_displayName && *m_displayName
                                               ? std::u16string(m_displayName)
                                               : NamePart(m_source));
        m_record.lDirection = m_lDirection;
    }

    // The target is the source itself: the same file, however its path is
    // spelt (a case-insensitive volume, a link). Two names that differ only
    // in case are two files on a case-sensitive folder.
    bool IsSameFile(const struct stat& target) const
    {
        const struct stat& source = m_sourceFile.Status();
        return target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    }

    // False when the callback says to keep the existing target.
    bool AskToOverwrite()
    {
        if (m_fs.Notify(DA_EVENT_TARGET_EXISTS, 0, reinterpret_cast<std::int64_t>(&m_record)) == 0)
        {
            return false;
        }
        m_bReplacing = true;
        CopyField(m_record.wszOverwrittenTarget, m_target);
        return true;
    }

    bool OnProgress(std::uint64_t done, std::uint64_t total, bool beforePublish)
    {
        if (m_fs.IsCancelled())
        {
            return false;
        }
        if (beforePublish || !m_fs.HasCallback())
        {
            return true;
        }
        std::int64_t percent = total == 0 ? 0 : static_cast<std::int64_t>(done * 100 / total);
        m_record.lPercent = static_cast<std::int32_t>(percent);
        if (m_fs.Notify(DA_EVENT_PROGRESS, reinterpret_cast<std::int64_t>(&m_record),
                        reinterpret_cast<std::int64_t>(&percent)) != 0)
        {
            m_fs.Cancel(); // the next progress call stops the copy
        }
        return true;
    }

    // A target nobody allowed to replace is not copied over at all.
    DWORD CopyIntoFolder()
    {
        if (m_bTargetExists && !m_bReplacing)
        {
            return ERROR_FILE_EXISTS;
        }
        return CopyFileData(
            m_sourceFile, *m_nativeTarget, m_bReplacing,
            [this](std::uint64_t done, std::uint64_t total, bool beforePublish)
            { return OnProgress(done, total, beforePublish); },
            &m_ulCopied, &m_published);
    }

    // The target's folder is made when the copy finds it missing.
    DWORD CopyCreatingFolders()
    {
        const DWORD copyError = CopyIntoFolder();
        if (copyError != ERROR_PATH_NOT_FOUND)
        {
            return copyError;
        }
        if (!CreateFolderChain(FolderPart(m_target)))
        {
            m_bNoFolder = true;
            return copyError;
        }
        return CopyIntoFolder();
    }

    void RecordOutcome(DWORD copyError)
    {
        if (copyError == 0)
        {
            m_bWroteTarget = true;
            CTransferSpeed& speed = CTransferSpeed::Instance();
            if (m_ulCopied != 0 && m_ulCostMilliseconds >= kMinSampleMilliseconds)
            {
                speed.AddSample(m_lDirection, m_ulCopied, m_ulCostMilliseconds);
            }
            DA_WriteLog(0, u"pszSrcPath:%s,ulDevice2PcSpeed:%d,ulPc2DeviceSpeed:%d,lCostTime:%d",
                        m_source.c_str(), speed.Speed(DA_DIRECTION_DEVICE_TO_PC),
                        speed.Speed(DA_DIRECTION_PC_TO_DEVICE),
                        static_cast<int>(m_ulCostMilliseconds));
            return;
        }
        DA_WriteLog(0, u"FileSys: Copy error with error code: %d", static_cast<int>(copyError));
        if (copyError == ERROR_FILE_EXISTS)
        {
            // The target appeared while copying: nothing was copied, and
            // saying so is the caller's cue to ask again or skip.
            m_record.dExistingTargetTime = LastWriteDate(m_nativeTarget->string());
            m_result = DA_E_EXISTS;
        }
        else
        {
            m_result = CopyErrorCode(copyError, m_deviceSide);
        }
        CopyField(m_error.wszSourcePath, m_source);
        CopyField(m_error.wszTargetPath, m_target);
    }

    void Report()
    {
        if (!m_fs.HasCallback())
        {
            return;
        }
        if (m_result != DA_S_OK)
        {
            m_error.lCode = m_result;
            m_fs.Notify(DA_EVENT_ITEM_FAILED, 0, reinterpret_cast<std::int64_t>(&m_error));
        }
        else if (m_fs.IsCancelled())
        {
            // Cancelled after the copy was done: the item counts as not
            // transferred. A new file goes again; a replaced one stays, as
            // deleting it would lose the only copy of the data.
            if (m_bWroteTarget && !m_bReplacing)
            {
                unlink(m_nativeTarget->c_str());
            }
            m_error.lCode = 0;
            CopyField(m_error.wszSourcePath, m_source);
            CopyField(m_error.wszTargetPath, m_target);
            m_fs.Notify(DA_EVENT_ITEM_FAILED, 0, reinterpret_cast<std::int64_t>(&m_error));
        }
        else if (m_bWroteTarget && m_published)
        {
            const CPublishedStatus published(m_target, m_nativeTarget->filename().string(),
                                             *m_published);
            m_fs.Notify(DA_EVENT_FILE_DONE, 0, reinterpret_cast<std::int64_t>(&m_record));
        }
        else
        {
            m_fs.Notify(DA_EVENT_FILE_DONE, 0, reinterpret_cast<std::int64_t>(&m_record));
        }
    }

    CFileSys& m_fs;
    const std::u16string m_source;
    const std::u16string m_target;
    const WCHAR* m_displayName;
    const std::int32_t m_lDirection;
    const std::u16string m_deviceSide;
    const std::optional<std::filesystem::path> m_nativeTarget;
    const SourceFile m_sourceFile;
    TransferFileRecord m_record{};
    TransferErrorRecord m_error{};
    DeviceResult m_result = DA_S_OK;
    bool m_bTargetExists = false;
    bool m_bReplacing = false;
    bool m_bWroteTarget = false;
    bool m_bNoFolder = false; // the target's folder could not be made
    std::uint64_t m_ulCopied = 0;
    std::uint64_t m_ulCostMilliseconds = 0;
    std::optional<struct stat> m_published; // the target as the copy left it
};
} // namespace

DeviceResult CFileSys::CopyFile(const WCHAR* source, const WCHAR* target, std::int32_t direction,
                                const WCHAR* displayName)
{
    CPublishedStatus::Forget();
    if (!source || !target || !*source || !*target)
    {
        return DA_E_INVALIDARG;
    }
    const auto job = std::unique_ptr<CCopyJob>(
        new (std::nothrow) CCopyJob(*this, source, target, direction, displayName));
    return job ? job->Run() : DA_E_OUTOFMEMORY;
}
} // namespace Bulkvault
