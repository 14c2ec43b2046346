#pragma once

// One conversion of a media file with FFmpeg's libraries: the source's
// audio (and, for video profiles, its first video stream) decoded,
// resampled and scaled to the profile, encoded and written into the
// container that the output name's extension names.
//
// Guarantees: the output appears under its name only when the conversion
// is whole (it is written to a temporary file beside it and renamed); an
// abort or a failure leaves no file behind. Progress runs from 0 to 1 by
// the media time converted. Not guaranteed: an exact bit rate (encoders
// keep to it on average; video rate control caps it). Cost: the whole
// conversion on the calling thread, one frame in memory at a time.

#include "outside/Sablecode/EncoderSettings.h"

#include <atomic>
#include <filesystem>

namespace sablecode
{
struct ConversionRequest
{
    std::filesystem::path source;
    std::filesystem::path target;
    EncoderSettings settings;
};

// SABLECODE_OK, or the error report (SABLECODE_E_ABORTED when `abort` was
// seen).
[[nodiscard]] LONG ConvertMedia(const ConversionRequest& request, std::atomic<double>& progress,
                                const std::atomic<bool>& abort);
} // namespace sablecode
