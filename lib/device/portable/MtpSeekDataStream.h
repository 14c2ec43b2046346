#pragma once

// A read-only, seekable view of an object's data that reads it in blocks
// of the device's optimal read size through MTP GetPartialObject (the WPD
// vendor-extension commands). It keeps at most kMaxBlocks blocks, the least
// recently used going first, and a read that misses fetches the following
// block in the same request, so reading on sequentially costs one round
// trip per two blocks and memory stays bounded whatever the object's size.
// Not locked: one client uses a stream at a time, holding the device's
// transfer resource while it is open.

#include "platform/wpd/device.h"

#include <cstdint>
#include <list>
#include <map>
#include <vector>

namespace Portawrap
{
class CMtpSeekDataStream : public platform::wpd::IDataStream
{
public:
    static constexpr std::size_t kMaxBlocks = 8;
    static constexpr std::uint32_t kReadAhead = 2;

    CMtpSeekDataStream(platform::wpd::IPortableDevice& device, std::u16string objectId,
                       std::uint64_t size, std::uint32_t blockSize);

    // S_FALSE with nothing read at the end of the object.
    [[nodiscard]] HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    // E_FAIL for a position past the end or an unknown origin.
    [[nodiscard]] HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* position) override;
    [[nodiscard]] HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT Commit() override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT Revert() override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT GetObjectID(std::u16string&) override { return E_NOTIMPL; }
    std::size_t CachedBlocks() const { return m_blocks.size(); }

private:
    [[nodiscard]] HRESULT Block(std::uint32_t index, const std::vector<std::uint8_t>*& block);

    platform::wpd::IPortableDevice& m_device;
    std::u16string m_objectId;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
    std::uint32_t m_blockSize;
    std::uint32_t m_blockCount;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_blocks;
    std::list<std::uint32_t> m_recent; // most recent first
};
} // namespace Portawrap
