/*
 * Translates copy failures in two steps: an errno value becomes a Windows error, and that error
 * becomes the device result reported to the caller. ENODEV, for example, becomes 1006 and then
 * DA_E_NOTREADY.
 */
#include "lib/device/massstorage/CopyErrors.h"

#include "lib/device/massstorage/DevicePath.h"
#include "platform/base/last_error.h"

#include <cerrno>

namespace Bulkvault
{
namespace
{
struct ErrorMapping
{
    DWORD error;
    DeviceResult code;
};

constexpr ErrorMapping kCopyErrors[] = {
    {ERROR_DISK_FULL, DA_E_DISKFULL},
    {ERROR_REQUEST_ABORTED_CODE, DA_E_ABORTED},
    {121, DA_E_NOTREADY},  // semaphore time-out: the device stopped answering
    {1006, DA_E_NOTREADY}, // the volume's file was changed externally (media gone)
    {1117, DA_E_NOTREADY}, // I/O device error
    {ERROR_ACCESS_DENIED, DA_E_ACCESSDENIED},
    {1260, DA_E_ACCESSDENIED}, // blocked by policy
};
} // namespace

// Starts from DA_E_FAILED, which stays the answer for an error the table lacks. The volume is
// probed only for file-not-found and the access-denied results, since those also occur when the
// device has gone; 1260 takes this path too, through its table entry.
[[nodiscard]] DeviceResult CopyErrorCode(DWORD error, std::u16string_view deviceSidePath)
{
    DeviceResult code = DA_E_FAILED;
    for (const ErrorMapping& m : kCopyErrors)
    {
        if (m.error == error)
        {
            code = m.code;
        }
    }
    if ((error == ERROR_FILE_NOT_FOUND || code == DA_E_ACCESSDENIED) &&
        !VolumeAnswers(deviceSidePath))
    {
        code = DA_E_NOTREADY;
    }
    return code;
}

DWORD CopyErrorFromErrno(int err)
{
    switch (err)
    {
    case ECANCELED:
        return ERROR_REQUEST_ABORTED_CODE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    // 1117 and 1006 are both in kCopyErrors, so these cases end as DA_E_NOTREADY instead of the
    // general failure.
    case EIO:
        return 1117;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return 1006;
    default:
        return platform::base::Win32ErrorFromErrno(err);
    }
}
} // namespace Bulkvault
