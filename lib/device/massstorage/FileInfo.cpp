/*
 * Fills device file records from stat results, converting times to the device library's date form
 * and splitting sizes into two 32-bit halves.
 */
#include "lib/device/massstorage/FileInfo.h"

#include "outside/Gearbox/Gearbox.h"
#include "platform/base/time.h"

namespace Bulkvault
{
// The hidden flag is raised but not cleared here, so a reused record must be reset by its caller
// first.
void FillFileInfo(DeviceFileInfo& info, const struct stat& status, const std::string& name,
                  bool withTimesAndSize)
{
    if (!name.empty() && name.front() == '.')
    {
        info.lIsHidden = 1;
    }
    if (!withTimesAndSize)
    {
        return;
    }
    info.dLastWriteTime = DA_FileTime2Date(platform::base::FileTimeFromTimespec(status.st_mtim));
    // Linux keeps no creation time in stat; the status change time is the nearest.
    info.dCreationTime = DA_FileTime2Date(platform::base::FileTimeFromTimespec(status.st_ctim));
    // A file of 5368709120 bytes gives high 1 and low 1073741824.
    const auto size = static_cast<std::uint64_t>(status.st_size);
    info.ulSizeHigh = static_cast<std::uint32_t>(size >> 32);
    info.ulSizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFF);
}

double LastWriteDate(const std::string& nativePath)
{
    struct stat status;
    if (stat(nativePath.c_str(), &status) != 0)
    {
        return 0;
    }
    return DA_FileTime2Date(platform::base::FileTimeFromTimespec(status.st_mtim));
}
} // namespace Bulkvault
