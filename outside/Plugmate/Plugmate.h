#pragma once

// The phone maker's USB helper, which the device facade binds by name: it
// lists the maker's phones on USB as the device tree shows them (udev, or
// the simulated tree in tests), one record per phone, and switches a
// phone's USB configuration through the phone link core.
//
// A phone of the maker is a USB device whose vendor the phone link core is
// configured for ([VYX_VIDS] of "VYX.ini" beside the programs) and which
// the caller's filters let through; it is listed by the access the facade
// reaches it by, in this order: "MSC:" and the root of its first mounted
// volume, "MTP:" and its portable-device interface, "WENK:" for its USB
// network, "MODEM:" and its modem's tty. A phone that offers none of them
// (a phone in flash mode) is not listed. Filters are lists of hexadecimal
// ids, each followed by ";"; a missing or empty list lets every id pass.
//
// Guarantees: the list an instance built last stays as it was until its
// next GetNum, whatever other threads do with the instance. Handles are
// entries of a table that never hands one out twice, so a destroyed or
// foreign handle is refused. Results are the device libraries' codes.

#include "outside/Dialbridge/PhoneRecord.h"
#include "platform/base/export.h"

#include <cstdint>

constexpr std::int32_t PLUGMATE_S_OK = 0;
constexpr std::int32_t PLUGMATE_E_HANDLE = 0x7002; // no such instance, or no phone link core
constexpr std::int32_t PLUGMATE_E_INVALIDARG = 0x7007;
constexpr std::int32_t PLUGMATE_E_NOTFOUND = 0x700E; // the phone is not there
constexpr std::int32_t PLUGMATE_E_FAILED = 0x7014;   // the phone link core refused the switch

CORVANA_EXPORT void* NPlugmate_Create(std::int32_t reserved);
CORVANA_EXPORT void NPlugmate_Destroy(void* instance, std::int32_t reserved);
// Lists the phones anew and counts them.
CORVANA_EXPORT_NODISCARD std::int32_t
NPlugmate_GetNum(void* instance, const WCHAR* inclusiveVid, const WCHAR* exclusiveVid,
                 const WCHAR* inclusivePid, const WCHAR* exclusivePid, std::int32_t* count);
// A phone of the last list.
CORVANA_EXPORT_NODISCARD std::int32_t NPlugmate_GetDeviceByIndex(void* instance, std::int32_t index,
                                                                 PhoneRecord* out);
// Asks the phone to change into the target mode's configuration (1 mass
// storage, 2 MTP, 4 composite with MTP, 5 USB network); the phone then
// leaves and comes back in it. The source mode is the phone's own business.
CORVANA_EXPORT_NODISCARD std::int32_t NPlugmate_SwitchMode(void* instance, PhoneRecord* device,
                                                           std::int32_t sourceMode,
                                                           std::int32_t targetMode);
// Reads the record of the same phone (by its serial number) again, as it
// shows itself now; its connection id stays. PLUGMATE_E_NOTFOUND leaves it.
CORVANA_EXPORT_NODISCARD std::int32_t
NPlugmate_UpdateDeviceInfo(void* instance, const WCHAR* inclusiveVid, const WCHAR* exclusiveVid,
                           const WCHAR* inclusivePid, const WCHAR* exclusivePid,
                           PhoneRecord* device, std::int32_t reserved);
