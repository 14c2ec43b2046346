#include "tools/itunes/Orchardfeed.h"

#include "platform/config/profile.h"
#include "platform/sync/file_lock.h"
#include "tools/itunes/AppliedMarks.h"
#include "tools/itunes/ExchangeFiles.h"
#include "tools/itunes/ITunesWriter.h"
#include "tools/itunes/ReportError.h"

#include <system_error>

int OrchardfeedMain(int argc, char** argv)
{
    const std::optional<ExchangeKind> kind = argc == 2 ? ParseExchangeKind(argv[1]) : std::nullopt;
    if (!kind)
    {
        return kExitUsage;
    }
    std::filesystem::path file;
    if (!GetExchangeFilePath(*kind, file))
    {
        return kExitDone;
    }
    // The sync flag is written under this lock; holding it from the look at
    // the flag to the delete keeps a sync from starting on the file meanwhile.
    const std::filesystem::path folder = file.parent_path();
    const auto lockFile = platform::config::GetProfileLockFile(SyncFlagFile(folder));
    std::optional<platform::sync::CFileLock> lock;
    if (lockFile)
    {
        lock.emplace(*lockFile, platform::sync::CFileLock::Mode::Exclusive, true);
    }
    if (!lock || !lock->IsHeld())
    {
        ReportError(TRUE, "The sync flag's lock cannot be taken; %s stays\n", file.c_str());
        return kExitFailed;
    }
    if (IsSyncRunning(folder))
    {
        return kExitDone;
    }
    if (!WriteToiTunes(*kind, file))
    {
        ReportError(
            TRUE,
            " ========= WriteToiTunes(szType = %s,szExchangeFile = %s) Failed in  Varazivevove.exe "
            "=====\n",
            argv[1], file.c_str());
        return kExitFailed;
    }
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error)
    {
        ReportError(TRUE, "%s cannot be deleted: %s\n", file.c_str(), error.message().c_str());
        return kExitFailed;
    }
    // After the file: marks left alone belong to no file and are replaced by the next one's.
    AppliedMarks::Remove(file);
    return kExitDone;
}
