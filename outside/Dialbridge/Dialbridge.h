#pragma once

// The phone maker's SDK (the NPhone_ calls the device facade binds by
// name), over the phone link core: a connection is a phone the core
// knows, named by the core's device id as a number (or its decimal text).
// Initialize starts the core for the first caller of the process and
// Uninitialize stops it after the last one, so several facade sessions
// share one core; the caller's flags are not used. Without the core's INI
// file beside the programs ("VYX.ini", which names the maker's vendors) the
// core could find no phone, and the SDK does not start it (code 120). Results: 0 success or
// the core's code; Initialize answers nonzero on success instead (and the
// core's code through `result`).
//
// A phone is switched into another USB configuration by the maker's vendor
// request, which the core sends; the phone's configurations are numbered
// as the USB modes it is asked for (1 mass storage, 2 MTP, 4 composite
// with MTP, 5 USB network). The core picks the interface the request goes
// through ([AUTO_SWITCH] of its INI file, else each interface in turn), so
// the interface kind a caller names is not needed for it.
//
// Properties of NPhone_GetProperty: 0 the phone's product text and 1 its
// serial number (128 characters each), 2 its address on the USB network
// (64 characters), 4 whether its test-command interface can be had (0
// when it can; no buffer), 7 its automatic mode switch (writes the int32
// at the buffer).

#include "outside/Dialbridge/PhoneRecord.h"
#include "platform/base/export.h"

#include <cstdint>

constexpr std::int32_t NPHONE_PROP_PRODUCT = 0;
constexpr std::int32_t NPHONE_PROP_SERIAL = 1;
constexpr std::int32_t NPHONE_PROP_IP_ADDRESS = 2;
constexpr std::int32_t NPHONE_PROP_TEST_COMMAND = 4;
constexpr std::int32_t NPHONE_PROP_AUTO_SWITCH = 7;

CORVANA_EXPORT_NODISCARD std::int32_t NPhone_Initialize(std::int32_t reserved, std::int32_t flags,
                                                        std::int32_t* result);
CORVANA_EXPORT_NODISCARD std::int32_t NPhone_Uninitialize(std::int32_t reserved);
CORVANA_EXPORT_NODISCARD std::int32_t NPhone_GetConnectionNum(std::int32_t* count);
CORVANA_EXPORT_NODISCARD std::int32_t NPhone_GetConnection(std::int32_t index, PhoneRecord* out);
// Fills the serial number (IMEI), manufacturer, model, product id and the
// connection id text of the phone the core knows under that id.
CORVANA_EXPORT_NODISCARD std::int32_t
NPhone_GetConnectionByID(std::uint32_t connectionId, PhoneRecord* out, std::int32_t reserved);
// Asks the phone to change its configuration; returns once the request went out.
CORVANA_EXPORT_NODISCARD std::int32_t NPhone_SwitchMode(const WCHAR* connectionId,
                                                        std::int32_t targetMode,
                                                        const std::int32_t* interfaceKind);
CORVANA_EXPORT_NODISCARD std::int32_t NPhone_GetProperty(std::uint32_t connectionId,
                                                         std::int32_t property, void* buffer,
                                                         std::int32_t reserved);
// Switches and waits, as long as the core's [Configuration] InterfaceTimeout
// says, for the interface of the new configuration; `timeoutMs` is not used.
CORVANA_EXPORT std::int32_t
NPhone_SwitchMode_Sync(const WCHAR* connectionId, std::int32_t targetMode, std::uint32_t timeoutMs);
CORVANA_EXPORT_NODISCARD std::int32_t NPhone_RefreshConnections();
