#pragma once

// The main program's binding of the album sync engine: loads "Tidewell.dll"
// from the program folder, opens one album sync session from a block filled
// from the settings, the device manager and the transfer settings,
// registers the media sync's event callback, and forwards the media sync's
// requests to the engine's NTidewell_ functions, each looked up by name at
// the moment of the call. One wrapper belongs to one media sync and lives as
// long as it.
//
// The album database is the PIM store's "Database/pim.db" in the user data
// folder, opened with the application settings AlbumDbUserName and
// AlbumDbPassword ("userName" and "marigold" when absent; the file is plain
// SQLite and these protect nothing).
//
// Limits: no lock of its own. A missing library, export or session makes
// the call that needs it fail with a logged line; nothing is retried.

#include "lib/albumsync/TidewellRecords.h"
#include "platform/module/library.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTidewellWrapper
{
public:
    CTidewellWrapper() = default;
    ~CTidewellWrapper();
    CTidewellWrapper(const CTidewellWrapper&) = delete;
    CTidewellWrapper& operator=(const CTidewellWrapper&) = delete;

    // Loads the library, opens the session (once) and registers the callback
    // with the user data; false without a library, export or session.
    [[nodiscard]] bool Init(AlbumSyncCallback callback, std::uintptr_t userData,
                            std::int32_t photoWidth, std::int32_t photoHeight);

    [[nodiscard]] bool SetCategoryInfo(const AlbumSyncCategoryInfo* info);
    [[nodiscard]] bool SetSyncAlbumInfo(const AlbumSyncAlbumRequest* album);
    [[nodiscard]] bool SetSyncLastImportInfo(const AlbumSyncLastImported* record);
    [[nodiscard]] bool PrepareSync();
    [[nodiscard]] bool StartSync();
    [[nodiscard]] bool Cancel();
    // kind: album sync numbering 0 photo, 1 music, 2 video, 3 podcast.
    [[nodiscard]] bool GetReporter(std::int32_t kind, AlbumSyncReport* report);
    // The kind's failed files, a file the engine counts n times listed n times.
    [[nodiscard]] bool GetFailedFileList(std::int32_t kind,
                                         std::vector<std::unique_ptr<AlbumSyncFailedFile>>* list);

    // Fills what the block takes from the settings, the device manager and
    // the transfer settings; false when a setting or a text does not fit
    // (the block then keeps what was filled).
    [[nodiscard]] static bool FillSyncInfo(AlbumSyncInfo* info, std::int32_t photoWidth,
                                           std::int32_t photoHeight);

private:
    template <class Function>
    Function Bind(const char* name) const
    {
        return m_hModule ? platform::module::GetProc<Function>(m_hModule, name) : nullptr;
    }

    HTidewell m_hSession = nullptr;
    HMODULE m_hModule = nullptr;
    HMODULE m_hTransferModule = nullptr;
};
