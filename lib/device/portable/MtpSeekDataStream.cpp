#include "lib/device/portable/MtpSeekDataStream.h"

#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"

#include <algorithm>
#include <cstring>

namespace Portawrap
{
namespace wpd = platform::wpd;

namespace
{
HRESULT Send(wpd::IPortableDevice& device, const PROPERTYKEY& command, wpd::ValueSet parameters,
             wpd::ValueSet& results)
{
    parameters.Set(wpd::WPD_PROPERTY_COMMON_COMMAND_CATEGORY, command.fmtid);
    parameters.Set(wpd::WPD_PROPERTY_COMMON_COMMAND_ID, command.pid);
    if (HRESULT hr = device.SendCommand(parameters, results); FAILED(hr))
    {
        return hr;
    }
    const auto hr = results.Error(wpd::WPD_PROPERTY_COMMON_HRESULT);
    return hr ? *hr : E_FAIL;
}
} // namespace

HRESULT ReadPartialObject(wpd::IPortableDevice& device, const std::u16string& objectId,
                          std::uint64_t offset, std::uint32_t count,
                          std::vector<std::uint8_t>& data)
{
    const auto handle = wpd::ParseHandleObjectId(objectId);
    if (!handle || *handle == 0 || count == 0)
    {
        return E_INVALIDARG;
    }
    wpd::ValueSet start, results;
    start.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_CODE,
              std::uint32_t{wpd::MTP_OPERATION_GET_PARTIAL_OBJECT});
    start.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS, wpd::Numbers{*handle, offset, count});
    if (HRESULT hr = Send(device, wpd::WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, start,
                          results);
        FAILED(hr))
    {
        return hr;
    }
    const auto context = results.String(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);
    if (!context)
    {
        return E_FAIL;
    }
    wpd::ValueSet read;
    read.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, *context);
    read.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, std::uint64_t{count});
    HRESULT hr = Send(device, wpd::WPD_COMMAND_MTP_EXT_READ_DATA, read, results);
    if (SUCCEEDED(hr))
    {
        data = results.ByteList(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_DATA).value_or(wpd::Bytes());
    }
    wpd::ValueSet end;
    end.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, *context);
    wpd::ValueSet ignored;
    Send(device, wpd::WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, end, ignored);
    return hr;
}

CMtpSeekDataStream::CMtpSeekDataStream(wpd::IPortableDevice& device, std::u16string objectId,
                                       std::uint64_t size, std::uint32_t blockSize)
    : m_device(device), m_objectId(std::move(objectId)), m_size(size), m_blockSize(blockSize),
      m_blockCount(static_cast<std::uint32_t>((size + blockSize - 1) / blockSize))
{
}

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
    const std::uint64_t offset = std::uint64_t{index} * m_blockSize;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{last + 1} * m_blockSize, m_size);
    std::vector<std::uint8_t> data;
    if (HRESULT hr = ReadPartialObject(m_device, m_objectId, offset,
                                       static_cast<std::uint32_t>(end - offset), data);
        FAILED(hr))
    {
        return hr;
    }
    if (data.size() != end - offset)
    {
        return E_FAIL;
    }
    for (std::uint32_t i = index; i <= last; ++i)
    {
        if (m_blocks.count(i) == 0)
        {
            const std::size_t from = std::size_t{i - index} * m_blockSize;
            const std::size_t to = std::min(from + m_blockSize, data.size());
            m_blocks[i].assign(data.begin() + static_cast<std::ptrdiff_t>(from),
                               data.begin() + static_cast<std::ptrdiff_t>(to));
            m_recent.push_back(i);
        }
    }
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
            return hr;
        }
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
