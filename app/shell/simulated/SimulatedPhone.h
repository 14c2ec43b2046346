#pragma once

// The simulated phone of testing/device as the suite's own programs plug it
// in (the simulated run and the start-up benchmark): its device tree and
// its MTP side become the device layer's backends, with its volumes and
// objects below a root of the caller's, where they stay between runs. And
// the COM servers the program creates, registered as the installer
// registers them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::device
{
class SimulatedBackend;
}
namespace platform::wpd
{
class SimulatedBackend;
}

struct SimulatedPhone
{
    std::shared_ptr<platform::device::SimulatedBackend> tree;
    std::shared_ptr<platform::wpd::SimulatedBackend> phones;
    // Where the phone's internal memory lies.
    std::filesystem::path internalVolume;
};

// Plugs the phone in; none, with the reason in error, when its fixtures
// cannot be read. The backends stay the device layer's until the caller
// sets others.
std::optional<SimulatedPhone> PlugInSimulatedPhone(const std::filesystem::path& root,
                                                   std::string* error);

// False, with the servers that failed in error, when one could not be
// registered; the others are registered all the same.
bool RegisterProgramServers(std::string* error);
