/*
 * Releases what the reply records hold through raw pointers, matching each release to its
 * allocation, while strings and vectors clean up after themselves.
 */
#include "lib/agentclients/portal/ReplyRecords.h"

#include <cstdlib>

namespace Pixpost
{
PixpostReplyBody::~PixpostReplyBody()
{
    // An empty body still has its buffer.
    std::free(data);
    data = nullptr;
    length = 0;
}

PixpostGroupNames::~PixpostGroupNames()
{
    // Slots not filled yet must be null, which delete[] ignores.
    for (std::int32_t i = 0; names && i < count; ++i)
    {
        delete[] names[i];
    }
    delete[] names;
}

PixpostImageData::~PixpostImageData()
{
    format = 0;
    delete body;
}

PixpostDeviceStatus::~PixpostDeviceStatus()
{
    for (std::int32_t i = 0; memory && i < memoryCount; ++i)
    {
        if (memory[i] && memory[i]->tag != 0)
        {
            memory[i]->tag = 0;
            delete memory[i];
        }
    }
    delete[] memory;
    memoryCount = 0;
}
} // namespace Pixpost
