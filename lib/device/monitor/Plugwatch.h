#pragma once

// The device connection monitor's exports and the records its client sees.
// A monitor watches device interfaces appear and leave and reports them,
// and the arrival and removal of whole USB devices, disks and volumes, as
// DeviceChangeEvent records to one callback.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"
#include "platform/com/variant.h"

#include <cstdint>

#pragma pack(push, 4)
struct DeviceChangeEvent
{
    std::int32_t EventCode;
    std::int32_t InterfaceType;
    WCHAR InterfaceID[1024];
    WCHAR DeviceID[1024];
    WCHAR VolumeRootPath[8];
    WCHAR SerialNumber[128];
};
static_assert(sizeof(DeviceChangeEvent) == 4376);

// userData, message 0x7501, the event (valid during the call only), 0.
using DeviceChangeCallback = std::int32_t (*)(void* userData, std::int32_t message,
                                              const DeviceChangeEvent* event,
                                              std::int32_t reserved);

struct InterfaceClassEntry
{
    const WCHAR* classGuid;
    std::int32_t watchHandles;
};

struct HandlerEntry
{
    std::int32_t type;       // 1 simple, 2 status, 3 archive log
    std::int32_t flags;      // bit 0 asynchronous, bit 1 with a worker of its own
    std::intptr_t parameter; // type 3: an open file descriptor of the event archive
};

struct MonitorConfig
{
    std::uint32_t interfaceClassCount;
    const InterfaceClassEntry* interfaceClasses;
    std::uint32_t handlerCount;
    const HandlerEntry* handlers;
};

// The {vendor; products} argument of controls 10 and 11.
struct VendorProductFilterArgument
{
    const WCHAR* vendor;
    const WCHAR* products;
};

// The argument of control 0x10001: the arguments of PlugwatchDiQuery.
struct DiQueryRequest
{
    std::int32_t code;
    VARIANT* input;
    std::uint32_t count;
    std::int32_t* kinds;
    VARIANT* results;
};
#pragma pack(pop)

enum PlugwatchEventCode : std::int32_t
{
    enumPlugwatchEvent_InterfaceArrival = 1,
    enumPlugwatchEvent_InterfaceRemoval = 2,
    enumPlugwatchEvent_DeviceArrival = 3,
    enumPlugwatchEvent_DeviceRemoval = 4,
    enumPlugwatchEvent_VolumeArrival = 5,
    enumPlugwatchEvent_VolumeRemoval = 6,
    enumPlugwatchEvent_DeviceWithVolume = 7,
    enumPlugwatchEvent_DeviceVolumeArrival = 8,
    enumPlugwatchEvent_DeviceVolumeRemoval = 9,
};

enum PlugwatchControlCode : std::int32_t
{
    enumPlugwatchControl_Start = 1,
    enumPlugwatchControl_Stop = 2,
    enumPlugwatchControl_Callback = 3,
    enumPlugwatchControl_UserData = 4,
    enumPlugwatchControl_Mode = 5,
    enumPlugwatchControl_IncludeVendors = 8,
    enumPlugwatchControl_ExcludeVendors = 9,
    enumPlugwatchControl_IncludeProducts = 10,
    enumPlugwatchControl_ExcludeProducts = 11,
    enumPlugwatchControl_ModelList = 12,
    enumPlugwatchControl_DiQuery = 0x10001,
    // PlugwatchControlEx
    enumPlugwatchControl_Replay = 0x10001,
    enumPlugwatchControl_RoundTrip = 0x10002,
};

enum PlugwatchResult : std::int32_t
{
    PLUGWATCH_OK = 0,
    PLUGWATCH_E_HANDLE = 0x7101,
    PLUGWATCH_E_INVALIDARG = 0x7102,
    PLUGWATCH_E_CREATE = 0x7103,
    PLUGWATCH_E_UNKNOWN = 0x7104,
    PLUGWATCH_E_THREAD = 0x7105,
    PLUGWATCH_E_REGISTER = 0x7106,
    PLUGWATCH_E_CLASS = 0x7107,
    PLUGWATCH_E_WINDOW = 0x7108,
    PLUGWATCH_E_NOTRUNNING = 0x7109,
    PLUGWATCH_E_NOHANDLER = 0x710B,
    PLUGWATCH_E_OPEN = 0x710C,
    PLUGWATCH_E_NOTFOUND = 0x710D,
};

constexpr std::int32_t PLUGWATCH_MESSAGE = 0x7501;

// PlugwatchDiQuery: whether a USB device of the serial number in the input
// (VT_BSTR) is connected, as VT_BOOL into the first result of kind 2.
constexpr std::int32_t PLUGWATCH_QUERY_USB_SERIAL = 0x101;
constexpr std::int32_t PLUGWATCH_QUERY_KIND_BOOL = 2;

CORVANA_EXPORT void* PlugwatchCreate(std::int32_t reserved);
CORVANA_EXPORT void PlugwatchDestroy(void* handle, std::int32_t reserved);
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchControl(void* handle, std::int32_t code, void* value,
                                                       std::int32_t reserved);
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchSetCallback(void* handle,
                                                           DeviceChangeCallback callback,
                                                           void* userData, std::int32_t reserved);
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchPause(void* handle, std::int32_t reserved);
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchResume(void* handle, std::int32_t reserved);
CORVANA_EXPORT void* PlugwatchCreateEx(const MonitorConfig* config, std::int32_t reserved);
// 0x10001 replays an event archive read from the file descriptor at `value` (an int*).
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchControlEx(void* handle, std::int32_t code,
                                                         void* value, std::int32_t reserved);
// The instance id of the connected USB device with that serial number
// (ignoring case) as a new BSTR (out may be null).
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchDiLocateUSB(const WCHAR* serial, BSTR* out);
// The network-adapter interface path of a child of the device, as a new BSTR.
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchDiLocateWENK(const WCHAR* deviceId, BSTR* out);
CORVANA_EXPORT_NODISCARD std::int32_t PlugwatchDiQuery(std::int32_t code, VARIANT* input,
                                                       std::uint32_t count, std::int32_t* kinds,
                                                       VARIANT* results);
