/*
 * Keeps one error code per thread and translates errno values into Win32 codes. After a failed
 * system call its errno passes through the mapping into the calling thread's slot, where it stays
 * until the next set; reading does not clear it.
 */
#include "platform/base/last_error.h"

#include <cerrno>

namespace
{
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

namespace platform::base
{
DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

DWORD Win32ErrorFromErrno(int err)
{
    // Several errno values share one code, so the mapping cannot be reversed.
    switch (err)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EISDIR:
        return ERROR_DIRECTORY;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ECANCELED:
        return ERROR_CANCELLED;
    case ENODEV:
    case ENXIO:
        return ERROR_DEVICE_NOT_CONNECTED;
    case EIO:
        return ERROR_WRITE_FAULT;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    // An errno without a case of its own still gives an error, never ERROR_SUCCESS.
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

DWORD SetLastErrorFromErrno()
{
    // Call this straight after the failing call, since any library call in between may change
    // errno. An errno of 0 stores ERROR_SUCCESS.
    DWORD error = Win32ErrorFromErrno(errno);
    SetLastError(error);
    return error;
}
} // namespace platform::base
