#pragma once

// How far a database's write-ahead log stands, read from its shared-memory
// index as SQLite documents it (native byte order): a test looks without
// taking part, so it neither holds frames nor folds any back itself.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace corvana::testing
{
struct LogState
{
    std::uint32_t frames = 0; // frames the log holds
    std::uint32_t copied = 0; // of them, folded back into the file
};

inline LogState LogStateOf(const std::filesystem::path& file)
{
    std::ifstream index(file.string() + "-shm", std::ios::binary);
    char header[104] = {};
    index.read(header, sizeof header);
    LogState state;
    std::memcpy(&state.frames, header + 16, sizeof state.frames);
    std::memcpy(&state.copied, header + 96, sizeof state.copied);
    return state;
}
} // namespace corvana::testing
