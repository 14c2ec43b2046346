#pragma once

// Sharing the PC's Internet connection with a phone's USB network interface
// through NetworkManager: the phone's interface gets a connection profile of
// our own whose IPv4 method is "shared" (NetworkManager then hands the phone
// an address and routes it through the PC's default connection). Only such
// profiles, named kProfilePrefix + the interface name and kept in memory
// (never saved to disk), are ever made, activated or deleted; every other
// connection of the PC is only read.
//
// A session is one client of NetworkManager on the system bus, used from the
// thread that made it. Every call that waits for NetworkManager waits at
// most kWaitMs and then reports a failure.

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::netshare
{
constexpr const char* kProfilePrefix = "Corvana sharing ";
constexpr int kWaitMs = 20000;

// NetworkManager's device states that matter here.
enum DeviceState : std::uint32_t
{
    DEVICE_STATE_UNAVAILABLE = 20,
    DEVICE_STATE_DISCONNECTED = 30,
    DEVICE_STATE_PREPARE = 40,
    DEVICE_STATE_NEED_AUTH = 60,
    DEVICE_STATE_IP_CONFIG = 70,
    DEVICE_STATE_ACTIVATED = 100,
    DEVICE_STATE_DEACTIVATING = 110,
};

struct NetDevice
{
    std::string interfaceName;
    std::string driver;
    std::uint32_t state = 0;
    std::string connectionId; // of its active connection, empty when none
};

struct NetConnection
{
    std::string id;
    std::string uuid;
    std::vector<std::string> interfaces;
    bool activated = false;
    bool isDefault = false; // carries the default route
    bool shared = false;    // one of our sharing profiles
};

enum class ShareResult
{
    Shared,
    NoDevice,
    AccessDenied,
    Failed,
};

class NetShareSession
{
public:
    // Null (with the reason in *error) when the bus or NetworkManager is not there.
    static std::unique_ptr<NetShareSession> Open(std::string* error);
    virtual ~NetShareSession() = default;

    virtual std::vector<NetDevice> Devices() = 0;
    virtual std::vector<NetConnection> ActiveConnections() = 0;

    // Makes (or reuses) the interface's sharing profile and activates it on
    // the interface's device; waits until it is up.
    virtual ShareResult StartSharing(const std::string& interfaceName, std::string* error) = 0;
    // Deactivates and deletes the interface's sharing profile; true when
    // none is left (also when there was none).
    virtual bool StopSharing(const std::string& interfaceName, std::string* error) = 0;
    // Takes the interface's active connection down and, after the pause,
    // brings the same profile up on it again; waits until it is up.
    virtual bool ResetConnection(const std::string& interfaceName, unsigned pauseMs,
                                 std::string* error) = 0;
    // The interfaces that have a sharing profile of ours.
    virtual std::vector<std::string> SharedInterfaces() = 0;
};
} // namespace platform::netshare

CORVANA_PLATFORM_API_END
