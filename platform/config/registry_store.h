#pragma once

// The persistent registry store behind the Reg* functions (registry.h).
//
// The machine's hives (HKEY_LOCAL_MACHINE with HKEY_CLASSES_ROOT inside it,
// HKEY_USERS) live in one file, the user's hive (HKEY_CURRENT_USER) in
// another, in fs::GetRegistryFolder - below CORVANA_ROOT when it is set.
// Guarantees: every change is written through a temporary file and a
// rename before the call returns, so readers and a crash see the store
// before or after a change, never half of it; writers of one file, in any
// process, take an exclusive lock on a lock file beside it and reload the
// store when another process changed it, so concurrent changes are never
// lost; readers reload whenever the file changed and need no lock.
// A store file that does not parse is never overwritten: reads and writes
// then fail with ERROR_BADDB.
// Costs: every change rewrites the whole file with fsync; the store is
// meant for settings, not bulk data.

#include "platform/config/registry_key.h"

#include <functional>

namespace platform::config
{
enum class RegistryHive
{
    LocalMachine,
    CurrentUser,
    Users,
};

// Runs the function on the hive's root under the store's locks. A write
// function sets changed when it modified the tree; the store is then saved.
// Both return the function's code, or the store's own failure.
LONG ReadRegistry(RegistryHive hive, const std::function<LONG(const CRegistryKey& root)>& read);
LONG WriteRegistry(RegistryHive hive,
                   const std::function<LONG(CRegistryKey& root, bool& changed)>& write);
} // namespace platform::config
