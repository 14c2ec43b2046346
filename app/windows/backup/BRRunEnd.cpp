/*
 * Turns the end of a backup or restore into the words shown in the window and written to the sync
 * history. The finish record is copied into a BRRunEnd, and the texts follow from its mode,
 * whether it finished, its status, its error and its file counts. RestoreHistoryBlock takes its
 * outcome from the same title choice unless the restore ended whole or had been interrupted, so
 * window and log agree. Nothing here is shared between threads: callers pass a BRRunEnd that must
 * not change meanwhile.
 */
#include "app/windows/backup/BRRunEnd.h"

#include "app/settings/ProgramLinks.h"
#include "app/ui/support/ResModule.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "platform/base/format.h"
#include "platform/base/time.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace
{
constexpr UINT kPercentDone = 445;

// Titles by operation (backup, restore) and how the run ended.
constexpr UINT kCancelledTitle[] = {3960, 3963};
constexpr UINT kFailedTitle[] = {3961, 3964};
constexpr UINT kNotStartedTitle[] = {3962, 3965};
constexpr UINT kRestoreComplete = 3966;
constexpr UINT kInterruptedFinished = 3967;
constexpr UINT kInterruptedUndone = 3968;

// Maps an errno value to a string id for each operation. The two ids differ only for ENOENT and
// EIO: EIO gives 3972 in a restore, but 3975, the same text as an unlisted error, in a backup.
struct Reason
{
    int error;
    UINT backup;
    UINT restore;
};
constexpr Reason kReasons[] = {
    {ENOSPC, 3970, 3970}, {EROFS, 3971, 3971}, {EACCES, 3971, 3971}, {EPERM, 3971, 3971},
    {ENOENT, 3975, 3972}, {EIO, 3975, 3972},   {ENODEV, 3973, 3973}, {EBUSY, 3974, 3974},
};
constexpr UINT kOtherReason = 3975;

constexpr UINT kBackupKept = 3980;
constexpr UINT kPhoneUnchanged = 3981;
constexpr UINT kSomeRestored = 3982;

constexpr UINT kHistoryHeader = 3985;
constexpr UINT kHistoryRestored = 3986;
constexpr UINT kHistoryKept = 3987;
constexpr UINT kHistoryCount = 3988;
constexpr UINT kHistoryEnd = 3989;

// A string that cannot be loaded becomes empty instead of failing, so the callers need no check of
// their own.
std::u16string Text(CResModule* pResModule, UINT id)
{
    return LoadWholeString(pResModule, id).value_or(u"");
}

bool IsRestore(const BRRunEnd& end)
{
    return end.lMode == enumBROperation_Restore;
}

// The finish flag is tested first because lStatus keeps its initial Failed value until a finish
// record is taken; without that test a run that never started would be titled as failed.
std::u16string Title(CResModule* pResModule, const BRRunEnd& end)
{
    const int index = IsRestore(end) ? 1 : 0;
    if (!end.bFinished)
    {
        return Text(pResModule, kNotStartedTitle[index]);
    }
    return Text(pResModule, end.lStatus == enumBRRunStatus_Cancelled ? kCancelledTitle[index]
                                                                     : kFailedTitle[index]);
}

// Skips empty text, so that a missing string leaves no blank line in the log.
void AddLine(std::u16string& block, const std::u16string& line)
{
    if (!line.empty())
    {
        block += line;
        block += u"\r\n";
    }
}
} // namespace

// Leaves lMode, bInterrupted and the two file lists alone, since the record's end does not set
// them; the caller fills those in.
void BRRunEnd::TakeEnd(const BRProgressRecord& record)
{
    bFinished = true;
    lStatus = record.lStatus;
    lError = record.lError;
    fPercent = record.fPercent;
    ulFilesDone = record.ulFilesDone;
    ulFilesTotal = record.ulFilesTotal;
}

// A whole run gives 100 whatever percentage was last reported. Otherwise the fraction is cut off
// and the result held to 0..100: 42.7 gives 42, and a run that never started gives 0.
int BRRunEnd::Position() const
{
    return Done() ? 100 : std::clamp(static_cast<int>(fPercent), 0, 100);
}

BRRunEndTexts DescribeRunEnd(CResModule* pResModule, const BRRunEnd& end)
{
    BRRunEndTexts texts;
    texts.title = Title(pResModule, end);
    const std::u16string percent =
        platform::base::Format(Text(pResModule, kPercentDone).c_str(), end.Position());
    std::u16string reason;
    // Only a failed run gets a reason; a cancelled or never-started one shows the bare percentage.
    if (end.bFinished && end.lStatus == enumBRRunStatus_Failed)
    {
        const auto found = std::find_if(std::begin(kReasons), std::end(kReasons),
                                        [&](const Reason& r) { return r.error == end.lError; });
        const UINT id = found == std::end(kReasons) ? kOtherReason
                        : IsRestore(end)            ? found->restore
                                                    : found->backup;
        reason = Text(pResModule, id);
    }
    texts.progress = reason.empty() ? percent : percent + u" - " + reason;
    // For a backup the result line depends only on whether a finish came. A restore is told apart
    // by its count: 3 of 10 files done gives the counted text, 0 done says that the phone is
    // unchanged.
    if (!IsRestore(end))
    {
        texts.result = end.bFinished ? Text(pResModule, kBackupKept) : std::u16string();
    }
    else if (end.bFinished && end.ulFilesDone > 0)
    {
        texts.result = platform::base::Format(Text(pResModule, kSomeRestored).c_str(),
                                              static_cast<int>(end.ulFilesDone),
                                              static_cast<int>(end.ulFilesTotal));
    }
    else if (end.bFinished)
    {
        texts.result = Text(pResModule, kPhoneUnchanged);
    }
    return texts;
}

std::u16string RestoreHistoryBlock(CResModule* pResModule, const BRRunEnd& end,
                                   const std::u16string& time)
{
    // The interrupted case is asked first, because such a restore can also be Done and would
    // otherwise read as an ordinary complete one.
    const std::u16string outcome =
        end.bInterrupted ? Text(pResModule, end.Done() ? kInterruptedFinished : kInterruptedUndone)
        : end.Done()     ? Text(pResModule, kRestoreComplete)
                         : DescribeRunEnd(pResModule, end).title;
    std::u16string block;
    AddLine(block, platform::base::Format(Text(pResModule, kHistoryHeader).c_str(), time.c_str(),
                                          outcome.c_str()));
    // The count says it all when none or all were restored; a mixed
    // restore names each file.
    if (!end.restored.empty() && !end.kept.empty())
    {
        for (const auto& [id, files] :
             {std::pair{kHistoryRestored, &end.restored}, std::pair{kHistoryKept, &end.kept}})
        {
            const std::u16string format = Text(pResModule, id);
            for (const std::u16string& file : *files)
            {
                AddLine(block, platform::base::Format(format.c_str(), file.c_str()));
            }
        }
    }
    AddLine(block, platform::base::Format(Text(pResModule, kHistoryCount).c_str(),
                                          static_cast<int>(end.ulFilesDone),
                                          static_cast<int>(end.ulFilesTotal)));
    AddLine(block, Text(pResModule, kHistoryEnd));
    return block;
}

void WriteRestoreHistory(CResModule* pResModule, const BRRunEnd& end)
{
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    const std::filesystem::path log = CSyncHistoryWindow::GetHistoryLogPath(
        device ? std::u16string(device->Info().wszSerialNumber) : std::u16string());
    // Without a log path there is nowhere to write, and the restore goes unrecorded without an
    // error; a failed append is ignored in the same way.
    if (log.empty())
    {
        return;
    }
    const SYSTEMTIME t = platform::base::GetLocalTime();
    const std::u16string time = platform::base::Format(
        u"%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    static_cast<void>(
        CSyncHistoryWindow::AppendToLog(log, RestoreHistoryBlock(pResModule, end, time)));
}
