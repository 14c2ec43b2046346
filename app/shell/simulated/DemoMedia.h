#pragma once

// The demo's files: the PC's music (three songs and the media player's two
// playlists), pictures, a video and an address book of two contacts and a
// group in the home folder, and on the phone's internal memory a photo and
// two episodes of a podcast. Songs, pictures and the video are made with
// ffmpeg.

#include <filesystem>

// The mark a root's demo files were made in it, in the root.
inline constexpr const char* kDemoMadeMark = "demo-made";

// Makes the demo's files when the root is new (it has no mark yet), then
// marks it; a later start makes none of them, so a file the person deleted
// stays deleted. When a file cannot be made the root stays unmarked and the
// next start makes what is missing. False when not all of them are there.
bool MakeDemoFilesOnce(const std::filesystem::path& root, const std::filesystem::path& home,
                       const std::filesystem::path& phone);
