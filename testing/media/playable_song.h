#pragma once

// Test support: a song's bytes that a media reader takes for a song (a few
// frames of silent MPEG-1 Layer III audio, 128 kbit/s at 44.1 kHz) followed
// by a marker of the test's own, so a test can tell its songs apart and
// find each one's marker on the other side of a copy.

#include <string>
#include <string_view>

namespace corvana::testing
{
inline const std::string& SongFrames()
{
    // Each frame: its header, then the rest of its 417 bytes (side
    // information and main data all zero: silence).
    static const std::string frames = []
    {
        constexpr std::size_t kFrameBytes = 417;
        constexpr int kFrames = 4;
        std::string frame(kFrameBytes, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        frame[3] = '\x44';
        std::string all;
        for (int i = 0; i < kFrames; ++i)
        {
            all += frame;
        }
        return all;
    }();
    return frames;
}

inline std::string PlayableSong(std::string_view marker)
{
    return SongFrames() + std::string(marker);
}

// The marker of a song's bytes; bytes that are no such song as they are.
inline std::string SongMarker(std::string bytes)
{
    if (bytes.compare(0, SongFrames().size(), SongFrames()) == 0)
    {
        bytes.erase(0, SongFrames().size());
    }
    return bytes;
}
} // namespace corvana::testing
