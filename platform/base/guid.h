#pragma once

// GUIDs as the COM layer and the suite's records carry them, and their
// registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <compare>
#include <optional>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

static_assert(sizeof(GUID) == 16);

inline constexpr GUID GUID_NULL{};

namespace platform::base
{
// Upper-case hexadecimal in braces, as StringFromGUID2 writes it.
std::u16string GuidToString(const GUID& guid);
std::string GuidToUtf8(const GUID& guid);

// Accepts exactly the braced form, hexadecimal digits of either case.
std::optional<GUID> ParseGuid(std::u16string_view text);
std::optional<GUID> ParseGuid(std::string_view text);

// A new random (version 4) GUID from the kernel's random source.
GUID CreateGuid();
} // namespace platform::base
CORVANA_PLATFORM_API_END
