#pragma once

// The adapter's own rules for what it asks of the engine: the audio codec
// of a selector, the frame rates and H.263 frame sizes phones play, the MP3
// bit rates LAME allows at low sample rates, and the size a picture is
// fitted into. Plain functions of their arguments.

#include <cstdint>

namespace mixqueue
{
struct AudioCodecChoice
{
    const char16_t* name;
    const char16_t* profile;
};
AudioCodecChoice SelectAudioCodec(std::int32_t selector);

// 29 or more becomes 29.97, 10 or less becomes 10.
double ClampFrameRate(double frameRate);

struct FrameSize
{
    std::int32_t width;
    std::int32_t height;
};
// The H.263 picture format for a source frame (CIF, QCIF, SQCIF or, with
// the large-frame flag, 4CIF).
FrameSize H263FrameSize(std::int32_t width, std::int32_t height, bool largeFrame);

std::int32_t CapMp3Bitrate(std::int32_t bitRate, std::int32_t channels, std::int32_t sampleRate);

// Whether a picture exceeds the largest sides, and the size that keeps its
// proportions inside them (even sides where computed). A picture taller
// than wide gets the short side as its width.
struct PictureFit
{
    bool resize;
    FrameSize size;
};
PictureFit FitPictureSize(std::int32_t width, std::int32_t height, std::int32_t maxLongSide,
                          std::int32_t maxShortSide);
} // namespace mixqueue
