// A device facade of the tests: runs DeviceTransferJob records as plain
// file copies and reports them as the facade does (0x7103 progress, 0x7101
// done, 0x7102 failed with the reason in the record's first int32).

#include "lib/transfer/TransferRecords.h"
#include "platform/base/export.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>

namespace
{
using Callback = std::int64_t (*)(std::uintptr_t, std::int32_t, std::int64_t, std::int64_t);

// One block per session: CreateSession allocates it and hands it out as an opaque handle,
// RunThread reads it for the callback, and DestroySession deletes it.
struct FakeSession
{
    Callback callback = nullptr;
    std::uintptr_t userData = 0;
    std::int32_t device = 0;
};

// Stops at the first NUL or after 260 units, so a field filled to its end without a terminator
// still reads within bounds.
std::u16string Field(const WCHAR* text)
{
    return std::u16string(text, std::find(text, text + 260, u'\0'));
}

// The callback gets the address of a local, so the record is valid only until the callback
// returns; a receiver must copy what it wants to keep.
std::int64_t Report(FakeSession* session, std::int32_t code, std::int32_t value)
{
    std::int32_t record = value;
    return session->callback(session->userData, code, 0, reinterpret_cast<std::int64_t>(&record));
}
} // namespace

CORVANA_EXPORT void* CreateSession(const void* parameter, Callback callback,
                                   std::uintptr_t userData)
{
    if (callback == nullptr || parameter == nullptr)
    {
        return nullptr;
    }
    auto* session = new (std::nothrow) FakeSession;
    session->callback = callback;
    session->userData = userData;
    session->device = *static_cast<const std::int32_t*>(parameter);
    return session;
}

CORVANA_EXPORT std::int32_t RunThread(void* handle, const DeviceTransferJob* job)
{
    auto* session = static_cast<FakeSession*>(handle);
    if (session == nullptr || job == nullptr)
    {
        return 0;
    }
    // Indexed by lMarker, with slot 0 a filler because only 1 to 3 get here: a marker of 2 reports
    // 0x7021 and copies nothing.
    constexpr std::int32_t kReasons[] = {0, 0x7020, 0x7021, 0x7029};
    if (job->lMarker > 0 && job->lMarker < 4)
    {
        Report(session, 0x7102, kReasons[job->lMarker]);
        return 0;
    }
    Report(session, 0x7103, 0);
    namespace stdfs = std::filesystem;
    const stdfs::path source = platform::fs::PathFromWide(Field(job->wszSource));
    const std::u16string name = Field(job->wszTargetName);
    const stdfs::path target =
        platform::fs::PathFromWide(Field(job->wszTargetFolder)) /
        (name.empty() ? source.filename() : platform::fs::PathFromWide(name));
    // Both calls share ec and copy_file sets it anew, so the check below judges the copy alone; a
    // folder that could not be made shows up as a failed copy.
    std::error_code ec;
    stdfs::create_directories(target.parent_path(), ec);
    stdfs::copy_file(source, target, stdfs::copy_options::overwrite_existing, ec);
    if (ec)
    {
        Report(session, 0x7102, 0x7014);
        return 0;
    }
    Report(session, 0x7103, 100);
    Report(session, 0x7101, 0);
    return 1;
}

CORVANA_EXPORT std::int32_t CancelSession(void*)
{
    return 1;
}

CORVANA_EXPORT void DestroySession(void* handle)
{
    delete static_cast<FakeSession*>(handle);
}

CORVANA_EXPORT ULONG GetSpeed(std::int32_t direction, const void* device)
{
    // The condition covers the whole expression: 1048576 for direction 2 or 3 with a device,
    // otherwise 0.
    return device != nullptr && (direction == 2 || direction == 3) ? 1u << 20 : 0;
}
