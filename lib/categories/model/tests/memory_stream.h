/*
 * Keeps the bytes in one string with a read position. Read copies from that position and moves it
 * on, while Write appends at the end and leaves it alone, so written bytes can be read back
 * through the same object.
 */
#pragma once

// A byte stream over a string, for tests of what reads and writes streams.

#include "lib/categories/model/ByteStream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace shelver_test
{
class MemoryStream final : public IByteStream
{
public:
    explicit MemoryStream(std::string content = {}) : m_content(std::move(content)) {}

    // At the end it still answers S_OK; a count of zero marks it.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        *read = static_cast<ULONG>(std::min<std::size_t>(count, m_content.size() - m_position));
        std::memcpy(buffer, m_content.data() + m_position, *read);
        m_position += *read;
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count) override
    {
        m_content.append(static_cast<const char*>(buffer), count);
        return S_OK;
    }
    HRESULT Flush() override { return S_OK; }
    const std::string& Content() const { return m_content; }

private:
    std::string m_content;
    std::size_t m_position = 0;
};
} // namespace shelver_test
