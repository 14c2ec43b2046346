/*
 * Names the cabinets, turns GLib errors into errno values and keeps the progress record a run
 * sends to its reporter. A Meter is built with the run's totals, takes the counts so far through
 * File and copies its record out through Finish. Both go through Fill, which works out percentage
 * and time left from the bytes.
 */
#include "outside/Packhold/CabinetRun.h"

#include "platform/base/format.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace packhold
{
namespace
{
// A path too long for the record is left out of it, not cut: a cut path
// would name another file.
void PutPath(BRProgressRecord& record, std::string_view path)
{
    static_cast<void>(platform::base::CopyWhole(
        record.wszFilePath, std::u16string_view(platform::base::Utf8ToUtf16(path))));
}
} // namespace

std::string CabinetName(int number)
{
    return std::string(kPackholdCabinetPrefix) + std::to_string(number) + ".cab";
}

ErrorHolder::~ErrorHolder()
{
    if (error)
    {
        g_error_free(error);
    }
}

bool ErrorHolder::Cancelled() const
{
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

int ErrorHolder::Errno() const
{
    if (!error)
    {
        return 0;
    }
    static constexpr std::pair<GIOErrorEnum, int> kErrnos[] = {
        {G_IO_ERROR_NO_SPACE, ENOSPC},
        {G_IO_ERROR_NOT_FOUND, ENOENT},
        {G_IO_ERROR_PERMISSION_DENIED, EACCES},
        {G_IO_ERROR_READ_ONLY, EROFS},
    };
    // A GLib code outside the table ends as EIO, so an error that is set never gives 0.
    for (const auto& [code, number] : kErrnos)
    {
        if (g_error_matches(error, G_IO_ERROR, code))
        {
            return number;
        }
    }
    return EIO;
}

// Keeps a reference to the reporter, which must outlive the Meter.
Meter::Meter(std::int64_t totalBytes, std::uint32_t totalFiles, const RunReporter& report)
    : m_report(report)
{
    m_record.ulSize = sizeof(BRProgressRecord);
    m_record.i64BytesTotal = totalBytes;
    m_record.ulFilesTotal = totalFiles;
}

void Meter::File(std::string_view path, std::int64_t doneBytes, std::uint32_t doneFiles)
{
    m_record.i64BytesDone = doneBytes;
    m_record.ulFilesDone = doneFiles;
    PutPath(m_record, path);
    Fill(m_record);
    if (m_report.progress)
    {
        m_report.progress(m_record);
    }
}

void Meter::Finish(BRProgressRecord& finish, BRRunStatus status, int error)
{
    finish = m_record;
    finish.lStatus = status;
    finish.lError = error;
    // Backup reports a file before adding it to the counts, so the last record falls short; a
    // whole run is raised to its totals.
    if (status == enumBRRunStatus_Done)
    {
        finish.i64BytesDone = finish.i64BytesTotal;
        finish.ulFilesDone = finish.ulFilesTotal;
    }
    Fill(finish);
    // Runs after Fill, which gives an empty run 0 percent: 0 bytes over a total raised to 1.
    if (status == enumBRRunStatus_Done)
    {
        finish.fPercent = 100;
        finish.ulMsLeft = 0;
    }
}

void Meter::Fill(BRProgressRecord& record) const
{
    const double total = static_cast<double>(std::max<std::int64_t>(record.i64BytesTotal, 1));
    const double done = static_cast<double>(record.i64BytesDone);
    record.fPercent = static_cast<float>(std::clamp(100.0 * done / total, 0.0, 100.0));
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
            .count();
    // Assumes the rate so far holds: with 250 of 1000 bytes done after 10 s, 10000 * 750 / 250
    // leaves 30000 ms. The cap keeps the value inside 32 bits.
    record.ulMsLeft =
        done > 0 ? static_cast<std::uint32_t>(std::min(elapsed * (total - done) / done, 4.0e9)) : 0;
}
} // namespace packhold
