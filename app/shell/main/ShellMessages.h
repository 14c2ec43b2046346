#pragma once

// The main window's messages: what the device manager, the window command
// queue, the load-data thread and the feature windows post to it.

#include "app/windows/status/CDeviceDisconnectedWnd.h" // WM_TSY_CLOSE_MAIN
#include "app/windows/sync/CSyncWindow.h"              // TSY_SYNCCOMPLETED_MESSAGE
#include "platform/base/wintypes.h"

constexpr UINT kWmUser = 0x0400;
constexpr UINT WM_TSY_DEVICE_EVENT = kWmUser + 1;
constexpr UINT TSY_BR_COMPLETED_MESSAGE = kWmUser + 8;
constexpr UINT WM_TSY_SYNC_ERROR = kWmUser + 9;
// The disconnected window once no phone is current nor being switched.
constexpr UINT WM_TSY_SHOW_DISCONNECTED_CHECKED = kWmUser + 13;
constexpr UINT WM_TSY_UPDATE_UI = kWmUser + 16;
constexpr UINT WM_TSY_SHOW_MODE_SWITCHING = kWmUser + 18;
constexpr UINT WM_TSY_STORAGE_CHANGED = kWmUser + 20;
constexpr UINT WM_TSY_SHOW_DISCONNECTED = kWmUser + 25;
constexpr UINT TSY_SHOW_MUTIPLE_DLG_MESSAGE = kWmUser + 26;
constexpr UINT WM_TSY_CHECK_QUILLON = kWmUser + 27;
constexpr UINT WM_TSY_UI_PREPARED = kWmUser + 28;
constexpr UINT WM_TSY_SET_UI_DISCONNECTED = kWmUser + 29;
constexpr UINT WM_TSY_MODESWITCH_SUCCEED = kWmUser + 31;
constexpr UINT WM_TSY_AFTER_SYNC_QUILLON = kWmUser + 32;
// The PC music library's linked media player has been read behind the pages.
constexpr UINT WM_TSY_LINKED_LIBRARY_READ = kWmUser + 33;

// Device codes of WM_TSY_DEVICE_EVENT.
enum enumDeviceEventCode : WPARAM
{
    enumDeviceEvent_Disconnect = 2,
    enumDeviceEvent_ModeSwitching = 3,
    enumDeviceEvent_Connected = 4,
    enumDeviceEvent_ModeSwitchFailed = 5,
    enumDeviceEvent_ModeSwitchTimedOut = 6,
    enumDeviceEvent_PortableRuntimeMissing = 7,
    enumDeviceEvent_DiskUnavailable = 8,
    enumDeviceEvent_ExternalArrival = 9,
    enumDeviceEvent_ExternalRemoval = 10,
    // Sent, not posted: lParam is the switched phone's record.
    enumDeviceEvent_SetCurrent = 11,
};

// The load-data kinds.
enum enumDataLoadType : INT32
{
    enumDataLoad_DeviceConnect = 1,
    enumDataLoad_Refresh = 2,
    enumDataLoad_RefreshDualVolumes = 3,
};
