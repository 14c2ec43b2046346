#pragma once

// The device tree of the sharing tests: a phone of the maker (its test-
// command configuration with its USB network "usb0") and a USB Ethernet
// dock on the same generic driver ("enx00e04c680001").

#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/phone_fixtures.h"

#include <filesystem>
#include <memory>
#include <string>

namespace sharingtest
{
inline std::shared_ptr<platform::device::SimulatedBackend>
PlugPhoneAndDock(const std::filesystem::path& volumes)
{
    const std::string tree =
        corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture() +
        "[interface phone.net]\nparent = phone\nnumber = 1\nclass = 02-0a-01\nname = Network\n"
        "[net phone.usb0]\nparent = phone.net\nname = usb0\n"
        "[usb dock]\nparent = root\nvid = 0bda\npid = 8153\nserial = 000001\nport = 2\n"
        "[interface dock.net]\nparent = dock\nnumber = 0\nclass = 02-06-00\nname = Ethernet\n"
        "[net dock.eth]\nparent = dock.net\nname = enx00e04c680001\n";
    std::string error;
    auto devices = platform::device::SimulatedBackend::FromText(tree, volumes.string(), &error);
    if (devices)
    {
        platform::device::SetBackend(devices);
    }
    return devices;
}
} // namespace sharingtest
