/*
 * Carries out MTP reads as sequences of WPD commands, each of which goes through Send. A start
 * function opens a data phase and hands back its context string, which ReadData and
 * EndDataTransfer then use to name that phase. Whoever receives a context must end it with
 * EndDataTransfer. Starts that fail for lack of data end the phase themselves, and
 * ReadPartialObject goes through start, read and end in one call.
 */
#include "lib/device/portable/MtpVendorCommands.h"

#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Portawrap
{
namespace wpd = platform::wpd;

namespace
{
// Takes the parameters by value, so the category and id are added to a copy and the caller's set
// stays as it was. Two results are checked: whether the command could be sent, and the HRESULT the
// answer carries. An answer without that HRESULT counts as E_FAIL.
[[nodiscard]] HRESULT Send(wpd::IPortableDevice& device, const PROPERTYKEY& command,
                           wpd::ValueSet parameters, wpd::ValueSet& results)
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

// A handle of 0 is refused just like an id that doesn't parse, so both end in E_INVALIDARG in the
// callers.
std::optional<std::uint32_t> HandleOf(const std::u16string& objectId)
{
    auto handle = wpd::ParseHandleObjectId(objectId);
    return handle && *handle != 0 ? handle : std::nullopt;
}

// Runs the operation; a phase without data is read once and ended.
[[nodiscard]] HRESULT StartRead(wpd::IPortableDevice& device, std::uint32_t operation,
                                wpd::Numbers arguments, std::uint32_t& total, ULONG& optimal,
                                std::u16string& context)
{
    wpd::ValueSet start, results;
    start.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_CODE, operation);
    start.Set(wpd::WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS, std::move(arguments));
    if (HRESULT hr = Send(device, wpd::WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, start,
                          results);
        FAILED(hr))
    {
        return hr;
    }
    const auto text = results.String(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);
    if (!text)
    {
        return E_FAIL;
    }
    // A missing size counts as zero and therefore takes the no-data path below.
    total = results.UInt32(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE).value_or(0);
    if (total == 0)
    {
        // The empty data phase is read off and ended; the read failed anyway.
        std::vector<std::uint8_t> scratch(4096);
        ULONG ignored = 0;
        (void)ReadData(device, *text, scratch.data(), static_cast<ULONG>(scratch.size()), &ignored);
        (void)EndDataTransfer(device, *text);
        return E_FAIL;
    }
    // This is 0 when the answer names no optimal size, so a caller can't use it as a buffer size
    // or divisor unchecked.
    optimal = results.UInt32(wpd::WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE).value_or(0);
    // The context is written only on success; after a failure the caller holds no phase to end.
    context = *text;
    return S_OK;
}
} // namespace

// The operation's arguments go in the order handle, offset, count. The total size that StartRead
// reports is dropped, so a caller learns of a shorter phase only from what ReadData returns.
[[nodiscard]] HRESULT StartPartialObjectRead(wpd::IPortableDevice& device,
                                             const std::u16string& objectId, std::uint64_t offset,
                                             std::uint64_t count, ULONG& optimal,
                                             std::u16string& context)
{
    const auto handle = HandleOf(objectId);
    if (!handle)
    {
        return E_INVALIDARG;
    }
    std::uint32_t total = 0;
    return StartRead(device, wpd::MTP_OPERATION_GET_PARTIAL_OBJECT, {*handle, offset, count}, total,
                     optimal, context);
}

[[nodiscard]] HRESULT StartSampleRead(wpd::IPortableDevice& device, const std::u16string& objectId,
                                      ULONG& optimal, std::u16string& context)
{
    const auto handle = HandleOf(objectId);
    if (!handle)
    {
        return E_INVALIDARG;
    }
    std::uint32_t total = 0;
    // The context stays in a local until the element count has been read, so the caller never
    // receives one for a phase that is ended below.
    std::u16string started;
    if (HRESULT hr = StartRead(device, wpd::MTP_OPERATION_GET_OBJECT_PROP_VALUE,
                               {*handle, wpd::MTP_PROPERTY_REPRESENTATIVE_SAMPLE_DATA}, total,
                               optimal, started);
        FAILED(hr))
    {
        return hr;
    }
    // The sample is an MTP array: its element count, then the bytes.
    std::uint8_t count[4] = {};
    ULONG read = 0;
    // Reading these four bytes moves the phase on to the sample itself. ORing them tests for a
    // zero count without regard to byte order: 0, 1, 0, 0 gives 1 and passes, while four zeros
    // mean an empty sample.
    const HRESULT hr = ReadData(device, started, count, sizeof count, &read);
    if (FAILED(hr) || read != sizeof count || (count[0] | count[1] | count[2] | count[3]) == 0)
    {
        (void)EndDataTransfer(device, started); // the read's failure is the one to tell
        return FAILED(hr) ? hr : E_FAIL;
    }
    context = started;
    return S_OK;
}

[[nodiscard]] HRESULT ReadData(wpd::IPortableDevice& device, const std::u16string& context,
                               void* buffer, ULONG count, ULONG* read)
{
    if (context.empty() || !buffer || count == 0)
    {
        return E_INVALIDARG;
    }
    wpd::ValueSet parameters, results;
    parameters.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context);
    parameters.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, std::uint64_t{count});
    if (HRESULT hr = Send(device, wpd::WPD_COMMAND_MTP_EXT_READ_DATA, parameters, results);
        FAILED(hr))
    {
        return hr;
    }
    const auto data = results.ByteList(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_DATA);
    if (!data)
    {
        return E_FAIL;
    }
    // The copy is limited to the caller's count, so an answer longer than requested can't overrun
    // the buffer; the excess is dropped.
    const std::size_t n = std::min<std::size_t>(data->size(), count);
    if (n != 0) // the end of the phase comes as an empty data value
    {
        std::memcpy(buffer, data->data(), n);
    }
    if (read)
    {
        *read = static_cast<ULONG>(n);
    }
    return S_OK;
}

[[nodiscard]] HRESULT EndDataTransfer(wpd::IPortableDevice& device, const std::u16string& context)
{
    // An empty context names no phase, so it is refused without sending a command. This also lets
    // CMtpDataStream's destructor call in unconditionally.
    if (context.empty())
    {
        return E_INVALIDARG;
    }
    wpd::ValueSet parameters, results;
    parameters.Set(wpd::WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context);
    return Send(device, wpd::WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, parameters, results);
}

[[nodiscard]] HRESULT ReadPartialObject(wpd::IPortableDevice& device,
                                        const std::u16string& objectId, ULONG count,
                                        std::uint64_t offset, void* buffer, ULONG* read)
{
    if (!buffer || count == 0)
    {
        return E_INVALIDARG;
    }
    ULONG optimal = 0;
    std::u16string context;
    if (HRESULT hr = StartPartialObjectRead(device, objectId, offset, count, optimal, context);
        FAILED(hr) || context.empty())
    {
        return hr;
    }
    // There is one read and no loop, so fewer than count bytes can come back with success. A
    // caller that needs them all must compare *read, as CMtpSeekDataStream::Block does.
    const HRESULT hr = ReadData(device, context, buffer, count, read);
    const HRESULT ended = EndDataTransfer(device, context);
    // The phase is ended even when the read failed. The read's error comes first; otherwise a
    // failed end fails the call although the buffer has been filled.
    return FAILED(hr) ? hr : ended;
}
} // namespace Portawrap
