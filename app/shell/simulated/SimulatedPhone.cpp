/*
 * Builds the simulated phone from two fixture files and makes it the device layer's backends;
 * separately, it registers a fixed list of COM libraries. Both backends are read and the internal
 * volume is found before either is set, so a failed start leaves the device layer's backends as
 * they were. Both functions write failures through error without a null check.
 */
#include "app/shell/simulated/SimulatedPhone.h"

#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/module/library.h"
#include "platform/wpd/device.h"
#include "platform/wpd/simulated_backend.h"

std::optional<SimulatedPhone> PlugInSimulatedPhone(const std::filesystem::path& root,
                                                   std::string* error)
{
    const std::string fixtures = std::string(CORVANA_SOURCE_DIR) + "/testing/device/";
    SimulatedPhone phone;
    phone.tree = platform::device::SimulatedBackend::FromFile(fixtures + "phone.fixture",
                                                              (root / "volumes").string(), error);
    // Read only once the tree has loaded, so error keeps the reason of the first failure.
    phone.phones = phone.tree
                       ? platform::wpd::SimulatedBackend::FromFile(
                             fixtures + "phone_mtp.fixture", (root / "phone-data").string(), error)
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

bool RegisterProgramServers(std::string* error)
{
    bool all = true;
    for (const char16_t* server : {u"Planwell.dll", u"Crateware.dll", u"VDQ/HalMetadata.dll",
                                   u"Sablecode.dll", u"Rolodeck.dll"})
    {
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(server), "DllRegisterServer");
        // The null test comes first, so a missing entry point counts as a failure and is never
        // called. Names are appended: with error empty at the start, Planwell.dll and Rolodeck.dll
        // failing give "Planwell.dll, Rolodeck.dll".
        if (registerServer == nullptr || FAILED(registerServer()))
        {
            *error += (error->empty() ? "" : ", ") + platform::base::Utf16ToUtf8(server);
            all = false;
        }
    }
    return all;
}
