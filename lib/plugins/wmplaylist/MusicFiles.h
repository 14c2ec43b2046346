#pragma once

// The files of the player's library: every regular file below the music
// folder (a link to one too), hidden names and the playlist folder left
// out, links to folders not followed, in the order of their paths as
// std::filesystem::path compares them (name by name, folder by folder).
// Read by a walk of the folders' listings that builds no path object per
// file: a library holds a hundred thousand.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Nothing when the music folder, or one below it, cannot be read for
// another reason than its permissions (a folder this user may not read is
// left out).
std::optional<std::vector<std::string>> ListMusicFiles(const std::filesystem::path& musicFolder,
                                                       const std::filesystem::path& playlistFolder);
