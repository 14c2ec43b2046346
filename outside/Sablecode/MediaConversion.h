#pragma once

// One conversion of a media file with FFmpeg's libraries: the source's
// audio (and, for video profiles, its first video stream) decoded and
// written by a CMediaWriter, with its guarantees.

#include "outside/Sablecode/MediaWriter.h"

#include <atomic>

namespace sablecode
{
// SABLECODE_OK, or the error report (SABLECODE_E_ABORTED when `abort` was
// seen).
[[nodiscard]] LONG ConvertMedia(const ConversionRequest& request, std::atomic<double>& progress,
                                const std::atomic<bool>& abort);
} // namespace sablecode
