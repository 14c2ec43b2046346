#pragma once

// The update helper the device facade binds by name: it hands the facade's
// software-update calls to the phone software-update engine (Firmlift),
// which it loads by name from the program folder when one of them comes.
// Without the engine (or with one that lacks an entry) nothing is offered:
// no phone asks for an update, a check answers "not available" and the
// network events are dropped. Texts go to the engine as UTF-8.

#include "outside/Dialbridge/PhoneRecord.h"
#include "platform/base/export.h"

#include <cstdint>

// What a check answers when there is no update engine: the device
// libraries' "not supported".
constexpr std::int32_t FIRMSTUB_E_NOT_AVAILABLE = 0x700C;

// Whether the phone asks for a software update: the engine supports it
// (by the phone's text and model) and it is time to check it (by its IMEI).
CORVANA_EXPORT BOOL Firmstub_CheckUpdateRequest(const PhoneRecord* device, const WCHAR* phoneText,
                                                std::int32_t option);
// Runs the engine's interactive update check of the phone at the address;
// `option` is the window the engine's dialogs belong to. The engine's
// result, or FIRMSTUB_E_NOT_AVAILABLE.
CORVANA_EXPORT_NODISCARD std::int32_t Firmstub_CheckUpgradeAvailability(std::int32_t option,
                                                                        const PhoneRecord* device,
                                                                        const WCHAR* ipAddress);
// The phone's network interface came (arrived 1, with its address) or went (0).
CORVANA_EXPORT void Firmstub_SetWENKEvent(const WCHAR* imei, const WCHAR* ipAddress,
                                          std::int32_t arrived);
