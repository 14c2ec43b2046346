// CFileSys::CopyFile: the checks, the overwrite question, the copy, the
// speed sample and the report through the callback.

#include "lib/device/massstorage/CopyErrors.h"
#include "lib/device/massstorage/DevicePath.h"
#include "lib/device/massstorage/FileCopy.h"
#include "lib/device/massstorage/FileInfo.h"
#include "lib/device/massstorage/FileSys.h"
#include "lib/device/massstorage/TransferSpeed.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/text.h"

#include <chrono>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Bulkvault
{
namespace
{
constexpr int kMaxFolderLevels = 100;
constexpr std::uint64_t kMinSampleMilliseconds = 200;

bool MakeFolder(const std::u16string& path)
{
    const auto native = NativePath(path);
    return native && mkdir(native->c_str(), 0777) == 0;
}

// Creates the missing folders of a chain, from the top down.
void CreateFolderChain(const std::u16string& folder)
{
    std::vector<std::u16string> missing;
    std::u16string at = folder;
    while (!at.empty() && !MakeFolder(at) && !IsFolderPath(at) && missing.size() < kMaxFolderLevels)
    {
        missing.push_back(at);
        at = FolderPart(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    {
        MakeFolder(*it);
    }
}

// The device-side drive of a copy answers or not: 0x7014 or 0x7011.
DeviceResult DriveCheck(std::u16string_view deviceSide)
{
    return VolumeAnswers(deviceSide) ? DA_E_FAILED : DA_E_NOTREADY;
}
} // namespace

DeviceResult CFileSys::CopyFile(const WCHAR* source, const WCHAR* target, std::int32_t direction,
                                const WCHAR* displayName)
{
    auto record = std::unique_ptr<TransferFileRecord>(new (std::nothrow) TransferFileRecord{});
    if (!record)
    {
        return DA_E_OUTOFMEMORY;
    }
    if (!source || !target || !*source || !*target)
    {
        return DA_E_INVALIDARG;
    }
    const std::u16string src = source;
    const std::u16string tgt = target;
    const std::u16string deviceSide = direction == DA_DIRECTION_PC_TO_DEVICE ? tgt : src;
    TransferErrorRecord error{};
    error.lDirection = direction;
    DeviceResult result = DA_S_OK;
    bool wroteNewTarget = false;
    bool replaced = false;

    const auto report = [&]
    {
        if (!HasCallback())
        {
            return;
        }
        if (result != DA_S_OK)
        {
            error.lCode = result;
            Notify(DA_EVENT_ITEM_FAILED, 0, reinterpret_cast<std::int64_t>(&error));
        }
        else if (IsCancelled())
        {
            // Cancelled after the copy was done: the item counts as not
            // transferred. A new file goes again; a replaced one stays, as
            // deleting it would lose the only copy of the data.
            if (wroteNewTarget && !replaced)
            {
                if (const auto native = NativePath(tgt))
                {
                    unlink(native->c_str());
                }
            }
            error.lCode = 0;
            CopyField(error.wszSourcePath, src);
            CopyField(error.wszTargetPath, tgt);
            Notify(DA_EVENT_ITEM_FAILED, 0, reinterpret_cast<std::int64_t>(&error));
        }
        else
        {
            Notify(DA_EVENT_FILE_DONE, 0, reinterpret_cast<std::int64_t>(record.get()));
        }
    };

    if (!IsFilePath(src))
    {
        result = DriveCheck(deviceSide);
        DA_WriteLog(0, u"FileSys:Invalid source file. lRes(%d)", result);
        report();
        return result;
    }
    const std::u16string folder = FolderPart(tgt);
    CreateFolderChain(folder);
    if (!IsFolderPath(folder))
    {
        result = DriveCheck(deviceSide);
        DA_WriteLog(0, u"FileSys:Invalid destination parent folder. lRes(%d)", result);
        report();
        return result;
    }

    CopyField(record->wszSourcePath, src);
    CopyField(record->wszTargetPath, tgt);
    CopyField(record->wszTargetPathAgain, tgt);
    CopyField(record->wszSourceName, NamePart(src));
    CopyField(record->wszDisplayName,
              displayName && *displayName ? std::u16string(displayName) : NamePart(src));
    record->lDirection = direction;

    if (platform::base::EqualsNoCase(src, tgt))
    {
        report();
        return result;
    }
    if (IsFilePath(tgt) && HasCallback())
    {
        if (Notify(DA_EVENT_TARGET_EXISTS, 0, reinterpret_cast<std::int64_t>(record.get())) == 0)
        {
            report();
            return result;
        }
        replaced = true;
        CopyField(record->wszOverwrittenTarget, tgt);
    }

    const auto nativeSource = NativePath(src);
    const auto nativeTarget = NativePath(tgt);
    ++m_lBusy;
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t copied = 0;
    const CopyProgress progress = [&](std::uint64_t done, std::uint64_t total, bool beforePublish)
    {
        if (IsCancelled())
        {
            return false;
        }
        if (beforePublish || !HasCallback())
        {
            return true;
        }
        std::int64_t percent = total == 0 ? 0 : static_cast<std::int64_t>(done * 100 / total);
        record->lPercent = static_cast<std::int32_t>(percent);
        if (Notify(DA_EVENT_PROGRESS, reinterpret_cast<std::int64_t>(record.get()),
                   reinterpret_cast<std::int64_t>(&percent)) != 0)
        {
            Cancel(); // the next progress call stops the copy
        }
        return true;
    };
    const DWORD copyError =
        nativeSource && nativeTarget
            ? CopyFileData(*nativeSource, *nativeTarget, replaced, progress, &copied)
            : ERROR_PATH_NOT_FOUND;
    const auto cost =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count());
    if (copyError == 0)
    {
        wroteNewTarget = true;
        CTransferSpeed& speed = CTransferSpeed::Instance();
        if (copied != 0 && cost >= kMinSampleMilliseconds)
        {
            speed.AddSample(direction, copied, cost);
        }
        DA_WriteLog(0, u"pszSrcPath:%s,ulDevice2PcSpeed:%d,ulPc2DeviceSpeed:%d,lCostTime:%d",
                    source, speed.Speed(DA_DIRECTION_DEVICE_TO_PC),
                    speed.Speed(DA_DIRECTION_PC_TO_DEVICE), static_cast<int>(cost));
    }
    else
    {
        DA_WriteLog(0, u"FileSys: Copy error with error code: %d", static_cast<int>(copyError));
        if (copyError == ERROR_FILE_EXISTS)
        {
            // The target appeared while copying: nothing was copied, and
            // saying so is the caller's cue to ask again or skip.
            record->dExistingTargetTime = nativeTarget ? LastWriteDate(nativeTarget->string()) : 0;
            result = DA_E_EXISTS;
        }
        else
        {
            result = CopyErrorCode(copyError, deviceSide);
        }
        CopyField(error.wszSourcePath, src);
        CopyField(error.wszTargetPath, tgt);
    }
    --m_lBusy;
    report();
    return result;
}
} // namespace Bulkvault
