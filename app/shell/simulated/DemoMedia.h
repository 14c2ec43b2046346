#pragma once

// The demo's files: the PC's music (three songs and the media player's two
// playlists), pictures, a video and an address book of two contacts and a
// group in the home folder, and on the phone's internal memory a photo and
// two episodes of a podcast. Songs, pictures and the video are made with
// ffmpeg.

#include <filesystem>

// Makes each demo file that is missing.
void MakeMedia(const std::filesystem::path& home, const std::filesystem::path& phone);
