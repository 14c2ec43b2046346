// The tests' update engine: it answers what a test set and writes down
// what it was asked, so that the forwarding of Firmstub can be seen.

#include "outside/Firmstub/tests/fake_firmlift.h"

#include "platform/base/export.h"

#include <mutex>
#include <string>
#include <vector>

namespace
{
FakeFirmliftState g_state;

void Note(std::string call)
{
    std::lock_guard guard(g_state.lock);
    g_state.calls.push_back(std::move(call));
}
} // namespace

CORVANA_EXPORT FakeFirmliftState* FakeFirmlift_State()
{
    return &g_state;
}

CORVANA_EXPORT int FWLCheckUpgradeAvailability(void* parent, const char* address, char* deviceId)
{
    Note("check " + std::to_string(reinterpret_cast<std::intptr_t>(parent)) + " " + address + " " +
         deviceId);
    std::lock_guard guard(g_state.lock);
    return g_state.checkResult;
}

CORVANA_EXPORT bool FWLIsDeviceSupported(const char* first, const char* second)
{
    Note(std::string("supported ") + first + " " + second);
    std::lock_guard guard(g_state.lock);
    return g_state.supported;
}

CORVANA_EXPORT bool FWLIsDeviceTimeToCheck(const char* deviceId)
{
    Note(std::string("time ") + deviceId);
    std::lock_guard guard(g_state.lock);
    return g_state.timeToCheck;
}

CORVANA_EXPORT void FWLNetworkUSBArrival(const char* address, const char* deviceId)
{
    Note(std::string("arrival ") + address + " " + deviceId);
}

CORVANA_EXPORT void FWLNetworkUSBRemoval(const char* deviceId)
{
    Note(std::string("removal ") + deviceId);
}
