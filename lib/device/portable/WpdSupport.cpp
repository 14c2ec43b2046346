/*
 * Turns the device layer's failures into library result codes and debug lines, cleans paths and
 * names, and estimates copy speed. MapHResult looks a failure up in one constant table and reports
 * the outcome through DebugPrint; the text helpers keep no state. A speed meter is the stateful
 * part: Start notes the size and the time, Finished turns them into a rate and hands it to Add,
 * and Speed reads what Add has learned. One meter exists per copy direction for the whole process,
 * so what one transfer teaches serves the next.
 */
#include "lib/device/portable/WpdSupport.h"

#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/time.h"

#include <cstdarg>

namespace Portawrap
{
// The array size must match the number of rows: a larger size would leave zeroed rows with a null
// name. The table is built on first use and lives until the process ends, so the reference stays
// valid.
const std::array<HResultRow, 56>& HResultTable()
{
    static const std::array<HResultRow, 56> table = {{
        {0x802A0006, 0x7011, u"WPD_Device_Is_Hung"},
        {0x802A0002, 0x7011, u"WPD_Device_Not_Open"},
        {0x80042003, 0x7011, u"MTP_Session_Not_Open"},
        {0x80042004, 0x7011, u"MTP_Invalid_TransactionID"},
        {0x80042005, 0x7011, u"MTP_Operation_Not_Supported"},
        {0x80042006, 0x7011, u"MTP_Parameter_Not_Supported"},
        {0x80042007, 0x7011, u"MTP_Incomplete_Transfer"},
        {0x80042008, 0x7011, u"MTP_Invalid_StorageID"},
        {0x80042009, 0x7011, u"MTP_Invalid_ObjectHandle"},
        {0x8004200A, 0x7011, u"MTP_DeviceProp_Not_Supported"},
        {0x8004200B, 0x7011, u"MTP_Invalid_ObjectFormatCode"},
        {0x80042012, 0x7011, u"MTP_Partial_Deletion"},
        {0x80042013, 0x7011, u"MTP_Store_Not_Available"},
        {0x80042014, 0x7011, u"MTP_Specification_By_Format_Unsupported"},
        {0x80042015, 0x7011, u"MTP_No_Valid_ObjectInfo"},
        {0x80042016, 0x7011, u"MTP_Invalid_Code_Format"},
        {0x80042017, 0x7011, u"MTP_Unknown_Vendor_Code"},
        {0x8004201A, 0x7011, u"MTP_Invalid_ParentObject"},
        {0x8004201B, 0x7011, u"MTP_Invalid_DeviceProp_Format"},
        {0x8004201C, 0x7011, u"MTP_Invalid_DeviceProp_Value"},
        {0x8004201E, 0x7011, u"MTP_Session_Already_Open"},
        {0x8004201F, 0x7011, u"MTP_Transaction_Cancelled"},
        {0x80042020, 0x7011, u"MTP_Specification_of_Destination_Unsupported"},
        {0x8004A801, 0x7011, u"MTP_Invalid_ObjectPropCode"},
        {0x8004A802, 0x7011, u"MTP_Invalid_ObjectProp_Format"},
        {0x8004A803, 0x7011, u"MTP_Invalid_ObjectProp_Value"},
        {0x8004A804, 0x7011, u"MTP_Invalid_ObjectReference"},
        {0x8004A806, 0x7011, u"MTP_Invalid_Dataset"},
        {0x8004A301, 0x7011, u"MTP_Invalid_ServiceID"},
        {0x8004A302, 0x7011, u"MTP_Invalid_ServicePropCode"},
        {0x80070005, 0x7011, u"WIN32_ACCESS_DENIED"},
        {0x800700AA, 0x7017, u"WIN32_BUSY"},
        {0x800704C7, 0x700B, u"WIN32_CANCELLED"},
        {0x80070964, 0x7017, u"WIN32_DEVICE_IN_USE"},
        {0x8007048F, 0x7011, u"WIN32_DEVICE_NOT_CONNECTED"},
        {0x800710D2, 0x7011, u"WIN32_EMPTY"},
        {0x80070002, 0x7011, u"WIN32_FILE_NOT_FOUND"},
        {0x8007001F, 0x7011, u"WIN32_GEN_FAILURE"},
        {0x8007000D, 0x7011, u"WIN32_INVALID_DATA"},
        {0x8007070C, 0x7011, u"WIN32_INVALID_DATATYPE"},
        {0x80070001, 0x7011, u"WIN32_INVALID_FUNCTION"},
        {0x800710DD, 0x7011, u"WIN32_INVALID_OPERATION"},
        {0x80070057, 0x7011, u"WIN32_INVALID_PARAMETER"},
        {0x8007076D, 0x7011, u"WIN32_INVALID_TIME"},
        {0x8007045D, 0x7011, u"WIN32_IO_DEVICE"},
        {0x80070490, 0x7011, u"WIN32_NOT_FOUND"},
        {0x80070015, 0x7011, u"WIN32_NOT_READY"},
        {0x80070032, 0x7011, u"WIN32_NOT_SUPPORTED"},
        {0x800703E3, 0x7011, u"WIN32_OPERATION_ABORTED"},
        {0x8007001E, 0x7011, u"WIN32_READ_FAULT"},
        {0x8007138E, 0x7011, u"WIN32_RESOURCE_NOT_AVAILABLE"},
        {0x80070079, 0x7011, u"WIN32_SEM_TIMEOUT"},
        {0x800705B4, 0x7011, u"WIN32_TIMEOUT"},
        {0x8007065E, 0x7011, u"WIN32_UNSUPPORTED_TYPE"},
        {0x8007001D, 0x7011, u"WIN32_WRITE_FAULT"},
        {0x800700B7, 0x7010, u"WIN32_ALREADY_EXISTS"},
    }};
    return table;
}

[[nodiscard]] DeviceResult MapHResult(HRESULT hr)
{
    // HRESULT is signed and failures have the top bit set, so each failure is negative; S_FALSE,
    // which is 1, passes as success.
    if (hr >= 0)
    {
        return DA_S_OK;
    }
    for (const HResultRow& row : HResultTable())
    {
        // The table holds unsigned values such as 0x80070005, so the negative code is cast before
        // the comparison.
        if (row.hr == static_cast<std::uint32_t>(hr))
        {
            DebugPrint(u"Portawrap.MapHResult: HResult(0x%x) -> dwResult(0x%x) Desc(%ws)\r\n", hr,
                       row.result, row.name);
            return row.result;
        }
    }
    DebugPrint(u"Portawrap.MapHResult: HResult(0x%x) -> dwResult(0x%x) Desc(%ws)\r\n", hr,
               DA_E_NOTHING, u"Unknown");
    return DA_E_NOTHING;
}

// The variable arguments are not type-checked here, so each must match its format specifier.
void DebugPrint(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string text = platform::base::FormatV(format, args);
    va_end(args);
    if (!text.empty())
    {
        platform::base::OutputDebugStringW(text.c_str());
    }
}

std::u16string NormalizeDevicePath(std::u16string_view path)
{
    std::u16string result;
    for (char16_t c : path)
    {
        const char16_t unit = c == u'/' ? u'\\' : c;
        // A separator is skipped at the start or after another one: "/Music//Rock/" gives
        // "Music\Rock\" at the end of the loop.
        if (unit == u'\\' && (result.empty() || result.back() == u'\\'))
        {
            continue;
        }
        result.push_back(unit);
    }
    // Runs are already collapsed, so at most one trailing separator is left to remove. A path of
    // separators alone ends up empty.
    if (!result.empty() && result.back() == u'\\')
    {
        result.pop_back();
    }
    return result;
}

bool CopyId(std::u16string_view text, WCHAR (&field)[260])
{
    return platform::base::CopyWhole(field, std::size(field), text);
}

std::u16string FieldText(const WCHAR* field, std::size_t size)
{
    std::size_t n = 0;
    // The null test comes first and the bound before the read, so a null field yields empty text
    // and an unterminated one stops at size.
    while (field && n < size && field[n] != 0)
    {
        ++n;
    }
    return std::u16string(field ? field : u"", n);
}

bool EndsWith(std::u16string_view text, std::u16string_view suffix)
{
    // The length test must come first, because the unsigned subtraction would wrap for a text
    // shorter than the suffix. An empty suffix matches any text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsSafeFileName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..")
    {
        return false;
    }
    for (char16_t c : name)
    {
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\')
        {
            return false;
        }
    }
    return true;
}

// Converts the moment passed in, given in seconds since 1970 in UTC. A failed conversion returns
// 0, which is itself a valid OLE date, midnight on 30 December 1899.
double FileTimeToLocalDate(std::int64_t unixSeconds)
{
    using namespace platform::base;
    FILETIME utc = FileTimeFromTimespec(timespec{static_cast<time_t>(unixSeconds), 0});
    FILETIME local{};
    SYSTEMTIME time{};
    DATE date = 0;
    if (!FileTimeToLocalFileTime(utc, &local) || !FileTimeToSystemTime(local, &time))
    {
        return 0;
    }
    time.wMilliseconds = 0;
    SystemTimeToVariantTime(time, &date);
    return date;
}

void SpeedMeter::Start(std::uint64_t totalBytes)
{
    std::lock_guard guard(m_lock);
    m_total = totalBytes;
    m_start = Clock::now();
}

void SpeedMeter::Finished()
{
    std::uint64_t speed = 0;
    {
        std::lock_guard guard(m_lock);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start).count();
        // No measurable time has passed, so there is no rate to learn and the division below would
        // fail.
        if (elapsed <= 0)
        {
            return;
        }
        // Bytes times 1e9 over nanoseconds gives bytes per second: 50,000,000 bytes in 2 seconds
        // give 25,000,000. In 64-bit integers the product would overflow beyond about 18 GB.
        speed = static_cast<std::uint64_t>(static_cast<long double>(m_total) * 1e9L /
                                           static_cast<long double>(elapsed));
    }
    // Add takes the same non-recursive lock, so the block above must have released it. Rates too
    // large for 32 bits are capped, not wrapped.
    Add(static_cast<std::uint32_t>(std::min<std::uint64_t>(speed, 0xFFFFFFFFu)));
}

void SpeedMeter::Add(std::uint32_t speed)
{
    // Zero means "nothing known" to Speed, so a zero rate, as from an empty file, is not stored.
    if (speed == 0)
    {
        return;
    }
    std::lock_guard guard(m_lock);
    m_last = speed;
    if (m_stored < m_ring.size())
    {
        ++m_stored;
    }
    m_ring[m_next] = speed;
    // Once ten speeds are held, the next slot is the oldest one and gets overwritten.
    m_next = (m_next + 1) % m_ring.size();
    // Slots fill from index 0, so the first m_stored entries are the valid ones. Speeds 10, 20,
    // 30, 40 and 50 average 30; a sixth of 60 makes it 210 / 6 = 35. The sum is 64-bit because ten
    // 32-bit speeds can exceed 32 bits.
    if (m_stored >= 5)
    {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < m_stored; ++i)
        {
            sum += m_ring[i];
        }
        m_average = static_cast<std::uint32_t>(sum / m_stored);
    }
}

std::uint32_t SpeedMeter::Speed() const
{
    std::lock_guard guard(m_lock);
    // The average wins once it exists, then the latest speed, then the default.
    return m_average ? m_average : m_last ? m_last : m_default;
}

void SpeedMeter::Reset()
{
    std::lock_guard guard(m_lock);
    // The default speed stays, so Speed returns it again until the next Add.
    m_last = m_average = 0;
    m_stored = m_next = 0;
    m_ring.fill(0);
}

SpeedMeter* SpeedMeter::Of(std::int32_t direction)
{
    // Before any copy is measured, the meters report 6,291,456 bytes per second to the device and
    // 10,485,760 to the PC. Any other direction gives null, which callers must check.
    static SpeedMeter toDevice(0x600000);
    static SpeedMeter toPc(0xA00000);
    return direction == DA_DIRECTION_PC_TO_DEVICE   ? &toDevice
           : direction == DA_DIRECTION_DEVICE_TO_PC ? &toPc
                                                    : nullptr;
}
} // namespace Portawrap
