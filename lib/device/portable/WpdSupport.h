#pragma once

// Pieces the portable-device library shares: the mapping of device
// HRESULTs to the library's result codes, its debug lines, the speed
// meters behind NWPD_GetSpeed, and text and path helpers.

#include "lib/device/DeviceTypes.h"
#include "platform/base/wintypes.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace Portawrap
{
constexpr DeviceResult DA_E_NOTHING = 0x7004;
constexpr DeviceResult DA_E_NOINTERFACE = 0x7003;
constexpr DeviceResult DA_E_FORMAT = 0x7018;
constexpr DeviceResult DA_E_UNKNOWNOBJECT = 0x7019;
constexpr DeviceResult DA_E_PCREAD = 0x701C;
constexpr DeviceResult DA_E_PCWRITE = 0x701D;
constexpr DeviceResult DA_E_PCDELETE = 0x7005;

struct HResultRow
{
    std::uint32_t hr;
    DeviceResult result;
    const char16_t* name;
};
// The 56 rows, searched in order; every other failure maps to 0x7004.
const std::array<HResultRow, 56>& HResultTable();
// 0 for success (S_FALSE too, without a line); logs every mapping.
[[nodiscard]] DeviceResult MapHResult(HRESULT hr);

// A debug line "Portawrap.<class>.<method>: ..." to the debugger channel.
void DebugPrint(const char16_t* format, ...);

// "/" becomes "\", runs of "\" collapse, no "\" at either end.
std::u16string NormalizeDevicePath(std::u16string_view path);
// Copies into a 260-character field only when the text fits; false otherwise.
bool CopyId(std::u16string_view text, WCHAR (&field)[260]);
// A field of a caller's record read up to its end, terminated or not.
std::u16string FieldText(const WCHAR* field, std::size_t size = 260);
bool EndsWith(std::u16string_view text, std::u16string_view suffix);
// A name a device gave that may become a PC file name: not empty, not "."
// or "..", without separators or control characters.
bool IsSafeFileName(std::u16string_view name);
// The local time of now, milliseconds dropped, as an OLE automation date.
double FileTimeToLocalDate(std::int64_t unixSeconds);

// The expected speed of whole-file copies in one direction, learned from
// the files copied so far in this process (the last ten, averaged once five
// are known). Locked, so transfers of several devices may feed one meter.
class SpeedMeter
{
public:
    explicit SpeedMeter(std::uint32_t defaultSpeed) : m_default(defaultSpeed) {}
    void Start(std::uint64_t totalBytes);
    void Finished();
    std::uint32_t Speed() const;
    // The meter of a direction (2 or 3), or null.
    static SpeedMeter* Of(std::int32_t direction);
    // Back to what a process starts with (for tests).
    void Reset();
    // A measured file, as Finished would add it.
    void Add(std::uint32_t speed);

private:
    using Clock = std::chrono::steady_clock;
    mutable std::mutex m_lock;
    std::uint32_t m_default;
    std::uint32_t m_last = 0;
    std::uint32_t m_average = 0;
    std::array<std::uint32_t, 10> m_ring{};
    std::size_t m_stored = 0;
    std::size_t m_next = 0;
    std::uint64_t m_total = 0;
    Clock::time_point m_start;
};
} // namespace Portawrap
