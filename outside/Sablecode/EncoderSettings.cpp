#include "outside/Sablecode/EncoderSettings.h"

#include <cstring>

namespace sablecode
{
namespace
{
// The audio of a generic (MPEG-4 family) profile: AAC low complexity stands
// in for high-efficiency AAC and AMR narrow band, which Debian's FFmpeg
// cannot encode, and for Windows Media audio, which MP4 and 3GP files cannot
// carry; MP3 stays MP3 where the container carries it.
const char* GenericAudio(const EncoderSettings& settings, const char* containerName)
{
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
        return {settings.videoCodec == u"h263" ? "h263" : "libx264",
                GenericAudio(settings, containerName)};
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
} // namespace sablecode
