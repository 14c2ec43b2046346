/*
 * Turns an exchange kind into the path of its file and reads the flag that says a sync is under
 * way. Both kinds share one folder below the local application data, and GetExchangeFilePath
 * builds on GetExchangeFolder. IsSyncRunning takes the folder from its caller, so it also works on
 * a folder found elsewhere.
 */
#include "tools/itunes/ExchangeFiles.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/fs/known_folders.h"

#include <string>
#include <system_error>

namespace
{
constexpr std::string_view kTsyWord = "TSY";
constexpr std::string_view kITuneWord = "ITune";
} // namespace

std::optional<ExchangeKind> ParseExchangeKind(std::string_view word)
{
    if (platform::base::EqualsAsciiNoCase(word, kTsyWord))
    {
        return ExchangeKind::TSY;
    }
    if (platform::base::EqualsAsciiNoCase(word, kITuneWord))
    {
        return ExchangeKind::ITune;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> GetExchangeFolder()
{
    auto local = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
    if (!local)
    {
        return std::nullopt;
    }
    return *local / "Corvana" / "Corvana Tessaly Dare" / "Playlist";
}

BOOL GetExchangeFilePath(ExchangeKind kind, std::filesystem::path& path)
{
    auto folder = GetExchangeFolder();
    if (!folder)
    {
        return FALSE;
    }
    // The path is set even when the file turns out to be missing; it stays untouched only when the
    // folder is unknown.
    path = *folder / (kind == ExchangeKind::TSY ? "TSYExchange.xml" : "ITuneExchange.xml");
    std::error_code error;
    // With the error code given, a failed lookup does not throw but yields a status that does not
    // count as existing, so the result is FALSE.
    const auto status = std::filesystem::status(path, error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::filesystem::path SyncFlagFile(const std::filesystem::path& exchangeFolder)
{
    return exchangeFolder / "Exchange.ini";
}

BOOL IsSyncRunning(const std::filesystem::path& exchangeFolder)
{
    char value[MAX_PATH] = {};
    const std::string file = SyncFlagFile(exchangeFolder).string();
    platform::config::GetPrivateProfileString("Config", "IsSyncing", "", value, sizeof value,
                                              file.c_str());
    return platform::base::EqualsAsciiNoCase(std::string_view(value), "True");
}
