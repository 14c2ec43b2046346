#pragma once

// The exported interface of the phone link core: the records its callers
// fill and read, the result codes, the interface kinds and automatic switch
// modes, and every exported function. Callers either link VYX or load it by
// name and bind the functions (decltype(&VYXInitialize) is the type to bind
// with). Strings are 8-bit CStrings, collections MFC-shaped CArray and CList
// (platform/base): the library and its callers share their layout.

#include "platform/base/export.h"
#include "platform/base/guid.h"
#include "platform/base/mfc_collections.h"
#include "platform/base/mfc_string.h"
#include "platform/base/wintypes.h"
#include "platform/msg/types.h"

#include <cstdint>

// Results of every export.
enum VYXResult : int
{
    VYX_OK = 0,
    VYX_FAILED = 1,
    VYX_NOT_SUPPORTED = 2,
    VYX_INVALID_ARGUMENT = 4,
    VYX_NO_MEMORY = 5,
    VYX_UNKNOWN_DEVICE = 7,
    VYX_WRITE_FAILED = 9,
    VYX_NO_TEST_TABLE = 15,
    VYX_NO_LAUNCHER = 54,
    VYX_READ_FAILED_EVENT = 62,
    VYX_READ_TIMEOUT = 63,
    VYX_READ_FAILED = 64,
    VYX_INTERFACE_NOT_FOUND = 75,
    VYX_NO_INTERFACE = 76,
    VYX_CRC_ERROR = 91,
    VYX_SOCKET_ERROR = 93,
    VYX_NO_WENK_SESSION = 97,
    VYX_BUFFER_TOO_SMALL = 114,
    VYX_NO_SESSION_MANAGER = 115,
    VYX_NO_LIST_ITEM = 119,
    VYX_INI_MISSING = 120,
    VYX_WRITE_INI_FAILED = 122,
    VYX_NOT_RUNNING = 123,
    VYX_NOT_INITIALIZED = 124,
    VYX_SCANNING_OFF = 126,
    VYX_FLASH_MODE = 128,
    VYX_NO_HCD = 129,
    VYX_NOT_HANDLED = 150,
    VYX_NO_MAPPING = 151,
    VYX_ARRAY_TOO_SMALL = 152,
    VYX_NOT_IMPLEMENTED = 153,
    VYX_NO_DETECTION_MODE = 154,
    VYX_DETECTION_SETUP_FAILED = 155,
    VYX_DETECTION_CALLBACK_ADDED = 160,
    VYX_DETECTION_CALLBACK_PRESENT = 161,
    VYX_DETECTION_CALLBACK_NOT_ADDED = 162,
    VYX_DETECTION_CALLBACK_NOT_FOUND = 163,
    VYX_SWITCH_FAILED = 173,
    VYX_AUTO_SWITCH_HELD_BACK = 174, // the automatic-switch entry says 2: no switch
    VYX_AUTO_SWITCH_NONE = 176,      // the automatic-switch entry says 0: no switch
    VYX_INTERFACE_DID_NOT_APPEAR = 178,
    VYX_SWITCH_RUNNING = 179,
    VYX_NO_CONNECTIVITY_FILE = 180,
    VYX_NO_CONNECTIVITY_HISTORY = 181,
};

// What WM_VYX_DISPLAY_STATUS reports in wParam (lParam: the device id).
// The message carries the number only, so clients in other processes read
// it as well.
constexpr WPARAM VYX_STATUS_FLASH_SWITCH = 1; // "Switching the device into flash mode"

// The kinds of a phone's interfaces (the interface-name table).
enum VYXInterfaceKind : int
{
    VYX_INTF_NONE = 0,
    VYX_INTF_ACCESSORY = 1,
    VYX_INTF_TEST_COMMAND = 2,
    VYX_INTF_MCU_LOGGER = 3,
    VYX_INTF_DSP_LOGGER = 4,
    VYX_INTF_AP_FLASH = 5,
    VYX_INTF_FLASH = 6,
    VYX_INTF_BOOT = 7,
    VYX_INTF_PELLION_OS = 8,
    VYX_INTF_PELLION_FILESYSTEM = 9,
    VYX_INTF_PELLION_BASEBAND = 10,
    VYX_INTF_ILQ_AP_FLASH = 11,
    VYX_INTF_FLASHJNQ = 12,
    VYX_INTF_AP_FILESYSTEM = 13,
    VYX_INTF_SECURE_AP_FLASH = 14,
    VYX_INTF_SECURE_FLASH = 15,
    VYX_INTF_AP_LOGGER = 16,
    VYX_INTF_MODEM = 17,
    VYX_INTF_MSD = 18,
    VYX_INTF_MTP = 19,
    VYX_INTF_PTP = 20,
    VYX_INTF_DIAG = 21,
    VYX_INTF_GKI_LOGGER = 22,
    VYX_INTF_ADB = 23,
    VYX_INTF_HID = 24,
    VYX_INTF_SELECTIVE_SUSPEND = 25,
    VYX_INTF_AT = 26,
    VYX_INTF_HELD_BACK = 27, // an arrival the automatic switch holds back
};

// The automatic USB configuration-switch mode.
enum CRVAUTOSWITCHMODE : DWORD
{
    CRV_AUTOSWITCH_OFF = 0,
    CRV_AUTOSWITCH_CONFIG8 = 0x10000000,
    CRV_AUTOSWITCH_MODE1 = 0x10000001,
    CRV_AUTOSWITCH_MODE2 = 0x10000002,
    CRV_AUTOSWITCH_MODE3 = 0x10000003,
    CRV_AUTOSWITCH_MODE4 = 0x10000004,
};

// Scan flags of the init record.
constexpr DWORD VYX_SCAN_USB = 0x01;
constexpr DWORD VYX_SCAN_SERIAL = 0x02;
constexpr DWORD VYX_SCAN_SOCKETS = 0x04;
constexpr DWORD VYX_SCAN_USB_NETWORK = 0x08;
constexpr DWORD VYX_SCAN_NONE = 0x10;
constexpr DWORD VYX_REGISTER_NOTIFY_WINDOW = 0x02;

struct VYXInitParams
{
    DWORD scanFlags = 0;
    HWND hNotifyWnd = nullptr;
    DWORD registerFlags = 0;
    DWORD defaultSwitchMode = CRV_AUTOSWITCH_CONFIG8;
    WCHAR configDir[32767] = {};
    DWORD testCommandOption = 8;
    DWORD detectionMode = 0;
    ULONG_PTR detectionContext = 0;
    void* detectionCallback = nullptr;
    DWORD deviceIdMode = 0x20;
    DWORD enableBlankFlashTIROM = 0;
};

struct VYXDeviceNotification
{
    const char* devicePath = nullptr;
    const char* productString = nullptr;
    GUID interfaceClass{};
    DWORD removal = 0;
    int classCode = 0;
    WORD deviceId = 0xFFFF;
    BYTE wait = 0;
    DWORD timeoutMs = 0;
    DWORD deviceType = 5;
};

struct VYXInterfaceMapping
{
    int eIntf = 0;
    CString string;
};

#pragma pack(push, 1)
struct VYXUSBDescriptorRecord
{
    WORD bcdUSB;
    BYTE bDeviceClass;
    BYTE bDeviceSubClass;
    BYTE bDeviceProtocol;
    BYTE bMaxPacketSize0;
    WORD idVendor;
    WORD idProduct;
    WORD bcdDevice;
    char manufacturer[255];
    char product[255];
    char serialNumber[255];
    BYTE bNumConfigurations;
};
#pragma pack(pop)

struct VYXCoreLoggingSettings
{
    int level = 0;
    int flush = 1;
};

// What a log window receives with WM_VYX_LOG_CORE_MESSAGE (wParam: the
// address of a variable that holds the record's address); valid only
// during the call.
struct VYXLogRecord
{
    WORD deviceId;
    int level;
    int category;
    const char* text;
};

// Levels of the core log, one bit each.
constexpr int VYX_LOG_NORMAL = 1;
constexpr int VYX_LOG_WARNING = 2;
constexpr int VYX_LOG_ERROR = 4;
constexpr int VYX_LOG_VERBOSE = 8;

// Every export answers a result its caller must use.
#define VYX_API CORVANA_EXPORT [[nodiscard]]

// Start-up and shut-down.
VYX_API int VYXInitializeAndRegisterEx(const VYXInitParams* params);
VYX_API int VYXInitialize();
VYX_API int VYXInitializeEx(DWORD scanFlags, DWORD ignored, DWORD switchMode);
VYX_API int VYXInitializeAndRegister(DWORD scanFlags, HWND notifyWnd, DWORD registerFlags,
                                     DWORD switchMode);
VYX_API int VYXUninitialize();
VYX_API int VYXInitSetupParams(const CString& section, const CString& key, const CString& value,
                               const CString& configDir);

// Notifications and logging.
VYX_API int VYXRegisterForNotifications(HWND window);
VYX_API int VYXUnregisterForNotifications(HWND window);
VYX_API int VYXNotifyOnDeviceChange(VYXDeviceNotification* notification);
VYX_API int VYXSetLoggerHandle(HWND window);
VYX_API int VYXSetCoreLogging(const VYXCoreLoggingSettings* settings);
VYX_API int VYXDetectionRegisterCallback(ULONG_PTR context, void* callback);
VYX_API int VYXDetectionUnRegisterCallback(ULONG_PTR context, void* callback);

// Devices and interfaces.
VYX_API int VYXGetDeviceList(CArray<WORD, WORD>* devices);
VYX_API int VYXOpenDevice(WORD deviceId);
VYX_API int VYXReleaseDevice(WORD deviceId);
VYX_API int VYXWaitforDevice(WORD deviceId, int first, int second);
VYX_API int VYXSuspendScanningDevice(WORD deviceId);
VYX_API int VYXResumeScanningDevice(WORD deviceId, int first, int second);
VYX_API int VYXProcessDevice(WORD deviceId, VYXDeviceNotification* notification, DWORD timeoutMs);
VYX_API int VYXIgnoreDevice(WORD deviceId, VYXDeviceNotification* notification, DWORD timeoutMs);
VYX_API int VYXRefreshConnections();
VYX_API int VYXGetInterfaceHandle(WORD deviceId, CString name, int* handle);
VYX_API int VYXFindInterfaceHandle(WORD deviceId, CString name, int* handle);
VYX_API int VYXReleaseInterfaceHandle(WORD deviceId, const CString& name);
VYX_API int VYXCloseInterfaceHandle();
VYX_API int VYXGetFlashInterface(WORD deviceId, int* handles, CString* names, int* count);
VYX_API int VYXFindFlashInterface(WORD deviceId, int* handles, CString* names, int* count);
VYX_API int VYXGetAllInterface(WORD deviceId, int* handles, CString* names, int* count);
VYX_API int VYXGetNumberofEndpoints(WORD deviceId, CString name, int* count);
VYX_API int VYXGetInterfaceNumber(WORD deviceId, CString name, int* number);
VYX_API int VYXGetInterfaceMapping(VYXInterfaceMapping* mapping, BOOL enumToString, WORD deviceId);
VYX_API int VYXGetUSBDeviceDescriptor(WORD deviceId, VYXUSBDescriptorRecord* record);
VYX_API int VYXGetInterfaceDescriptorValue(WORD deviceId, int handle, int field, BYTE* value);
VYX_API int VYXGetStringDescriptor(WORD deviceId, int ignored, int kind, BYTE index, CString* text);
VYX_API int VYXGetUSBProductID(WORD deviceId, WORD* productId);
VYX_API int VYXGetProductStringDescriptor(WORD deviceId, CString* product);
VYX_API int VYXGetProductStringDescriptorChar(WORD deviceId, char* buffer, int* length);
VYX_API int VYXGetComPortName(WORD deviceId, CString* portName, CString interfaceName);
VYX_API int VYXGetDevConnectivityInfo(WORD* deviceId, int* info);
VYX_API int VYXGetDeviceIDFromHubandPort(CString hubName, BYTE port, WORD* deviceId);
VYX_API int VYXSwitchUSBConfig(WORD deviceId, int targetConfiguration, CString switchInterface,
                               CString targetInterface);
VYX_API int VYXSwitchToRecoveryMode();
VYX_API int VYXSetSwitchMode(CRVAUTOSWITCHMODE mode, WORD deviceId);
VYX_API int VYXEnableBlankFlashTIROM(BOOL enable);

// Data.
VYX_API int VYXReadData(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                        DWORD timeoutMs);
VYX_API int VYXReadDataEx(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                          DWORD timeoutMs, int readOption);
VYX_API int VYXWriteData(WORD deviceId, int handle, int pipe, const void* buffer, DWORD* length,
                         DWORD timeoutMs);
VYX_API int VYXGetWENKDeviceIPAddress(WORD deviceId, CString* address);
VYX_API int VYXGetWENKDevicePortNumber(WORD deviceId, CString service, int* port);
// Which service of a phone's USB network runs on which port, and whether to
// use it: status 0 no, 1 yes, 2 this one only.
struct tagWenkPortStatusStruct
{
    int nInterfaceKind = 0;
    int nPort = 0;
    int nStatus = 0;
};
VYX_API int VYXSetWENKPortStaus(WORD deviceId, CList<tagWenkPortStatusStruct>* ports);

// Test commands.
VYX_API int VYXSendCommand(WORD deviceId, int handle, const char* commandName,
                           const BYTE* supportData, int supportLength, BYTE* response,
                           int* responseLength, int ignored, DWORD timeoutMs);
VYX_API int VYXSendCommandEx(WORD deviceId, int handle, const char* commandName,
                             const BYTE* supportData, int supportLength, BYTE* response,
                             int* responseLength, int ignored, DWORD timeoutMs);
VYX_API int VYXSendCommandByOpcode(WORD deviceId, int handle, int opcode, const BYTE* supportData,
                                   int supportLength, BYTE* response, int* responseLength,
                                   int ignored, DWORD timeoutMs);
VYX_API int VYXSendCommandByOpcodeEx(WORD deviceId, int handle, int opcode, const BYTE* supportData,
                                     int supportLength, BYTE* response, int* responseLength,
                                     int ignored, DWORD timeoutMs);
VYX_API int VYXSendRawCommand(WORD deviceId, int handle, const BYTE* request, int requestLength,
                              BYTE* response, int* responseLength, int ignored, DWORD timeoutMs);
VYX_API int VYXSendRawCommandEx(WORD deviceId, int handle, const BYTE* request, int requestLength,
                                BYTE* response, int* responseLength, int ignored, DWORD timeoutMs);
VYX_API int VYXGetWRBTableName(WORD deviceId, CString* tableName);
VYX_API int VYXGetWRBProtocol(WORD deviceId, int* protocol);

// Exports that answer a fixed code whatever they are given: 2 (not
// supported) for the serial and OBEX family, 153 (not implemented) for the
// rest.
// clang-format off
#define VYX_STUBS_NOT_SUPPORTED(X) \
    X(VYXSetBaudRate) \
    X(VYXSetSerialState) \
    X(VYXGetBaudRate) \
    X(VYXStartSerialDevice) \
    X(VYXStopSerialDevice) \
    X(VYXODMConfigureSerial) \
    X(VYXGetSerialEnumDetails) \
    X(VYXOBEXInitialize) \
    X(VYXOBEXInitializeEx) \
    X(VYXOBEXConnect) \
    X(VYXOBEXDisconnect) \
    X(VYXOBEXAbort) \
    X(VYXOBEXSetPath) \
    X(VYXOBEXGet) \
    X(VYXOBEXPut) \
    X(VYXOBEXDelFile) \
    X(VYXOBEXDirList) \
    X(VYXOBEXGetInit) \
    X(VYXOBEXGetDataBlock) \
    X(VYXOBEXPutInit) \
    X(VYXOBEXPutDataBlock) \
    X(VYXOBEXPutFinish) \
    X(VYXOBEXInitStructConnect) \
    X(VYXOBEXInitStructAbort) \
    X(VYXOBEXInitStructSetPath) \
    X(VYXOBEXInitStructGet) \
    X(VYXOBEXInitStructPut) \
    X(VYXOBEXInitStructDel) \
    X(VYXOBEXInitStructDir)
#define VYX_STUBS_NOT_IMPLEMENTED(X) \
    X(VYXGetUSBTopology) \
    X(VYXClearConfiguration) \
    X(VYXSetDeviceID) \
    X(VYXSetSelectedDeviceList) \
    X(VYXGetSelectedDeviceList) \
    X(VYXStartUT) \
    X(VYXStopUT) \
    X(VYXPerformRequest) \
    X(VYXStartUTGUI) \
    X(VYXResizeUTGUI) \
    X(VYXGetUTVersion) \
    X(VYXGetWRBVersion) \
    X(VYXGetUSBDriverVersion) \
    X(VYXDisplayStatus) \
    X(VYXDisplayError) \
    X(VYXDisplayProgress) \
    X(VYXDisplayStatusEx) \
    X(VYXDisplayErrorEx) \
    X(VYXDisplayProgressEx) \
    X(VYXAbort) \
    X(VYXCloseUTC) \
    X(VYXGetCmdHistory) \
    X(VYXRefreshConnectionsEx) \
    X(VYXGetUTHandle) \
    X(VYXGetUTHandleEx) \
    X(VYXTogglePower) \
    X(VYXGetPhonePowerState) \
    X(VYXSetAlternateUSB) \
    X(VYXSetMDMDetect)
// clang-format on
#define VYX_DECLARE_STUB(name) VYX_API int name(...);
VYX_STUBS_NOT_SUPPORTED(VYX_DECLARE_STUB)
VYX_STUBS_NOT_IMPLEMENTED(VYX_DECLARE_STUB)
#undef VYX_DECLARE_STUB
// The stubs that take a CString by value, which they release.
VYX_API int VYXTestCmdInit(int first, int second, CString text);
VYX_API int VYXInitializeComDirect(CString port);
VYX_API int VYXDirectSerialReadData(CString port);
VYX_API int VYXUninitializeComDirect(CString port);
