#pragma once

// The byte stream through which playlist and side files are read and
// written: whole-byte reads and writes, buffered by the implementations so
// that the codecs may go one byte at a time. A writer's bytes are only
// certain to be out after Flush answers S_OK; the destructor flushes too
// but cannot report a failure.

#include "platform/base/wintypes.h"

#include <memory>

class IByteStream
{
public:
    virtual ~IByteStream() = default;
    // S_OK with *read bytes (0 only at the end); a failure code otherwise.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    // S_OK when all count bytes were taken.
    virtual HRESULT Write(const void* buffer, ULONG count) = 0;
    virtual HRESULT Flush() = 0;
};

using ByteStreamPtr = std::unique_ptr<IByteStream>;
