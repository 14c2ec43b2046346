/*
 * Answers MTP vendor commands from data fetched whole beforehand. Send checks the category, picks
 * the branch by command id and puts the outcome into the results; Execute calls one of the two
 * readers and stores the bytes as a phase under a decimal context string. Later reads move that
 * phase's position forward until an end command erases it. The phase map and the context counter
 * are shared between calls and touched only under m_lock.
 */
#include "platform/wpd/vendor_commands.h"

#include "platform/base/format.h"
#include "platform/wpd/keys.h"

#include <algorithm>

namespace platform::wpd
{
VendorCommands::VendorCommands(PartialReader partial, SampleReader sample, ULONG optimalBufferSize)
    : m_partial(std::move(partial)), m_sample(std::move(sample)), m_optimal(optimalBufferSize)
{
}

std::size_t VendorCommands::OpenPhases() const
{
    std::lock_guard guard(m_lock);
    return m_phases.size();
}

HRESULT VendorCommands::Send(const ValueSet& parameters, ValueSet& results)
{
    results = ValueSet();
    const auto category = parameters.Guid(WPD_PROPERTY_COMMON_COMMAND_CATEGORY);
    const auto command = parameters.UInt32(WPD_PROPERTY_COMMON_COMMAND_ID);
    // Failing here fails the call itself and leaves the results empty, without even the common
    // HRESULT.
    if (!category || !command || *category != WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS)
    {
        return HR_NOT_SUPPORTED;
    }
    HRESULT hr = HR_NOT_SUPPORTED;
    const auto context = parameters.String(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);
    if (*command == WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ.pid)
    {
        // Called without m_lock held: Execute takes it itself, and a std::mutex must not be locked
        // twice by one thread.
        hr = Execute(parameters, results);
    }
    else if (*command == WPD_COMMAND_MTP_EXT_READ_DATA.pid)
    {
        const auto wanted = parameters.UInt64(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ);
        std::lock_guard guard(m_lock);
        auto it = context ? m_phases.find(*context) : m_phases.end();
        if (it == m_phases.end() || !wanted)
        {
            hr = E_INVALIDARG;
        }
        else
        {
            Phase& phase = it->second;
            // Clamped to what is left: with 10 bytes held and position 8, a request for 5 gives 2,
            // and the next gives an empty piece with S_OK. The minimum never exceeds the remaining
            // size, so the cast loses nothing.
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(*wanted, phase.data.size() - phase.position));
            Bytes piece(phase.data.begin() + static_cast<std::ptrdiff_t>(phase.position),
                        phase.data.begin() + static_cast<std::ptrdiff_t>(phase.position + n));
            phase.position += n;
            results.Set(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, std::move(piece));
            hr = S_OK;
        }
    }
    else if (*command == WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER.pid)
    {
        std::lock_guard guard(m_lock);
        // Erasing an unknown context removes nothing, so ending the same transfer twice gives
        // E_INVALIDARG the second time.
        hr = context && m_phases.erase(*context) ? S_OK : E_INVALIDARG;
    }
    results.Set(WPD_PROPERTY_COMMON_HRESULT, ErrorValue{hr});
    return S_OK;
}

HRESULT VendorCommands::Execute(const ValueSet& parameters, ValueSet& results)
{
    const auto operation = parameters.UInt32(WPD_PROPERTY_MTP_EXT_OPERATION_CODE);
    const auto arguments = parameters.NumberList(WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS);
    if (!operation || !arguments || arguments->empty())
    {
        return E_INVALIDARG;
    }
    const auto handle = static_cast<std::uint32_t>((*arguments)[0]);
    Bytes data;
    HRESULT hr = HR_NOT_SUPPORTED;
    if (*operation == MTP_OPERATION_GET_PARTIAL_OBJECT && arguments->size() == 3)
    {
        hr = m_partial(handle, (*arguments)[1], (*arguments)[2], data);
    }
    else if (*operation == MTP_OPERATION_GET_OBJECT_PROP_VALUE && arguments->size() == 2 &&
             (*arguments)[1] == MTP_PROPERTY_REPRESENTATIVE_SAMPLE_DATA)
    {
        Bytes sample;
        hr = m_sample(handle, sample);
        if (SUCCEEDED(hr))
        {
            const auto count = static_cast<std::uint32_t>(sample.size());
            // The count goes first, lowest byte first: a sample of 300 bytes starts with 2C 01 00
            // 00.
            data = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                    static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
            data.insert(data.end(), sample.begin(), sample.end());
        }
    }
    if (FAILED(hr))
    {
        return hr;
    }
    // Locked only after the reader has returned, so a slow read does not hold up other transfers.
    std::lock_guard guard(m_lock);
    const std::u16string context = base::Format(u"%u", m_nextContext++);
    results.Set(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context);
    // The size has to be taken before the data is moved into the phase below.
    results.Set(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE,
                static_cast<std::uint32_t>(data.size()));
    results.Set(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE, m_optimal);
    m_phases[context] = Phase{std::move(data), 0};
    return S_OK;
}
} // namespace platform::wpd
