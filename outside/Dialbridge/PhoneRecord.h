#pragma once

// The phone record of the maker's SDK, which its USB helper (Plugmate) and
// its update helper (Firmstub) share: what a phone is called, by which
// access it is reached and what it offers. It has the device facade's
// layout (its DeviceInfo) byte for byte: wide strings are UTF-16 and
// NUL-terminated within their field; callers allocate and zero it.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
struct PhoneRecord
{
    WCHAR wszDeviceId[260];     // the access prefix ("MSC:", "MTP:", "WENK:", "MODEM:") and the id
    WCHAR wszConnectionId[276]; // the phone SDK's connection id as decimal text
    WCHAR wszManufacturer[260];
    WCHAR wszSerialNumber[64]; // the USB serial number (the phone's IMEI)
    WCHAR wszModel[260];
    WCHAR wszReserved1[32];
    WCHAR wszProtocol[32]; // the access prefix alone
    WCHAR wszFriendlyName[32];
    std::int32_t lIdentifier;
    std::int32_t lProductId;
    std::int32_t lReserved2;
    std::int32_t lInterfaceFlags; // PHONE_INTERFACE_ bits
};
static_assert(sizeof(PhoneRecord) == 2448 && offsetof(PhoneRecord, wszModel) == 1720 &&
              offsetof(PhoneRecord, lInterfaceFlags) == 2444);
#pragma pack(pop)

// What a phone offers in its present configuration.
constexpr std::int32_t PHONE_INTERFACE_MASS_STORAGE = 0x1;
constexpr std::int32_t PHONE_INTERFACE_MTP = 0x2;
