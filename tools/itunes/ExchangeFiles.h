#pragma once

// Where Orchardfeed's exchange files lie and whether a sync is writing
// them. Another program writes the exchange file of a kind and the sync
// flag ("Exchange.ini", [Config] IsSyncing) into the exchange folder; the
// flag is written through the INI functions, whose lock on the file
// (config::GetProfileLockFile) Orchardfeed holds from its look at the flag
// until it has deleted the exchange file.

#include "platform/base/wintypes.h"

#include <filesystem>
#include <optional>
#include <string_view>

enum class ExchangeKind
{
    TSY,   // the suite's own playlist folder in iTunes
    ITune, // playlists at the top of the iTunes library
};

// "TSY" or "ITune" in any letter case.
std::optional<ExchangeKind> ParseExchangeKind(std::string_view word);

// The local application-data folder's "Corvana/Corvana Tessaly Dare/Playlist"
// (not created); nullopt when the folder is not known.
std::optional<std::filesystem::path> GetExchangeFolder();

// TRUE with the exchange file of the kind when it exists and is no folder.
[[nodiscard]] BOOL GetExchangeFilePath(ExchangeKind kind, std::filesystem::path& path);

// "Exchange.ini" of the exchange folder.
std::filesystem::path SyncFlagFile(const std::filesystem::path& exchangeFolder);

// TRUE when the flag file says "IsSyncing" = "True" (any letter case) in
// section "Config"; a missing file or any other value means no sync.
BOOL IsSyncRunning(const std::filesystem::path& exchangeFolder);
