/*
 * Serves reads at any position by cutting them into fixed-size blocks and copying from a small
 * cache. Read asks Block for each block it touches, and Block answers from m_blocks or fetches
 * through ReadPartialObject. Seek only moves m_position and sends nothing to the device. m_blocks
 * and m_recent must hold the same set of indexes, since eviction takes its victim from the list
 * and erases it from the map.
 */
#include "lib/device/portable/MtpSeekDataStream.h"

#include "lib/device/portable/MtpVendorCommands.h"

#include <algorithm>
#include <cstring>

namespace Portawrap
{
namespace wpd = platform::wpd;

// The block count is rounded up so that a short last block counts: 10 bytes in blocks of 4 give
// (10 + 3) / 4 = 3. blockSize must not be zero, as it is the divisor here and in Read.
CMtpSeekDataStream::CMtpSeekDataStream(wpd::IPortableDevice& device, std::u16string objectId,
                                       std::uint64_t size, std::uint32_t blockSize)
    : m_device(device), m_objectId(std::move(objectId)), m_size(size), m_blockSize(blockSize),
      m_blockCount(static_cast<std::uint32_t>((size + blockSize - 1) / blockSize))
{
}

// The pointer handed back refers into m_blocks and holds only until a later call evicts that
// block, so Read copies from it before asking for the next.
HRESULT CMtpSeekDataStream::Block(std::uint32_t index, const std::vector<std::uint8_t>*& block)
{
    if (auto it = m_blocks.find(index); it != m_blocks.end())
    {
        m_recent.remove(index);
        m_recent.push_front(index);
        block = &it->second;
        return S_OK;
    }
    // This block and the next ones, in one request.
    const std::uint32_t last = std::min(index + kReadAhead, m_blockCount) - 1;
    // With size 10 and blocks of 4, index 0 fetches bytes 0 to 8 (blocks 0 and 1), while index 2
    // has no successor and fetches only bytes 8 to 10.
    const std::uint64_t offset = std::uint64_t{index} * m_blockSize;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{last + 1} * m_blockSize, m_size);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(end - offset));
    ULONG read = 0;
    if (HRESULT hr = ReadPartialObject(m_device, m_objectId, static_cast<ULONG>(data.size()),
                                       offset, data.data(), &read);
        FAILED(hr))
    {
        return hr;
    }
    // A short answer fails the whole request before anything is cached, so a cached block is
    // always complete.
    if (read != data.size())
    {
        return E_FAIL;
    }
    for (std::uint32_t i = index; i <= last; ++i)
    {
        // The block read ahead may be cached already; skipping it keeps its index from entering
        // m_recent twice.
        if (m_blocks.count(i) == 0)
        {
            const std::size_t from = std::size_t{i - index} * m_blockSize;
            const std::size_t to = std::min(from + m_blockSize, data.size());
            m_blocks[i].assign(data.begin() + static_cast<std::ptrdiff_t>(from),
                               data.begin() + static_cast<std::ptrdiff_t>(to));
            m_recent.push_back(i);
        }
    }
    // The requested block goes to the front so that the eviction below can't drop it before its
    // address is taken.
    m_recent.remove(index);
    m_recent.push_front(index);
    while (m_blocks.size() > kMaxBlocks)
    {
        m_blocks.erase(m_recent.back());
        m_recent.pop_back();
    }
    block = &m_blocks.at(index);
    return S_OK;
}

HRESULT CMtpSeekDataStream::Read(void* buffer, ULONG count, ULONG* read)
{
    if (!buffer || count == 0)
    {
        return E_INVALIDARG;
    }
    // Clamping the position to the size keeps the unsigned subtraction from wrapping.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(count, m_size - std::min(m_position, m_size));
    if (read)
    {
        *read = 0;
    }
    if (wanted == 0)
    {
        return S_FALSE;
    }
    std::uint64_t copied = 0;
    while (copied < wanted)
    {
        const std::uint64_t at = m_position + copied;
        const std::vector<std::uint8_t>* block = nullptr;
        if (HRESULT hr = Block(static_cast<std::uint32_t>(at / m_blockSize), block); FAILED(hr))
        {
            // Blocks copied earlier in this call are not reported: *read stays 0 and m_position is
            // unchanged, so the same read can be repeated.
            return hr;
        }
        // With blocks of 4, position 6 lies in block 1 at offset 2, so at most 2 bytes are copied
        // before the loop moves to block 2.
        const std::size_t from = static_cast<std::size_t>(at % m_blockSize);
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(block->size() - from, wanted - copied));
        std::memcpy(static_cast<std::uint8_t*>(buffer) + copied, block->data() + from, n);
        copied += n;
    }
    m_position += copied;
    if (read)
    {
        *read = static_cast<ULONG>(copied);
    }
    return S_OK;
}

HRESULT CMtpSeekDataStream::Seek(LONGLONG offset, DWORD origin, ULONGLONG* position)
{
    LONGLONG target = 0;
    switch (origin)
    {
    case 0:
        target = offset;
        break;
    case 1:
        target = static_cast<LONGLONG>(m_position) + offset;
        break;
    case 2:
        target = static_cast<LONGLONG>(m_size) + offset;
        break;
    default:
        return E_FAIL;
    }
    // A target equal to the size is allowed; the next Read there returns S_FALSE.
    if (target < 0 || target > static_cast<LONGLONG>(m_size))
    {
        return E_FAIL;
    }
    m_position = static_cast<std::uint64_t>(target);
    if (position)
    {
        *position = m_position;
    }
    return S_OK;
}
} // namespace Portawrap
