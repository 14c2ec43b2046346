#pragma once

// Tetherhub, the internet-sharing module: the PC's connection shared with a
// phone's USB network through NetworkManager (platform/netshare), for
// callers that load it and, through its call server on the channel
// "NET-SHARING-CALL-{20F92603-5398-4ce9-B56B-0EA9D07FCFE7}", for other
// processes of the user. A phone's adapter is named by its network
// interface ("usb0"); only the interfaces of the maker's USB devices are
// ever shared, unshared or reset, never another connection of the PC (a
// dock on the same generic driver included): those are only listed.
//
// The sharing state is per thread: NSSvcInitialize in each thread that
// calls the other exports.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"
#include "platform/com/bstr.h"

#include <cstdint>

constexpr std::int32_t NSSVC_OK = 0;
constexpr std::int32_t NSSVC_E_INVALID_ARGUMENT = 0xA001;
constexpr std::int32_t NSSVC_E_CONNECTION_NOT_FOUND = 0xA101;
constexpr std::int32_t NSSVC_E_NO_INTERNET_CONNECTION = 0xA102;
constexpr std::int32_t NSSVC_E_PUBLIC_SHARING_FAILED = 0xA103;
constexpr std::int32_t NSSVC_E_PRIVATE_SHARING_FAILED = 0xA104;
constexpr std::int32_t NSSVC_E_NOT_AVAILABLE = 0xA105;
constexpr std::int32_t NSSVC_E_ACCESS_DENIED = 0xA106;
constexpr std::int32_t NSSVC_E_NO_MORE_CONNECTIONS = 0xA201;
constexpr std::int32_t NSSVC_E_FAILED = 0xA301;

constexpr std::int32_t NSSVC_TASK_SHARABLE_COUNT = 1;
constexpr std::int32_t NSSVC_TASK_START_SHARING = 2;
constexpr std::int32_t NSSVC_TASK_STOP_SHARING = 3;

constexpr char16_t NSSVC_CHANNEL[] = u"NET-SHARING-CALL-{20F92603-5398-4ce9-B56B-0EA9D07FCFE7}";

CORVANA_EXPORT std::int32_t NSSvcInitialize();
CORVANA_EXPORT void NSSvcTerminate();
// The PC's connections that can be shared: activated, not a phone's, not one
// of our sharing profiles.
CORVANA_EXPORT std::int32_t NSSvcGetSharableConnectionCount(std::int32_t* count);
CORVANA_EXPORT std::int32_t NSSvcStartSharing(const WCHAR* adapterId);
// Stops every sharing profile of ours.
CORVANA_EXPORT std::int32_t NSSvcStopSharing();
// What the enumeration fills per connection; the caller frees the texts.
struct NSConnectionInfo
{
    BSTR Guid;
    BSTR DeviceName;
    BSTR Name;
    std::int32_t Status;
    std::int32_t MediaType;
    std::uint32_t Characteristics;
};
using NSConnEnumHandle = void*;

// A walk over every connection NetworkManager has, taken when it opens.
CORVANA_EXPORT std::int32_t NSSvcCreateConnEnum(std::int32_t reserved, NSConnEnumHandle* handle);
// NSSVC_E_NO_MORE_CONNECTIONS once the walk is done; a null record is skipped.
CORVANA_EXPORT std::int32_t NSSvcEnumerateNextConn(NSConnEnumHandle handle, NSConnectionInfo* info);
CORVANA_EXPORT void NSSvcDestroyConnEnum(NSConnEnumHandle handle);
// By connection id; an id no connection has does nothing and answers 0, a
// connection that is not a phone's is refused with NSSVC_E_FAILED.
CORVANA_EXPORT std::int32_t NSSvcEnableSharing(const WCHAR* connectionId, std::int32_t publicSide);
CORVANA_EXPORT std::int32_t NSSvcDisableSharing(const WCHAR* connectionId);
CORVANA_EXPORT std::int32_t NSSvcResetConnection(const WCHAR* connectionId);
CORVANA_EXPORT BSTR NSUtlStatusToText(std::int32_t status);
CORVANA_EXPORT BSTR NSUtlMediaTypeToText(std::int32_t mediaType);
CORVANA_EXPORT BSTR NSUtlCharacteristicFlagsToText(std::uint32_t flags);
CORVANA_EXPORT std::int32_t NSUtlLocateConnection(std::int32_t, std::int32_t);
CORVANA_EXPORT std::int32_t NSSvcStartDaemon();
CORVANA_EXPORT void NSSvcStopDaemon();
