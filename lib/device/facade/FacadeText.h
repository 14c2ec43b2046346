#pragma once

// Texts of the callers' fixed-size records and device ids, as every part of
// the device library reads them.

#include "outside/Gearbox/Gearbox.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace facade
{
// A Windows path's length limit, the size of the callers' path fields.
constexpr std::size_t kPathChars = 260;

// A field of the caller's record, read up to its end, terminated or not.
inline std::u16string_view Field(const WCHAR* field, std::size_t size)
{
    return std::u16string_view(field, std::find(field, field + size, u'\0') - field);
}

inline std::u16string FieldText(const WCHAR* field, std::size_t size)
{
    return std::u16string(Field(field, size));
}

// The device id in the form the device layers store.
inline std::u16string Converted(const WCHAR* deviceId)
{
    WCHAR converted[kPathChars] = {};
    if (!DA_ConvertDeivceId(deviceId, converted, 1))
    {
        return {};
    }
    converted[kPathChars - 1] = 0;
    return converted;
}
} // namespace facade
