#pragma once

// The outside libraries the facade binds by name from the program folder
// (the test's own folder first when a test points it elsewhere):
// Plugmate (USB enumeration of the maker's phones and the mode switch),
// Firmstub (software-update calls) and the phone SDK Dialbridge.
//
// Guarantees: the entries stay bound while any session holds the binding
// (the first session loads the libraries, the last one frees them), so a
// function pointer never outlives its library. A library that is missing,
// or lacks a required entry, leaves all of its entries null; callers test
// them and answer as if the library were not there.

#include "lib/device/DeviceTypes.h"
#include "outside/Dialbridge/PhoneRecord.h"

#include <cstddef>

namespace Portprobe
{
// Plugmate and the phone SDK fill the facade's DeviceInfo as their PhoneRecord.
static_assert(sizeof(PhoneRecord) == sizeof(DeviceInfo) &&
              offsetof(PhoneRecord, wszConnectionId) == offsetof(DeviceInfo, DeviceId_KZR) &&
              offsetof(PhoneRecord, wszManufacturer) == offsetof(DeviceInfo, wszManufacturer) &&
              offsetof(PhoneRecord, wszSerialNumber) == offsetof(DeviceInfo, wszSerialNumber) &&
              offsetof(PhoneRecord, wszModel) == offsetof(DeviceInfo, wszModel) &&
              offsetof(PhoneRecord, wszProtocol) == offsetof(DeviceInfo, wszProtocol) &&
              offsetof(PhoneRecord, wszFriendlyName) == offsetof(DeviceInfo, wszFriendlyName) &&
              offsetof(PhoneRecord, lIdentifier) == offsetof(DeviceInfo, lIdentifier) &&
              offsetof(PhoneRecord, lProductId) == offsetof(DeviceInfo, ulProductID) &&
              offsetof(PhoneRecord, lInterfaceFlags) == offsetof(DeviceInfo, ulInterfaceFlags));
static_assert(PHONE_INTERFACE_MASS_STORAGE == 0x1 && PHONE_INTERFACE_MTP == 0x2);

struct PlugmateApi
{
    void* (*Create)(std::int32_t reserved) = nullptr;
    void (*Destroy)(void* instance, std::int32_t reserved) = nullptr;
    // The four filter strings of the session, in DeviceFilterSet order.
    DeviceResult (*GetNum)(void* instance, const WCHAR* inclusiveVid, const WCHAR* exclusiveVid,
                           const WCHAR* inclusivePid, const WCHAR* exclusivePid,
                           std::int32_t* count) = nullptr;
    DeviceResult (*GetDeviceByIndex)(void* instance, std::int32_t index, DeviceInfo* out) = nullptr;
    DeviceResult (*SwitchMode)(void* instance, DeviceInfo* device, std::int32_t sourceMode,
                               std::int32_t targetMode) = nullptr;
    DeviceResult (*UpdateDeviceInfo)(void* instance, const WCHAR* inclusiveVid,
                                     const WCHAR* exclusiveVid, const WCHAR* inclusivePid,
                                     const WCHAR* exclusivePid, DeviceInfo* device,
                                     std::int32_t reserved) = nullptr;
};

struct FirmstubApi
{
    BOOL(*CheckUpdateRequest)
    (const DeviceInfo* device, const WCHAR* phoneText, std::int32_t option) = nullptr;
    std::int32_t (*CheckUpgradeAvailability)(std::int32_t option, const DeviceInfo* device,
                                             const WCHAR* ipAddress) = nullptr;
    // arrived 1: the phone's network interface came (with its address); 0: it went.
    void (*SetWENKEvent)(const WCHAR* imei, const WCHAR* ipAddress, std::int32_t arrived) = nullptr;
};

// Phone SDK properties read and written through NPhone_GetProperty.
constexpr std::int32_t PHONE_PROP_UPDATE_TEXT = 0; // 128 characters
constexpr std::int32_t PHONE_PROP_INFO = 1;        // 128 characters
constexpr std::int32_t PHONE_PROP_IP_ADDRESS = 2;  // 64 characters
constexpr std::int32_t PHONE_PROP_TEST_COMMAND = 4;
constexpr std::int32_t PHONE_PROP_AUTO_SWITCH = 7; // an int32 written
constexpr std::int32_t CRV_AUTOSWITCH_CONFIG8 = 0x10000000;
constexpr std::int32_t CRV_AUTOSWITCH_OFF = 0;

struct PhoneApi
{
    // Nonzero on success.
    std::int32_t (*Initialize)(std::int32_t reserved, std::int32_t flags,
                               std::int32_t* out) = nullptr;
    std::int32_t (*Uninitialize)(std::int32_t reserved) = nullptr;
    std::int32_t (*GetConnectionNum)(std::int32_t* count) = nullptr;
    std::int32_t (*GetConnection)(std::int32_t index, DeviceInfo* out) = nullptr;
    // Fills the IMEI (serial number), the product id and the connection id text.
    std::int32_t (*GetConnectionByID)(std::uint32_t connectionId, DeviceInfo* out,
                                      std::int32_t reserved) = nullptr;
    // Asks the phone to change its configuration; returns at once.
    std::int32_t (*SwitchMode)(const WCHAR* connectionId, std::int32_t targetMode,
                               const std::int32_t* interfaceKind) = nullptr;
    std::int32_t (*GetProperty)(std::uint32_t connectionId, std::int32_t property, void* buffer,
                                std::int32_t reserved) = nullptr;
    std::int32_t (*SwitchModeSync)(const WCHAR* connectionId, std::int32_t targetMode,
                                   std::uint32_t timeoutMs) = nullptr;
    std::int32_t (*RefreshConnections)() = nullptr; // optional
};

struct OutsideApis
{
    PlugmateApi plugmate;
    FirmstubApi firmstub;
    PhoneApi phone;
};

// Takes a reference on the binding (loading the libraries on the first)
// and returns the entries; Release drops it. Both are thread-safe.
const OutsideApis& AcquireOutside();
void ReleaseOutside();
} // namespace Portprobe
