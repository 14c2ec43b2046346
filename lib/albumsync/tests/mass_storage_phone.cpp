// A mass-storage phone as the album sync tests reach it through a device
// facade: object ids are full paths below a folder that stands for the
// phone's drive, and the transfer worker contract copies files and answers
// the way the facade does (0x7103 started, 0x7101 copied with the copy's
// record, 0x7102 failed with the reason in the record's first word, 0x7104
// when the target exists, kept on an answer of 0). A
// source whose name holds "fail" fails with 0x7014, and every source does
// while TIDEWELL_PHONE_REFUSE is set (the benchmark times planning alone).
// A file ".unplugged" in a folder above a target or in the work drive
// stands for a phone that was unplugged: copies fail and the drive is
// reported invalid.

#include "lib/device/DeviceTypes.h"
#include "lib/transfer/TransferRecords.h"
#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sys/stat.h>

namespace
{
namespace stdfs = std::filesystem;
using Callback = std::int64_t (*)(std::uintptr_t, std::int32_t, std::int64_t, std::int64_t);

struct PhoneSession
{
    Callback callback = nullptr;
    std::uintptr_t userData = 0;
};

std::u16string Field(const WCHAR* text)
{
    return std::u16string(text, std::find(text, text + 260, u'\0'));
}

void Put(WCHAR* field, std::u16string_view text)
{
    std::fill(field, field + 260, u'\0');
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 259), field);
}

bool Unplugged(stdfs::path folder)
{
    std::error_code ec;
    for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path())
    {
        if (stdfs::exists(folder / ".unplugged", ec))
        {
            return true;
        }
    }
    return false;
}

std::int32_t Report(PhoneSession* session, std::int32_t code, const void* record)
{
    return static_cast<std::int32_t>(
        session->callback(session->userData, code, 0, reinterpret_cast<std::int64_t>(record)));
}
} // namespace

CORVANA_EXPORT std::int32_t NDevice_GetFileById(void* device, const WCHAR* id, DeviceFileInfo* out)
{
    if (device == nullptr || id == nullptr || out == nullptr)
    {
        return 0x7007;
    }
    const stdfs::path path = platform::fs::PathFromWide(id);
    // One look at the file, as a drive's facade takes it.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
    {
        return 0x7019;
    }
    std::memset(out, 0, sizeof *out);
    out->lIsFolder = S_ISDIR(info.st_mode) ? 1 : 0;
    Put(out->wszName, platform::fs::WideFromPath(path.filename()));
    Put(out->wszFullPath, id);
    const std::uint64_t size = out->lIsFolder ? 0 : static_cast<std::uint64_t>(info.st_size);
    out->ulSizeHigh = static_cast<std::uint32_t>(size >> 32);
    out->ulSizeLow = static_cast<std::uint32_t>(size);
    out->dLastWriteTime = static_cast<double>(info.st_mtim.tv_sec) / 86400.0 + 25569.0;
    return 0;
}

CORVANA_EXPORT std::int32_t NDevice_GetFileProperty(void* device, const WCHAR* id,
                                                    std::int32_t type, void* out)
{
    if (device == nullptr || id == nullptr || out == nullptr)
    {
        return 0x7007;
    }
    auto* text = static_cast<WCHAR*>(out);
    const stdfs::path path = platform::fs::PathFromWide(id);
    switch (type)
    {
    case 0:
    case 2:
    case 3:
        Put(text, id);
        return 0;
    case 1:
        Put(text, platform::fs::WideFromPath(path.parent_path()));
        return 0;
    case 4:
    {
        auto* request = static_cast<FolderPathRequest*>(out);
        const stdfs::path folder = platform::fs::PathFromWide(Field(request->wszBaseFolder)) /
                                   platform::fs::PathFromWide(Field(request->wszRelativePath));
        std::error_code ec;
        stdfs::create_directories(folder, ec);
        Put(request->wszResult, platform::fs::WideFromPath(folder));
        return ec ? 0x7004 : 0;
    }
    default:
        return 0x7007;
    }
}

CORVANA_EXPORT std::int32_t NDevice_IsInvalidDevice(void* device, const WCHAR* drive, std::int32_t)
{
    if (device == nullptr || drive == nullptr)
    {
        return 0x7002;
    }
    std::error_code ec;
    const stdfs::path root = platform::fs::PathFromWide(drive);
    return stdfs::is_directory(root, ec) && !stdfs::exists(root / ".unplugged", ec) ? 0 : 0x7011;
}

CORVANA_EXPORT std::int32_t NDevice_GetProperty(void*, const void*, std::int32_t, WCHAR*,
                                                std::int32_t)
{
    return 0x700C;
}

CORVANA_EXPORT void* CreateSession(const void* parameter, Callback callback,
                                   std::uintptr_t userData)
{
    if (callback == nullptr || parameter == nullptr)
    {
        return nullptr;
    }
    auto* session = new (std::nothrow) PhoneSession;
    if (session != nullptr)
    {
        session->callback = callback;
        session->userData = userData;
    }
    return session;
}

CORVANA_EXPORT std::int32_t RunThread(void* handle, const DeviceTransferJob* job)
{
    auto* session = static_cast<PhoneSession*>(handle);
    if (session == nullptr || job == nullptr)
    {
        return 0;
    }
    std::int32_t started = 0;
    Report(session, 0x7103, &started);
    const stdfs::path source = platform::fs::PathFromWide(Field(job->wszSource));
    const std::u16string name = Field(job->wszTargetName);
    const stdfs::path target =
        platform::fs::PathFromWide(Field(job->wszTargetFolder)) /
        (name.empty() ? source.filename() : platform::fs::PathFromWide(name));
    TransferFileRecord record{};
    Put(record.wszSourcePath, Field(job->wszSource));
    Put(record.wszTargetPath, platform::fs::WideFromPath(target));
    Put(record.wszSourceName, platform::fs::WideFromPath(source.filename()));
    Put(record.wszTargetPathAgain, platform::fs::WideFromPath(target));
    std::error_code ec;
    // An existing target is kept unless the answer says to replace it.
    if (stdfs::is_regular_file(target, ec))
    {
        if (Report(session, 0x7104, &record) == 0)
        {
            std::int32_t kept[262] = {0};
            Report(session, 0x7102, kept);
            return 0;
        }
        Put(record.wszOverwrittenTarget, platform::fs::WideFromPath(target));
    }
    if (source.filename().string().find("fail") == std::string::npos &&
        std::getenv("TIDEWELL_PHONE_REFUSE") == nullptr && !Unplugged(target.parent_path()) &&
        !Unplugged(source.parent_path()))
    {
        stdfs::create_directories(target.parent_path(), ec);
        stdfs::copy_file(source, target, stdfs::copy_options::overwrite_existing, ec);
    }
    else
    {
        ec = std::make_error_code(std::errc::io_error);
    }
    if (ec)
    {
        std::int32_t record[262] = {0x7014};
        Report(session, 0x7102, record);
        return 0;
    }
    Report(session, 0x7101, &record);
    return 1;
}

CORVANA_EXPORT std::int32_t CancelSession(void*)
{
    return 1;
}

CORVANA_EXPORT void DestroySession(void* handle)
{
    delete static_cast<PhoneSession*>(handle);
}

CORVANA_EXPORT ULONG GetSpeed(std::int32_t direction, const void* device)
{
    return device != nullptr && (direction == 2 || direction == 3) ? 1u << 20 : 0;
}
