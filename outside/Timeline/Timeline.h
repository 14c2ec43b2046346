#pragma once

// A timeline file: the caller's description of what a render shows, one
// entry after the other (docs/timelines.md). A clip is the part of a media
// file between its in and out points; a picture is a still shown for a
// duration. The timeline lasts as long as its entries together, whatever
// its sources hold: a render pads a source that ends early.
//
// Guarantees: a timeline that parses has at least one entry, every source
// is an absolute path, and every length is positive and finite. Nothing
// here opens a source.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace timeline
{
enum class EntryKind
{
    Clip,
    Picture,
};

struct Entry
{
    EntryKind kind = EntryKind::Clip;
    std::filesystem::path source;
    double start = 0.0;  // seconds into the source (a clip's in point; 0 for a picture)
    double length = 0.0; // seconds the entry lasts
};

struct Timeline
{
    std::vector<Entry> entries;

    // Seconds, the sum of the entries' lengths.
    double Duration() const;
};

// The timeline of the bytes; nothing, with the reason in `error`, when they
// are no timeline.
std::optional<Timeline> Parse(std::string_view bytes, std::string* error = nullptr);
// The same for a file.
std::optional<Timeline> ReadFile(const std::filesystem::path& file, std::string* error = nullptr);
} // namespace timeline
