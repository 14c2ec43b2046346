#pragma once

// Streams over a file and over memory, as the shell's SHCreateStreamOnFileW
// (read-only) and SHCreateMemStream make them, for components that hand a
// picture or a file to a reader of IStreams.
// The file stream reads the file as it is on disk: reads past the end give
// S_OK with fewer bytes (none at the end), seeks go where the file system
// lets them. The memory stream owns a copy of its bytes and grows as it is
// written. Neither is locked: one thread at a time uses a stream.

#include "platform/base/export.h"
#include "platform/com/stream.h"

#include <cstddef>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::com
{
// S_OK and a stream with one reference; E_POINTER for a null path or out;
// HRESULT_FROM_WIN32 of the open's error (ERROR_FILE_NOT_FOUND for a
// missing file) otherwise. A folder is refused with ERROR_ACCESS_DENIED.
HRESULT CreateStreamOnFile(const WCHAR* path, IStream** stream);
// A stream with one reference over a copy of the bytes, positioned at its
// start; null when memory runs out.
IStream* CreateMemoryStream(const void* bytes, std::size_t count);
} // namespace platform::com
CORVANA_PLATFORM_API_END
