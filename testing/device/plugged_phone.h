#pragma once

// The simulated phone plugged in as the suite's own programs take it (the
// simulated run of scripts/run and the start-up benchmark): the device
// tree of phone.fixture and the MTP side of phone_mtp.fixture, the same
// phone that the tests load through simulated_devices.h, simulated_phone.h
// and phone_link.h, become the device layer's backends, with the phone's
// volumes and objects below a root of the caller's, where they stay
// between runs. Without the test framework, for a program to include.

#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/wpd/device.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/device/fixture_path.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvana::testing
{
struct PluggedPhone
{
    std::shared_ptr<platform::device::SimulatedBackend> tree;
    std::shared_ptr<platform::wpd::SimulatedBackend> phones;
    // Where the phone's internal memory lies.
    std::filesystem::path internalVolume;
};

// Plugs the phone in; none, with the reason in error, when its fixtures
// cannot be read. The backends stay the device layer's until the caller
// sets others.
inline std::optional<PluggedPhone> PlugInSimulatedPhone(const std::filesystem::path& root,
                                                        std::string* error)
{
    PluggedPhone phone;
    phone.tree = platform::device::SimulatedBackend::FromFile(DeviceFixturePath("phone.fixture"),
                                                              (root / "volumes").string(), error);
    phone.phones =
        phone.tree
            ? platform::wpd::SimulatedBackend::FromFile(DeviceFixturePath("phone_mtp.fixture"),
                                                        (root / "phone-data").string(), error)
            : nullptr;
    if (!phone.tree || !phone.phones)
    {
        return std::nullopt;
    }
    const auto internal = phone.tree->FolderOf("phone.internal");
    if (!internal)
    {
        *error = "the phone's fixture has no internal memory";
        return std::nullopt;
    }
    phone.internalVolume = *internal;
    platform::device::SetBackend(phone.tree);
    platform::wpd::SetBackend(phone.phones);
    return phone;
}
} // namespace corvana::testing
