#pragma once

// Media files the media tests read, made once per test program with
// ffmpeg (tagged audio of five kinds, a JPEG with camera data and GPS from a
// tiny EXIF writer, a PNG) into a folder of the program's own; each test
// copies what it needs into its own root.

#include "testing/child_process.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvana::testing
{
struct AudioFixture
{
    const char* name;    // the file name, with its extension
    const char* encoder; // ffmpeg's codec options
    bool editable;       // an extension whose tags the service edits
    const char* codec;   // as ffprobe names it
};

// mp3, m4a, ogg, flac, wma: title "Title <ext>", artist "Artist", album
// "Album", genre "Rock", track 3, year 2004, one second of a tone.
const std::vector<AudioFixture>& AudioFixtures();
constexpr const char* kPhotoName = "photo.jpg";
constexpr const char* kPngName = "cover.png";       // 1000 by 1000
constexpr const char* kJpegCoverName = "cover.jpg"; // 300 by 300

// The folder of the made files (made on first use).
const std::filesystem::path& MediaFolder();
// Copies a made file into the folder under the name, returning its path.
std::filesystem::path CopyMedia(const std::string& fixture, const std::filesystem::path& folder,
                                const std::string& name = "");
// What ffprobe reads of the file's first audio stream and its tags, by
// lower-cased key ("codec_name", "duration", "tag:title", "tag:date", ...;
// a stream's tags win over the container's).
std::map<std::string, std::string> Probe(const std::filesystem::path& file);
// Runs a program; its output with its errors, or "<failed>" and that.
std::string Run(const std::vector<std::string>& args);
// Makes a tagged tone of the given kind at the path.
void MakeTone(const AudioFixture& fixture, const std::filesystem::path& path,
              const std::string& title, double seconds = 1.0);
} // namespace corvana::testing
