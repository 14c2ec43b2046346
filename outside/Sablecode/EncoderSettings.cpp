#include "outside/Sablecode/EncoderSettings.h"

#include "outside/Sablecode/AudioEncoder.h"

#include <cstring>

namespace sablecode
{
namespace
{
// The audio of a generic (MPEG-4 family) profile: AMR narrow band through
// its own encoder; AAC low complexity stands in for high-efficiency AAC,
// which Debian's FFmpeg cannot encode, and for Windows Media audio, which
// MP4 and 3GP files cannot carry; MP3 stays MP3 where the container
// carries it.
const char* GenericAudio(const EncoderSettings& settings, const char* containerName)
{
    if (settings.audioCodec == u"amr")
    {
        return kAmrNarrowBand;
    }
    if (settings.audioCodec == u"mp3" && std::strcmp(containerName, "mp4") == 0)
    {
        return "libmp3lame";
    }
    return "aac";
}
} // namespace

EncoderChoice ChooseEncoders(const EncoderSettings& settings, const char* containerName)
{
    switch (settings.family)
    {
    case ProfileFamily::Generic:
    {
        EncoderChoice choice{settings.videoCodec == u"h263" ? "h263" : "libx264",
                             GenericAudio(settings, containerName)};
        // FFmpeg's MP4 muxer refuses AMR, which the ISO file format carries
        // as 3GP files do; its 3GP muxer writes the same boxes.
        if (std::strcmp(choice.audio, kAmrNarrowBand) == 0 &&
            std::strcmp(containerName, "mp4") == 0)
        {
            choice.muxer = "3gp";
            choice.brand = "mp42";
        }
        return choice;
    }
    case ProfileFamily::Mp3:
        return {nullptr, "libmp3lame"};
    case ProfileFamily::Wave:
        return {nullptr, "pcm_s16le"};
    case ProfileFamily::Wma:
        return {nullptr, "wmav2"};
    case ProfileFamily::Wmv:
        // Windows Media Video 9 has no encoder here; version 8 is the nearest.
        return {"wmv2", "wmav2"};
    }
    return {};
}

const char* ProfileContainer(const EncoderSettings& settings)
{
    switch (settings.family)
    {
    case ProfileFamily::Generic:
        return settings.videoCodec == u"h263" ? "3gp" : "mp4";
    case ProfileFamily::Mp3:
        return "mp3";
    case ProfileFamily::Wave:
        return "wav";
    case ProfileFamily::Wma:
    case ProfileFamily::Wmv:
        return "asf";
    }
    return nullptr;
}
} // namespace sablecode
