#pragma once

// iTunes' persistent ids: 64 bits, handed to iTunes as two 32-bit halves.
// The exchange files and the registry write them as hexadecimal text, the
// high half first ("00000A1B0000FF02").

#include "platform/base/wintypes.h"

#include <optional>
#include <string>
#include <string_view>

struct PersistentId
{
    LONG high = 0;
    LONG low = 0;

    friend bool operator==(const PersistentId&, const PersistentId&) = default;
};

// The whole text as one number: 1 to 16 hexadecimal digits of either case
// and nothing else. nullopt for an empty text, any other character or more
// digits than 64 bits hold.
std::optional<PersistentId> ParsePersistentId(std::u16string_view text);

// 16 upper-case digits, the high half first ("%08lX%08lX").
std::u16string FormatPersistentId(PersistentId id);
