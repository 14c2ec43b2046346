#pragma once

// Hostchat, the client of the phone's host-device agent, as the main
// program links it. A client handle holds the agent's address and options;
// each VRKSendCommand is one blocking HTTP exchange described by a command
// text (a JSON object: "METHOD", "URI", "REQUEST":"FORM" for a form body
// built from parameters["FORM"], "RESPONSE":"JSON" for a reply read into
// the result record). The result record holds
// ["vrk:result"]["vrk:result:http_status_code"] and the reply's leaves; the
// caller destroys it. Every VRK function takes a reserved last argument,
// passed as 0. ELF exports by name: the ordinals of the Windows build
// (1-10 here, 11-21 the record functions) are kept by no caller.

#include "lib/agentclients/hostagent/NDimRecordExports.h"

#include <cstdint>

using VrkResult = std::uint32_t;

constexpr VrkResult VRK_OK = 0;
constexpr VrkResult VRK_E_NULL_HANDLE = 0xC001;
constexpr VrkResult VRK_E_BAD_ARGUMENT = 0xC002;
constexpr VrkResult VRK_E_SYSTEM = 0xC005;
constexpr VrkResult VRK_E_RECORD = 0xC006;
constexpr VrkResult VRK_E_NOT_JSON = 0xC007;
constexpr VrkResult VRK_E_INTERNET = 0xC008;
constexpr VrkResult VRK_E_CANNOT_CONNECT = 0xC009;
constexpr VrkResult VRK_E_TIMEOUT = 0xC00A;
constexpr VrkResult VRK_E_BAD_REPLY = 0xC00B;

using VRKHANDLE = void*;

CORVANA_EXPORT [[nodiscard]] VRKHANDLE VRKCreate(const WCHAR* ip, std::uint32_t port,
                                                 std::uintptr_t reserved);
CORVANA_EXPORT void VRKDestroy(VRKHANDLE handle, std::uintptr_t reserved);
CORVANA_EXPORT [[nodiscard]] VrkResult VRKSetOption(VRKHANDLE handle, const WCHAR* name,
                                                    const VARIANT* value, std::uintptr_t reserved);
CORVANA_EXPORT [[nodiscard]] VrkResult VRKSendCommand(VRKHANDLE handle, const WCHAR* command,
                                                      INDimRecord* parameters, INDimRecord** result,
                                                      std::uintptr_t reserved);
CORVANA_EXPORT [[nodiscard]] INDimRecord* VRKRecordCreate(std::uintptr_t reserved);
CORVANA_EXPORT void VRKRecordDestroy(INDimRecord* record, std::uintptr_t reserved);
CORVANA_EXPORT [[nodiscard]] VrkResult VRKTwoDimMapRecordQuery(INDimRecord* record, VARIANT* out,
                                                               const WCHAR* key1, const WCHAR* key2,
                                                               std::uintptr_t reserved);
CORVANA_EXPORT [[nodiscard]] VrkResult
VRKTwoDimMapRecordModify(INDimRecord* record, const VARIANT* value, const WCHAR* key1,
                         const WCHAR* key2, std::uintptr_t reserved);
CORVANA_EXPORT [[nodiscard]] VrkResult VRKOneDimMapRecordQuery(INDimRecord* record, VARIANT* out,
                                                               const WCHAR* key,
                                                               std::uintptr_t reserved);
CORVANA_EXPORT [[nodiscard]] VrkResult VRKOneDimMapRecordModify(INDimRecord* record,
                                                                const VARIANT* value,
                                                                const WCHAR* key,
                                                                std::uintptr_t reserved);
