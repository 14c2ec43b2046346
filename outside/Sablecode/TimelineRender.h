#pragma once

// Timelines (outside/Timeline) rendered through FFmpeg's filter library:
// each entry becomes a chain of filters that trims a clip to its in and
// out points (trim, atrim) or holds a picture for its duration, scales and
// pads every picture into the profile's frame (scale, pad) and fills what
// a source lacks with black or silence; the chains are joined end to end
// (concat), and the result is encoded by a CMediaWriter as a file of the
// same profile would be.
//
// Guarantees: the output lasts as long as the timeline (a source that ends
// early is held on its last frame and followed by silence), with the
// writer's guarantees. A render that fails names the first source that
// cannot be used. Cost: every source is decoded from its start.

#include "outside/Sablecode/MediaWriter.h"
#include "outside/Sablecode/PictureCoding.h"
#include "outside/Timeline/Timeline.h"

#include <atomic>

namespace sablecode
{
// Renders into `request.target` with `request.settings`: pictures and
// sound for a profile with video, sound alone otherwise. SABLECODE_OK, or
// the error report (SABLECODE_E_ABORTED when `abort` was seen).
[[nodiscard]] LONG RenderTimeline(const timeline::Timeline& timeline,
                                  const ConversionRequest& request, std::atomic<double>& progress,
                                  const std::atomic<bool>& abort);

// The first picture the timeline shows (a picture entry's own, or a clip's
// frame at its in point), at its own size; nothing when no entry shows one
// or a source cannot be read.
PictureFrame RenderTimelinePicture(const timeline::Timeline& timeline);
} // namespace sablecode
