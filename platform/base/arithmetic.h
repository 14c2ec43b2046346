#pragma once

// MulDiv: a * b / c with a 64-bit intermediate, rounded half away from
// zero; -1 when c is 0 or the result does not fit 32 bits.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <cstdlib>
#include <limits>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
constexpr int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
    {
        return -1;
    }
    long long product = static_cast<long long>(number) * numerator;
    long long half = (denominator < 0 ? -static_cast<long long>(denominator) : denominator) / 2;
    bool negative = (product < 0) != (denominator < 0);
    long long magnitude = (product < 0 ? -product : product) + half;
    long long quotient =
        magnitude / (denominator < 0 ? -static_cast<long long>(denominator) : denominator);
    long long result = negative ? -quotient : quotient;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
    {
        return -1;
    }
    return static_cast<int>(result);
}
} // namespace platform::base
CORVANA_PLATFORM_API_END
