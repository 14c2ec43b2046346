#pragma once

// The phone link core's exports that the maker's SDK and its USB helper
// reach the phones through, bound by name from the program folder ("VYX").
// The library is loaded on the first use and stays loaded for the process:
// it runs threads of its own once initialised, and every user of it in the
// process shares that one initialisation.
//
// The signatures and records are the core's (its VYX.h); the core's codes
// are returned as they are (0 success, 124 not initialised).

#include "platform/base/mfc_collections.h"
#include "platform/base/mfc_string.h"
#include "platform/base/wintypes.h"
#include "platform/msg/types.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Dialbridge
{
constexpr int kPhoneLinkOk = 0;
constexpr int kPhoneLinkNotSupported = 2;
constexpr int kPhoneLinkInvalidArgument = 4;
constexpr int kPhoneLinkUnknownDevice = 7;
constexpr int kPhoneLinkBufferTooSmall = 114;
constexpr int kPhoneLinkIniMissing = 120;
constexpr int kPhoneLinkNotInitialized = 124;

// The scan flags the SDK starts the core with: the phones' USB interfaces
// and their USB network.
constexpr DWORD kScanUsb = 0x01;
constexpr DWORD kScanUsbNetwork = 0x08;
// The core then posts its notifications to the window it is given.
constexpr DWORD kRegisterNotifyWindow = 0x02;

// The names under which the core knows a phone's interfaces.
constexpr const char* kTestCommandInterface = "Corvana Test Command";
constexpr const char* kMassStorageInterface = "Corvana MSD Interface";
constexpr const char* kMtpInterface = "Corvana MTP Interface";

#pragma pack(push, 1)
struct PhoneLinkDescriptor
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

struct PhoneLink
{
    int (*InitializeAndRegister)(DWORD scanFlags, HWND notifyWnd, DWORD registerFlags,
                                 DWORD switchMode) = nullptr;
    int (*Uninitialize)() = nullptr;
    int (*GetDeviceList)(CArray<WORD, WORD>* devices) = nullptr;
    int (*GetUSBDeviceDescriptor)(WORD deviceId, PhoneLinkDescriptor* record) = nullptr;
    int (*GetProductStringDescriptor)(WORD deviceId, CString* product) = nullptr;
    int (*SwitchUSBConfig)(WORD deviceId, int targetConfiguration, CString switchInterface,
                           CString targetInterface) = nullptr;
    int (*SetSwitchMode)(DWORD mode, WORD deviceId) = nullptr;
    int (*GetWENKDeviceIPAddress)(WORD deviceId, CString* address) = nullptr;
    int (*FindInterfaceHandle)(WORD deviceId, CString name, int* handle) = nullptr;
    int (*RefreshConnections)() = nullptr;
};

// The bound exports, or null when the core is not there or lacks one.
const PhoneLink* BindPhoneLink();

// The core's device id of the phone with that USB serial number (letter
// case aside), or nothing when the core does not know it; `result` gets
// the core's code of the failed list when there is one.
std::optional<WORD> FindPhoneBySerial(const PhoneLink& link, std::u16string_view serial,
                                      int* result = nullptr);
} // namespace Dialbridge
