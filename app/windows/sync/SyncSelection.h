#pragma once

// Which tasks a sync queues: what the user chose (read from the data
// providers, the device manager and the profile) and the queue it makes.

#include "app/sync/SyncManager.h"

#include <cstdint>
#include <vector>

// What the user chose to sync, and what the queue depends on besides.
struct SyncSelection
{
    bool bMedia = false;
    bool bContacts = false;
    bool bFitness = false;
    // Music syncs with the linked library's player, whose library must settle first.
    bool bLibraryWait = false;
    bool bPlayerRunning = false;
    std::int32_t lDeviceMode = 0;
    std::int32_t lVolumeType = 0;
};

// The tasks of a selection, in the order they run; empty for nothing chosen.
std::vector<SyncTask> BuildSyncTasks(const SyncSelection& selection);
// The selection from the data providers, the device manager and the profile.
SyncSelection ReadSyncSelection();
// Whether the contacts take part in the next sync, as the program's contacts
// page chose for a phone with contacts sync; without one they never do.
using ContactsChoiceQuery = bool (*)();
void SetContactsChoiceQuery(ContactsChoiceQuery query);
// Whether the profile's linked library is Windows Media Player and it runs.
bool IsWmpLibraryInUse();
// Whether the player of the profile's linked library runs.
bool IsLibraryPlayerRunning();
