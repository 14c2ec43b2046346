#pragma once

// Applying one exchange file to iTunes through its automation interface.
// The "ITune" kind works on playlists found by name in the library; the
// "TSY" kind works inside the suite's own playlist folder, found again by
// the persistent id kept under "TSYPlsFolder". Each Apply answers S_FALSE
// when the file does not exist, S_OK when every change it asks for was
// made (a playlist or track it names that iTunes no longer has is
// reported and passed over), and a failure when the file was refused,
// iTunes could not be reached or one of the changes failed; the changes
// after a failed one are still tried, and what was made stays made and is
// marked beside the file (AppliedMarks), so that the next run of the same
// file makes only the changes still missing.

#include "platform/base/wintypes.h"
#include "tools/itunes/ExchangeFiles.h"

#include <filesystem>

[[nodiscard]] HRESULT ApplyITunesExchange(const std::filesystem::path& file);
[[nodiscard]] HRESULT ApplyLibraryExchange(const std::filesystem::path& file);

// TRUE when the file's changes were all applied.
[[nodiscard]] BOOL WriteToiTunes(ExchangeKind kind, const std::filesystem::path& file);
