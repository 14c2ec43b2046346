#pragma once

// How a conversion or a render stops on a failure: it throws the error
// report it ends with, and the job reports it.

#include "platform/base/wintypes.h"

namespace sablecode
{
struct ConversionError
{
    LONG report;
};

inline void Check(bool condition, LONG report)
{
    if (!condition)
    {
        throw ConversionError{report};
    }
}
} // namespace sablecode
