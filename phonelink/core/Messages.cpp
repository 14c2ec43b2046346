/*
 * Turns message indices into registered window-message numbers and names, and translates between
 * interface kinds and names. The numbers are obtained once, during static initialisation, from the
 * same table the name lookup reads, so both follow the enum's order. The interface lookups walk
 * one table from the top and stop at the first match, which makes its row order part of the
 * result.
 */
#include "phonelink/core/Messages.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/msg/atoms.h"

#include <array>

namespace
{
// Indexed by VYXMessage, so a new name goes in at the same position as its enumerator. The text is
// what gets registered: changing it changes which message is meant.
constexpr const char* kNames[enumVYXMessage_Count] = {
    "WM_VYX_DISPLAY_STATUS",
    "WM_VYX_DISPLAY_ERROR",
    "WM_VYX_DISPLAY_PROGRESS",
    "WM_VYX_DISPLAY_CORE_ERROR",
    "WM_VYX_DEVICE_ARRIVAL",
    "WM_VYX_MDMDEVICE_ARRIVAL",
    "WM_VYX_DEVICE_REMOVAL",
    "WM_VYX_SER_DEVICE_ARRIVAL",
    "WM_VYX_SER_DEVICE_REMOVAL",
    "WM_VYX_LOG_CORE_MESSAGE",
    "WM_VYX_BAD_DEVICE",
    "WM_VYX_WENK_DEVICE_ENUMERATION",
    "WM_VYX_DEVICE_IGNORED",
    "WM_VYX_DEVICE_PRECONNECT",
    "WM_VYX_DEVICE_PREDISCONNECT",
    "WM_REFRESH_DEVICE_LIST",
    "WM_FOUND NEW HARWARE WINDOW_CREATED",
    "WM_FOUND NEW HARWARE WINDOW_DESTROYED",
};

// Registered when the library is loaded, so the numbers exist before any
// export can run and never change while the process lives.
const std::array<UINT, enumVYXMessage_Count> g_numbers = []
{
    std::array<UINT, enumVYXMessage_Count> numbers{};
    for (int i = 0; i < enumVYXMessage_Count; ++i)
    {
        numbers[i] =
            platform::msg::RegisterWindowMessageW(platform::base::Utf8ToUtf16(kNames[i]).c_str());
    }
    return numbers;
}();

struct InterfaceNameEntry
{
    int kind;
    const char* name;
};

// Names may share a kind, and the first such row decides the name given back: "pbi" becomes kind
// 7, but kind 7 becomes "Corvana Boot".
constexpr InterfaceNameEntry kInterfaceNames[] = {
    {1, "Corvana Accessory"},
    {2, "Corvana Test Command"},
    {3, "Corvana MCU Data Logger"},
    {4, "Corvana DSP Logger"},
    {5, "Corvana AP Flash"},
    {6, "Corvana Flash"},
    {13, "Corvana AP Filesystem"},
    {7, "Corvana Boot"},
    {7, "pbi"},
    {8, "Corvana Pellion OS"},
    {9, "Corvana Pellion Filesystem"},
    {10, "Corvana Pellion Baseband"},
    {10, "Corvana BP Flash"},
    {14, "Secure Corvana AP Flash"},
    {15, "Secure Corvana Flash"},
    {11, "Corvana Ilq AP Flash"},
    {12, "FLASHJNQ"},
    {17, "Corvana Communication Interface"},
    {16, "Corvana AP Data Logger"},
    {21, "QC Interface"},
    {22, "GKI Data Logger"},
    {19, "Corvana MTP Interface"},
    {18, "Corvana MSD Interface"},
    {23, "Corvana ADB Interface"},
    {24, "Corvana HID Interface"},
    {20, "Corvana PTP Interface"},
    {25, "Corvana Selective Suspend Interface"},
    {26, "Corvana AT Comm Interface"},
};
} // namespace

UINT VYXMessageNumber(VYXMessage message)
{
    // at() throws std::out_of_range for an index outside the table, enumVYXMessage_Count included.
    return g_numbers.at(message);
}

const char* VYXMessageName(VYXMessage message)
{
    // Plain indexing: message must be below enumVYXMessage_Count.
    return kNames[message];
}

const char* GetInterfaceNameByKind(int kind)
{
    for (const InterfaceNameEntry& entry : kInterfaceNames)
    {
        if (entry.kind == kind)
        {
            return entry.name;
        }
    }
    return nullptr;
}

int GetInterfaceKindByName(const std::string& name)
{
    for (const InterfaceNameEntry& entry : kInterfaceNames)
    {
        if (platform::base::EqualsAsciiNoCase(name, entry.name))
        {
            return entry.kind;
        }
    }
    // 0 can mean no match because no row uses it as a kind.
    return 0;
}
