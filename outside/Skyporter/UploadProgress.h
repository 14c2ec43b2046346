#pragma once

// The byte counts of an upload as its progress record carries them: the
// record's fields are 32-bit, so the counts of a file of 4 GiB or more are
// scaled down together (the total to the largest value that fits), which
// keeps the ratio of done to total that the record's readers turn into a
// percent. Counts are 64-bit everywhere else.

#include "outside/Skyporter/SkyporterRecords.h"

#include <algorithm>
#include <cstdint>

inline void PutUploadCounts(WebUploadProgress& progress, std::uint64_t done, std::uint64_t total)
{
    int shift = 0;
    while ((total >> shift) > 0xFFFFFFFFull)
    {
        ++shift;
    }
    progress.ulDone = static_cast<std::uint32_t>(std::min(done, total) >> shift);
    progress.ulTotal = static_cast<std::uint32_t>(total >> shift);
}
