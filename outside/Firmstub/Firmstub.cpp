/*
 * Passes questions about a phone's firmware update, and the coming and going of its USB network,
 * to the update engine. Each export runs inside GuardExport, gets the engine from TheEngine and
 * turns its UTF-16 texts into UTF-8 with Narrow before the call. Without an engine, or with a null
 * phone record or IMEI, the exports answer "no" or "not available", or do nothing. The engine's
 * function table is shared by the whole process.
 */
#include "outside/Firmstub/Firmstub.h"

#include "platform/base/text.h"
#include "platform/logging/export_guard.h"
#include "platform/module/library.h"

#include <algorithm>
#include <mutex>
#include <string>

using platform::logging::GuardExport;

namespace
{
// The update engine's exports.
struct Engine
{
    // The id is passed as writable memory, unlike the address, so a caller has to supply a buffer
    // of its own.
    int (*CheckUpgradeAvailability)(void* parent, const char* deviceAddress,
                                    char* deviceId) = nullptr;
    bool (*IsDeviceSupported)(const char* first, const char* second) = nullptr;
    bool (*IsDeviceTimeToCheck)(const char* deviceId) = nullptr;
    void (*NetworkUSBArrival)(const char* deviceAddress, const char* deviceId) = nullptr;
    void (*NetworkUSBRemoval)(const char* deviceId) = nullptr;
};

// The engine once it is there: looked for again at each call until then,
// and kept loaded for the process once found (its sessions run threads).
const Engine* TheEngine()
{
    static std::mutex lock;
    static Engine engine;
    static bool found = false;
    // Held through loading and binding, so two first callers cannot fill the table at once. After
    // `found` is set the table no longer changes, and the returned pointer can be used without the
    // lock.
    std::lock_guard guard(lock);
    if (found)
    {
        return &engine;
    }
    HMODULE module = platform::module::LoadLibrary(u"Firmlift");
    if (!module)
    {
        return nullptr;
    }
    using platform::module::GetProc;
    // Bound into a local first, so the shared table is filled only once all five exports are known
    // to be there.
    Engine bound;
    bound.CheckUpgradeAvailability =
        GetProc<decltype(bound.CheckUpgradeAvailability)>(module, "FWLCheckUpgradeAvailability");
    bound.IsDeviceSupported =
        GetProc<decltype(bound.IsDeviceSupported)>(module, "FWLIsDeviceSupported");
    bound.IsDeviceTimeToCheck =
        GetProc<decltype(bound.IsDeviceTimeToCheck)>(module, "FWLIsDeviceTimeToCheck");
    bound.NetworkUSBArrival =
        GetProc<decltype(bound.NetworkUSBArrival)>(module, "FWLNetworkUSBArrival");
    bound.NetworkUSBRemoval =
        GetProc<decltype(bound.NetworkUSBRemoval)>(module, "FWLNetworkUSBRemoval");
    if (!bound.CheckUpgradeAvailability || !bound.IsDeviceSupported || !bound.IsDeviceTimeToCheck ||
        !bound.NetworkUSBArrival || !bound.NetworkUSBRemoval)
    {
        platform::module::FreeLibrary(module);
        return nullptr;
    }
    engine = bound;
    found = true;
    return &engine;
}

template <std::size_t N>
std::string Narrow(const WCHAR (&field)[N])
{
    return platform::base::Utf16ToUtf8(
        std::u16string_view(field, std::find(field, field + N, u'\0') - field));
}

// A null text becomes an empty string, so the engine is given a valid pointer for a missing phone
// text or address. A text that is not null has to end in a NUL, as its length is found by
// searching for one.
std::string Narrow(const WCHAR* text)
{
    return text ? platform::base::Utf16ToUtf8(text) : std::string();
}
} // namespace

BOOL Firmstub_CheckUpdateRequest(const PhoneRecord* device, const WCHAR* phoneText, std::int32_t)
{
    // The FALSE given here is the answer when an exception is caught, so a failure reads as "no
    // update to ask about".
    return GuardExport("Firmstub_CheckUpdateRequest", BOOL{FALSE},
                       [&]
                       {
                           // With a null record the engine is not even loaded.
                           const Engine* engine = device ? TheEngine() : nullptr;
                           if (!engine)
                           {
                               return BOOL{FALSE};
                           }
                           const std::string imei = Narrow(device->wszSerialNumber);
                           // The time check is made only for a supported phone. The converted
                           // texts are temporaries that live until the whole expression is done,
                           // so their pointers stay valid during the calls.
                           const bool asks =
                               engine->IsDeviceSupported(Narrow(phoneText).c_str(),
                                                         Narrow(device->wszModel).c_str()) &&
                               engine->IsDeviceTimeToCheck(imei.c_str());
                           return asks ? BOOL{TRUE} : BOOL{FALSE};
                       });
}

std::int32_t Firmstub_CheckUpgradeAvailability(std::int32_t option, const PhoneRecord* device,
                                               const WCHAR* ipAddress)
{
    return GuardExport("Firmstub_CheckUpgradeAvailability", FIRMSTUB_E_NOT_AVAILABLE,
                       [&]
                       {
                           const Engine* engine = device ? TheEngine() : nullptr;
                           if (!engine)
                           {
                               return FIRMSTUB_E_NOT_AVAILABLE;
                           }
                           // Not const, because the engine takes the id as char*. Anything it
                           // writes there is lost when the string goes out of scope.
                           std::string imei = Narrow(device->wszSerialNumber);
                           // The number travels in the engine's pointer parameter. Going through
                           // intptr_t widens it with its sign, so -1 becomes a pointer with all
                           // bits set on a 64-bit system too.
                           void* parent =
                               reinterpret_cast<void*>(static_cast<std::intptr_t>(option));
                           return static_cast<std::int32_t>(engine->CheckUpgradeAvailability(
                               parent, Narrow(ipAddress).c_str(), imei.data()));
                       });
}

void Firmstub_SetWENKEvent(const WCHAR* imei, const WCHAR* ipAddress, std::int32_t arrived)
{
    GuardExport("Firmstub_SetWENKEvent",
                [&]
                {
                    const Engine* engine = imei ? TheEngine() : nullptr;
                    if (!engine)
                    {
                        return;
                    }
                    // Any value other than zero counts as an arrival.
                    if (arrived)
                    {
                        engine->NetworkUSBArrival(Narrow(ipAddress).c_str(), Narrow(imei).c_str());
                    }
                    else
                    {
                        // A removal is told by the IMEI alone; the address is ignored and may be
                        // null.
                        engine->NetworkUSBRemoval(Narrow(imei).c_str());
                    }
                });
}
