#pragma once

// The contacts sync's logger (tag "SyncMgt"), kept for the life of the
// process. Null when the logging library cannot be had; callers skip the
// write then. Lines name ids and counts only, never what a contact holds.

#include "platform/logging/ledgerline.h"

[[nodiscard]] bool InitSyncMgtLogger();
Ledgerline::ILogger* GetSyncMgtLogger();
