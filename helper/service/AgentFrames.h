#pragma once

// The link between the helper service and the tray agent of one user: a
// Unix-domain socket in that user's runtime folder (where the design has
// TCP port 4573 on the loopback address, which every user's service would
// share), in the frames of helper/common/MessageQueue.h. The agent sends
// only its handshake; everything else goes from the service to the agent.
// Both programs carry the same pair of tokens.

#include "helper/common/MessageQueue.h"
#include "platform/base/wintypes.h"
#include "platform/fs/known_folders.h"

#include <cstdint>
#include <string>

constexpr const char* kAgentLinkName = "corvahelper-agent.sock";

// The user's link socket; empty when the user has no runtime folder.
inline std::string AgentLinkPath()
{
    const auto folder = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
    return folder ? (*folder / kAgentLinkName).string() : std::string();
}

enum AgentMessageType : std::int32_t
{
    E_AgentHandShake = 1024,
    E_AgentExit = 1025,
    E_ServiceHandShake = 1026,
    E_ServiceExit = 1027,
    E_PhoneConnected = 1028,
    E_PhoneDisconnected = 1029,
    E_ICSMessage = 1030,
    E_Disconnect = 1031, // inside the agent only
};

enum ConnectionKind : std::int32_t
{
    E_TC = 0,
    E_MODEM = 1,
    E_DIAG = 2,
    E_MTP = 3,
    E_MASS_STORAGE = 4,
    E_TC_ICS = 5,
    E_NOT_SUPPORTED = 6,
};

// Internet-sharing status codes of E_ICSMessage.
enum ICSStatus : std::int32_t
{
    ICS_STARTING = 1,
    ICS_ENABLED = 3,
    ICS_FAILED = 4,
    ICS_ACCESS_DENIED = 6,
};

// 38 characters and the NUL: 39 bytes on the link.
constexpr char kAgentToken[] = "{5B0C81D2-7A3E-4F96-B2D4-1E8C6A9F3071}";
constexpr char kServiceToken[] = "{C4E29A17-0B6D-4D53-9E81-72F5A3B8D6E0}";
static_assert(sizeof kAgentToken == 39 && sizeof kServiceToken == 39);

#pragma pack(push, 1)
struct PhoneConnectedInfo
{
    std::int32_t connectionKind = E_NOT_SUPPORTED;
    char phoneAddress[16] = {};
    char phoneKey[33] = {};
    BYTE ipTunnelSupported = 0;
    BYTE portalSupported = 0;
    BYTE reminderSupported = 0;
    BYTE mainProgramRunning = 0;
    BYTE skipCarrierLaunch = 0;
    BYTE hideIcon = 0;
    BYTE suppressAutoplay = 0;
    BYTE expressMessage = 0;
    BYTE padding[3] = {};
    std::int32_t stateMachineType = 0;
};

struct PhoneDisconnectedInfo
{
    BYTE ipTunnelSupported = 0;
    BYTE padding[3] = {};
    std::int32_t connectionKind = E_NOT_SUPPORTED;
};
#pragma pack(pop)
static_assert(sizeof(PhoneConnectedInfo) == 68 && sizeof(PhoneDisconnectedInfo) == 8);
