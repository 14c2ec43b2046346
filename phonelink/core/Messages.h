#pragma once

// The two tables the whole core shares with its clients: the registered
// window messages (numbers the message layer gives the names once per
// process, before any export runs) and the interface-name table that ties
// the names of a phone's USB interfaces to their kinds.

#include "platform/base/wintypes.h"

#include <string>

// The registered messages, in the order they are registered.
enum VYXMessage
{
    enumVYXMessage_DisplayStatus,
    enumVYXMessage_DisplayError,
    enumVYXMessage_DisplayProgress,
    enumVYXMessage_DisplayCoreError,
    enumVYXMessage_DeviceArrival,
    enumVYXMessage_MdmDeviceArrival,
    enumVYXMessage_DeviceRemoval,
    enumVYXMessage_SerDeviceArrival,
    enumVYXMessage_SerDeviceRemoval,
    enumVYXMessage_LogCoreMessage,
    enumVYXMessage_BadDevice,
    enumVYXMessage_WenkDeviceEnumeration,
    enumVYXMessage_DeviceIgnored,
    enumVYXMessage_DevicePreconnect,
    enumVYXMessage_DevicePredisconnect,
    enumVYXMessage_RefreshDeviceList,
    enumVYXMessage_FoundNewHardwareCreated,
    enumVYXMessage_FoundNewHardwareDestroyed,
    enumVYXMessage_Count,
};

// The first fifteen are named in the dispatcher's log.
constexpr int kVYXLoggedMessages = enumVYXMessage_RefreshDeviceList;

UINT VYXMessageNumber(VYXMessage message);
const char* VYXMessageName(VYXMessage message);

#define WM_VYX_DEVICE_ARRIVAL VYXMessageNumber(enumVYXMessage_DeviceArrival)
#define WM_VYX_MDMDEVICE_ARRIVAL VYXMessageNumber(enumVYXMessage_MdmDeviceArrival)
#define WM_VYX_DEVICE_REMOVAL VYXMessageNumber(enumVYXMessage_DeviceRemoval)
#define WM_VYX_LOG_CORE_MESSAGE VYXMessageNumber(enumVYXMessage_LogCoreMessage)
#define WM_VYX_DEVICE_PRECONNECT VYXMessageNumber(enumVYXMessage_DevicePreconnect)
#define WM_VYX_DEVICE_PREDISCONNECT VYXMessageNumber(enumVYXMessage_DevicePredisconnect)
#define WM_REFRESH_DEVICE_LIST VYXMessageNumber(enumVYXMessage_RefreshDeviceList)

// The first entry's name for the kind; null when no entry has it.
const char* GetInterfaceNameByKind(int kind);
// The kind of the first entry whose name equals `name` without regard to
// case (underscores are not spaces here); 0 when none.
int GetInterfaceKindByName(const std::string& name);

// The test-command name of an opcode is this prefix and the opcode.
constexpr const char* kVYXOpcodePrefix = "KZRSDK-OpCoded-Test-Command-String-";
