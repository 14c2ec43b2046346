#pragma once

// What a backup's and a restore's runs share: the cabinets' names, the
// GLib objects and errors of libgcab's calls, and the progress reported
// over the run's bytes.

#include "outside/Packhold/PackholdRecords.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>
#include <string_view>

namespace packhold
{
struct InterruptedRestore;

// Where a run reports: its progress and its file questions (true: go on
// without the file).
struct RunReporter
{
    std::function<void(const BRProgressRecord&)> progress;
    std::function<bool(const std::u16string& path)> fileQuery;
    // After a restore, each file of the backup (its cabinet name): restored or kept.
    std::function<void(const std::string& name, bool restored)> result;
    // At the start of a run: a restore that a kill interrupted in its renames, ended now.
    std::function<void(const InterruptedRestore& interrupted)> interrupted;
};

// "Backup<number>.cab".
std::string CabinetName(int number);

template <class T>
struct GDeleter
{
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, GDeleter<T>>;

struct ErrorHolder
{
    GError* error = nullptr;
    ErrorHolder() = default;
    ~ErrorHolder();
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    bool Cancelled() const;
    // The errno value that says best what failed; 0 without an error.
    int Errno() const;
};

// How a run stands: going on (done so far), or ended, with its errno value.
struct RunEnd
{
    BRRunStatus status = enumBRRunStatus_Done;
    int failure = 0;

    bool Going() const { return status == enumBRRunStatus_Done; }
    void Fail(int error)
    {
        status = enumBRRunStatus_Failed;
        failure = error;
    }
};

// Progress over bytes, with the time left from the rate so far.
class Meter
{
public:
    Meter(std::int64_t totalBytes, std::uint32_t totalFiles, const RunReporter& report);

    void File(std::string_view path, std::int64_t doneBytes, std::uint32_t doneFiles);
    void Finish(BRProgressRecord& finish, BRRunStatus status, int error);

private:
    void Fill(BRProgressRecord& record) const;

    const RunReporter& m_report;
    BRProgressRecord m_record{};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
} // namespace packhold
