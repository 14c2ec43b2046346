#pragma once

// The atom table: small numbers that stand for names, compared without
// regard to case. String atoms and registered window messages share it and
// are numbered from 0xC000; "#n" names an integer atom n below 0xC000.
// The table is the process's: a registered message number is the same for
// every thread of the process, not across processes.

#include "platform/base/export.h"
#include "platform/msg/types.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::msg
{
// Adds a reference to the name (0 for an empty or over-long name, or a full table).
ATOM GlobalAddAtomW(LPCWSTR name);
ATOM GlobalFindAtomW(LPCWSTR name);
// Drops a reference; the atom goes with its last one. Returns 0.
ATOM GlobalDeleteAtom(ATOM atom);
// Copies the name (cut to the buffer, terminated); its length, or 0.
UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size);

// A message number for the name, the same on every call; never freed.
UINT RegisterWindowMessageW(LPCWSTR name);
} // namespace platform::msg
CORVANA_PLATFORM_API_END
