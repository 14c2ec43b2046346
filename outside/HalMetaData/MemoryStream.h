#pragma once

// An IStream over bytes held in memory, read-only, for handing a picture
// to a caller that reads it in blocks.

#include "platform/com/stream.h"

#include <vector>

namespace HalMetaData
{
// A stream with one reference over a copy of the bytes; null when memory
// runs out.
IStream* NewMemoryStream(std::vector<unsigned char> bytes);
} // namespace HalMetaData
