#pragma once

// Streams over files for the engine's picture and timeline objects.
//
// A read stream holds the file's bytes as they were when it was opened
// (pictures and timelines are small). A write stream collects what is
// written and puts it in place only on Commit, through a temporary file and
// a rename, so a failed encoding never leaves a half-written picture or
// replaces a good one. Neither stream may be used from two threads at once.

#include "platform/com/stream.h"

#include <filesystem>

namespace mixqueue
{
// E_FAIL (null stream) when the file is missing or unreadable.
HRESULT OpenReadStream(const std::filesystem::path& file, IStream** stream);
// The file is written (created, or replacing one) by Commit.
HRESULT CreateWriteStream(const std::filesystem::path& file, IStream** stream);
} // namespace mixqueue
