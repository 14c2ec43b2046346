#pragma once

// Replacing a file's whole content so that readers (and a crash) see
// either the old content or the new one, never a mixture:
// the bytes go to a fresh temporary file in the same folder (without a name
// while it is written, where the file system allows it), are flushed to
// the disk (fsync), and the temporary file is renamed over the target;
// the folder is flushed too so the rename itself survives a crash.
// When any step fails the temporary file is removed and the old file is
// left exactly as it was. What a writer killed on the way left behind
// (".<name>.tmp-0" to "-7", see writer_temporary.h) goes with the next write
// of the same file.
// Limits: it serialises nothing; callers that read, change and write a
// file from several processes hold their own lock around the whole cycle.
// A replaced file keeps its permission bits; a new one gets 0666 less the
// umask, as open() would give it, except in a private place (or asked
// for), where a new file is 0600 and a replaced one loses what group and
// others could do (private_places.h). Every fsync makes it slow: keep it
// off paths that run per item.

#include "platform/base/export.h"
#include "platform/fs/private_places.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// True on success; false with the last error set.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         Privacy privacy = Privacy::ByPlace);

// The whole content of a file; nullopt with the last error set
// (ERROR_FILE_NOT_FOUND for a missing file).
std::optional<std::string> ReadFileContent(const std::filesystem::path& path);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
