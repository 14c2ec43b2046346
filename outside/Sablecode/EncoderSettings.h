#pragma once

// What an encoder profile holds, as the engine's profile objects collect it
// from their setters and a job reads it when it starts.

#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

#include <string>

namespace sablecode
{
enum class ProfileFamily
{
    Generic,
    Mp3,
    Wave,
    Wma,
    Wmv,
};

struct EncoderSettings
{
    ProfileFamily family = ProfileFamily::Generic;
    GUID identifier{};
    std::u16string rateControl;
    std::u16string videoCodec;
    std::u16string audioCodec;
    std::u16string audioProfile;
    std::u16string aspectMode;
    LONG width = 0;
    LONG height = 0;
    LONG videoBitRate = 0;
    double frameRate = 0.0;
    LONG sampleRate = 0;
    LONG channels = 0;
    LONG audioBitRate = 0;
    LONG bitsPerSample = 16;
    bool baseline = false;

    bool HasVideo() const
    {
        return family == ProfileFamily::Generic || family == ProfileFamily::Wmv;
    }
};

// The encoders a profile maps to (no video name for audio profiles) in the
// container that the output's extension picks (`containerName`, FFmpeg's
// name of its muxer). Where that muxer cannot carry the audio, `muxer`
// names the one that writes the same kind of file with it, under the
// major brand `brand`.
struct EncoderChoice
{
    const char* video = nullptr;
    const char* audio = nullptr;
    const char* muxer = nullptr;
    const char* brand = nullptr;
};
EncoderChoice ChooseEncoders(const EncoderSettings& settings, const char* containerName);
// The container (FFmpeg's name of its muxer) of the profile's own kind of
// file, for an output whose name has no extension that names one.
const char* ProfileContainer(const EncoderSettings& settings);
} // namespace sablecode
