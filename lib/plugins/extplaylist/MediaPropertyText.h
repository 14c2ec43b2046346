#pragma once

// The texts in which both playlist plug-ins answer the numeric media
// properties: a 64-bit value as its two signed 32-bit halves, high first,
// each zero-padded to 20 characters (a negative half keeps its minus sign
// within the 20), and an id as 16 lower-case hexadecimal digits, high word
// first. Out buffers hold MAX_PATH units.

#include "platform/base/format.h"
#include "platform/base/wintypes.h"

inline void WriteSplitDecimal(WCHAR* out, UINT64 value)
{
    platform::base::FormatToBuffer(out, MAX_PATH, u"%020d%020d",
                                   static_cast<INT32>(static_cast<UINT32>(value >> 32)),
                                   static_cast<INT32>(static_cast<UINT32>(value)));
}

inline void WriteItemIdText(WCHAR* out, UINT64 id)
{
    platform::base::FormatToBuffer(out, MAX_PATH, u"%08x%08x", static_cast<UINT32>(id >> 32),
                                   static_cast<UINT32>(id));
}
