// The tests' software-update library: answers what the test set and writes
// down the network events it is told.

#include "lib/device/facade/tests/fake_outside.h"

namespace
{
FakeFirmstubState g_state;
}

CORVANA_EXPORT FakeFirmstubState* FakeFirmstub_State()
{
    return &g_state;
}

CORVANA_EXPORT BOOL Firmstub_CheckUpdateRequest(const DeviceInfo*, const WCHAR* text, std::int32_t)
{
    std::lock_guard guard(g_state.lock);
    // A null text is kept as an empty one, so the two cannot be told apart here.
    g_state.lastPhoneText = text ? text : u"";
    return g_state.requestAnswer;
}

CORVANA_EXPORT std::int32_t Firmstub_CheckUpgradeAvailability(std::int32_t, const DeviceInfo*,
                                                              const WCHAR* address)
{
    std::function<void()> hook;
    {
        std::lock_guard guard(g_state.lock);
        ++g_state.checks;
        g_state.lastAddress = address ? address : u"-";
        hook = g_state.duringCheck;
    }
    // The hook must run without the lock: the listener tests wait inside it for network events,
    // and Firmstub_SetWENKEvent needs the same lock to record them.
    if (hook)
    {
        hook();
    }
    std::lock_guard guard(g_state.lock);
    // The result is read after the hook, which may still change it.
    return g_state.availabilityResult;
}

CORVANA_EXPORT void Firmstub_SetWENKEvent(const WCHAR* imei, const WCHAR* address,
                                          std::int32_t arrived)
{
    std::lock_guard guard(g_state.lock);
    g_state.wenkEvents.push_back({imei ? imei : u"", address ? address : u"-", arrived});
}
