// The tests' Plugmate: lists the phones a test put in its state.

#include "lib/device/facade/tests/fake_outside.h"

#include <algorithm>

namespace
{
FakePlugmateState g_state;
// Only the address matters: it is the handle NPlugmate_Create gives out, and the listing calls
// compare against it.
int g_instance;

// "-" stands for a null filter, so a test can tell it from an empty one.
std::u16string Text(const WCHAR* text)
{
    return text ? std::u16string(text) : u"-";
}
} // namespace

CORVANA_EXPORT FakePlugmateState* FakePlugmate_State()
{
    return &g_state;
}

CORVANA_EXPORT void* NPlugmate_Create(std::int32_t)
{
    return &g_instance;
}

CORVANA_EXPORT void NPlugmate_Destroy(void*, std::int32_t) {}

CORVANA_EXPORT DeviceResult NPlugmate_GetNum(void* instance, const WCHAR* a, const WCHAR* b,
                                             const WCHAR* c, const WCHAR* d, std::int32_t* count)
{
    // A handle that did not come from NPlugmate_Create is refused before anything is recorded.
    if (instance != &g_instance || !count)
    {
        return DA_E_INVALIDARG;
    }
    std::lock_guard guard(g_state.lock);
    // The filters are only written down. The count covers each phone the test listed, whether a
    // filter would match it or not.
    g_state.lastFilters = {Text(a), Text(b), Text(c), Text(d)};
    *count = static_cast<std::int32_t>(g_state.devices.size());
    return DA_S_OK;
}

CORVANA_EXPORT DeviceResult NPlugmate_GetDeviceByIndex(void* instance, std::int32_t index,
                                                       DeviceInfo* out)
{
    std::lock_guard guard(g_state.lock);
    // The negative check comes before the cast, which would turn -1 into a huge index. The list
    // may also change between GetNum and this call, as each takes the lock on its own; an index
    // that no longer fits is then refused.
    if (instance != &g_instance || !out || index < 0 ||
        static_cast<std::size_t>(index) >= g_state.devices.size())
    {
        return DA_E_INVALIDARG;
    }
    *out = g_state.devices[index];
    return DA_S_OK;
}

CORVANA_EXPORT DeviceResult NPlugmate_SwitchMode(void*, DeviceInfo*, std::int32_t source,
                                                 std::int32_t target)
{
    std::function<void(int)> hook;
    {
        std::lock_guard guard(g_state.lock);
        ++g_state.switchCalls;
        g_state.lastSource = source;
        g_state.lastTarget = target;
        hook = g_state.onSwitch;
    }
    // Called without the lock, so that the hook may use this library or its state.
    if (hook)
    {
        hook(target);
    }
    return DA_S_OK;
}

CORVANA_EXPORT DeviceResult NPlugmate_UpdateDeviceInfo(void*, const WCHAR*, const WCHAR*,
                                                       const WCHAR*, const WCHAR*,
                                                       DeviceInfo* device, std::int32_t)
{
    std::lock_guard guard(g_state.lock);
    ++g_state.updateCalls;
    // A product id of 0 means the record stays as it is, and updatedFlags is then ignored too. The
    // call is counted either way.
    if (g_state.updatedProductId)
    {
        device->ulProductID = g_state.updatedProductId;
        device->ulInterfaceFlags = g_state.updatedFlags;
    }
    return DA_S_OK;
}
