// The tests' phone SDK: answers from the state a test set, and runs the
// test's hook when asked to switch (where the phone link core would
// announce the phone's new interfaces).

#include "lib/device/facade/tests/fake_outside.h"
#include "platform/base/format.h"

namespace
{
FakePhoneState g_state;

void Put(void* buffer, std::size_t size, const std::u16string& text)
{
    platform::base::CopyToBuffer(static_cast<WCHAR*>(buffer), size, text);
}
} // namespace

CORVANA_EXPORT FakePhoneState* FakeDialbridge_State()
{
    return &g_state;
}

CORVANA_EXPORT std::int32_t NPhone_Initialize(std::int32_t, std::int32_t, std::int32_t* out)
{
    // The hook is copied under the lock and called after the lock is released. The mutex is not
    // recursive, so a hook that took it, or called another entry of this library, would otherwise
    // deadlock.
    std::function<void()> hook;
    {
        std::lock_guard guard(g_state.lock);
        ++g_state.initializeCalls;
        hook = g_state.onInitialize;
    }
    if (hook)
    {
        hook();
    }
    // The lock is taken a second time because the hook ran without it. A hook may therefore still
    // change initializeSucceeds, and both started and the result follow the value it left.
    std::lock_guard guard(g_state.lock);
    if (out)
    {
        *out = 0;
    }
    g_state.started = g_state.initializeSucceeds;
    return g_state.initializeSucceeds ? 1 : 0;
}

CORVANA_EXPORT std::int32_t NPhone_Uninitialize(std::int32_t)
{
    std::lock_guard guard(g_state.lock);
    ++g_state.uninitializeCalls;
    g_state.started = false;
    return 1;
}

CORVANA_EXPORT std::int32_t NPhone_GetConnectionNum(std::int32_t* count)
{
    std::lock_guard guard(g_state.lock);
    *count = static_cast<std::int32_t>(g_state.connections.size());
    return 0;
}

CORVANA_EXPORT std::int32_t NPhone_GetConnection(std::int32_t, DeviceInfo*)
{
    return 1;
}

CORVANA_EXPORT std::int32_t NPhone_GetConnectionByID(std::uint32_t id, DeviceInfo* out,
                                                     std::int32_t)
{
    std::lock_guard guard(g_state.lock);
    const auto found = g_state.connections.find(id);
    // An unknown id and a null record give the same answer, 1, and nothing is written.
    if (found == g_state.connections.end() || !out)
    {
        return 1;
    }
    *out = found->second;
    return 0;
}

CORVANA_EXPORT std::int32_t NPhone_SwitchMode(const WCHAR* connection, std::int32_t target,
                                              const std::int32_t* kind)
{
    std::function<void(int)> hook;
    {
        std::lock_guard guard(g_state.lock);
        ++g_state.switchCalls;
        g_state.switchConnection = connection ? connection : u"";
        g_state.switchTarget = target;
        // -1 marks a null kind, so a test can tell it from a kind of 0.
        g_state.switchKind = kind ? *kind : -1;
        hook = g_state.onSwitch;
    }
    if (hook)
    {
        hook(target);
    }
    return 0;
}

CORVANA_EXPORT std::int32_t NPhone_GetProperty(std::uint32_t connection, std::int32_t property,
                                               void* buffer, std::int32_t)
{
    std::lock_guard guard(g_state.lock);
    // The connection is noted before the property is looked at, so requests for unknown properties
    // count as well.
    g_state.propertyConnections.push_back(connection);
    g_state.propertiesBeforeStart += g_state.started ? 0 : 1;
    switch (property)
    {
    case 4:
        // The test's answer is the return value itself; the buffer stays untouched.
        return g_state.testCommandAnswer;
    case 7:
        // Here the buffer is input: the caller passes the value to set, and each one is appended
        // so that a test can check their order.
        g_state.autoSwitch.push_back(*static_cast<const std::int32_t*>(buffer));
        return 0;
    default:
        if (const auto text = g_state.texts.find(property); text != g_state.texts.end())
        {
            // The size passed on is fixed by the property, 64 for property 2 and 128 for the other
            // texts, so callers must bring buffers at least that large.
            Put(buffer, property == 2 ? 64 : 128, text->second);
            return 0;
        }
        return 1;
    }
}

CORVANA_EXPORT std::int32_t NPhone_SwitchMode_Sync(const WCHAR*, std::int32_t, std::uint32_t)
{
    return 1;
}
