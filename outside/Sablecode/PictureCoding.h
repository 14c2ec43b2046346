#pragma once

// Pictures through FFmpeg's libraries: a picture file's bytes decoded into
// one frame, scaled and encoded as JPEG, PNG or BMP bytes.

#include "outside/FFmpegSupport/FFmpegPointers.h"
#include "platform/base/wintypes.h"

#include <optional>
#include <vector>

namespace sablecode
{
using PictureFrame = ffmpeg::FramePtr;

// Nothing when the bytes are no picture FFmpeg decodes.
PictureFrame DecodePicture(const std::vector<unsigned char>& bytes);
// The picture at the size (its own when width or height is 0 or less) in
// the format (sablecode::PictureFormat); nothing for an unknown format or
// a failed encoding.
std::optional<std::vector<unsigned char>> EncodePicture(const AVFrame* picture, LONG format,
                                                        LONG width, LONG height);
} // namespace sablecode
