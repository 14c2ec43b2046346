#pragma once

// The sync window reloads the program's data when a sync is over (the PC's
// and the phone's media managers, the data providers); a case drops what
// its windows made, before the libraries behind them go with the process.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"

namespace sync_window_testing
{
inline void DropReloadedData()
{
    DestroyDataProviders();
    DestoryShelverDev();
    DestoryShelverPC();
}
} // namespace sync_window_testing
