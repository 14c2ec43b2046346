/*
 * Resolves the phone link core's exports by name into a table of function pointers, and finds a
 * phone's device id through that table. BindPhoneLink hands out one table shared by the whole
 * process, or null. A caller passes that table to FindPhoneBySerial, which lists the core's device
 * ids and reads one descriptor after another until a serial number matches.
 */
#include "outside/Dialbridge/PhoneLink.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/module/library.h"

#include <cstring>
#include <mutex>
#include <string>

namespace Dialbridge
{
namespace
{
// Binds every export or none.
PhoneLink Bind(HMODULE module)
{
    using platform::module::GetProc;
    PhoneLink link;
    link.InitializeAndRegister =
        GetProc<decltype(link.InitializeAndRegister)>(module, "VYXInitializeAndRegister");
    link.Uninitialize = GetProc<decltype(link.Uninitialize)>(module, "VYXUninitialize");
    link.GetDeviceList = GetProc<decltype(link.GetDeviceList)>(module, "VYXGetDeviceList");
    link.GetUSBDeviceDescriptor =
        GetProc<decltype(link.GetUSBDeviceDescriptor)>(module, "VYXGetUSBDeviceDescriptor");
    link.GetProductStringDescriptor =
        GetProc<decltype(link.GetProductStringDescriptor)>(module, "VYXGetProductStringDescriptor");
    link.SwitchUSBConfig = GetProc<decltype(link.SwitchUSBConfig)>(module, "VYXSwitchUSBConfig");
    link.SetSwitchMode = GetProc<decltype(link.SetSwitchMode)>(module, "VYXSetSwitchMode");
    link.GetWENKDeviceIPAddress =
        GetProc<decltype(link.GetWENKDeviceIPAddress)>(module, "VYXGetWENKDeviceIPAddress");
    link.FindInterfaceHandle =
        GetProc<decltype(link.FindInterfaceHandle)>(module, "VYXFindInterfaceHandle");
    link.RefreshConnections =
        GetProc<decltype(link.RefreshConnections)>(module, "VYXRefreshConnections");
    const bool complete = link.InitializeAndRegister && link.Uninitialize && link.GetDeviceList &&
                          link.GetUSBDeviceDescriptor && link.GetProductStringDescriptor &&
                          link.SwitchUSBConfig && link.SetSwitchMode &&
                          link.GetWENKDeviceIPAddress && link.FindInterfaceHandle &&
                          link.RefreshConnections;
    return complete ? link : PhoneLink{};
}
} // namespace

const PhoneLink* BindPhoneLink()
{
    // Tried again while the core is missing: it may be installed later.
    static std::mutex lock;
    static PhoneLink link;
    static bool bound = false;
    std::lock_guard guard(lock);
    if (!bound)
    {
        if (HMODULE module = platform::module::LoadLibrary(u"VYX"))
        {
            link = Bind(module);
            // Bind returns either a full table or an empty one, so testing one pointer answers for
            // all ten.
            bound = link.InitializeAndRegister != nullptr;
            if (!bound)
            {
                // Gives back this attempt's load, so that repeated attempts against an incomplete
                // library do not pile up references.
                platform::module::FreeLibrary(module);
            }
        }
    }
    // The table is static and is not written again once bound, so callers may keep the pointer and
    // read through it without the lock.
    return bound ? &link : nullptr;
}

std::optional<WORD> FindPhoneBySerial(const PhoneLink& link, std::u16string_view serial,
                                      int* result)
{
    // An empty serial would equal that of a phone whose descriptor carries none. `result` is left
    // untouched here, as the core was not asked.
    if (serial.empty())
    {
        return std::nullopt;
    }
    CArray<WORD, WORD> devices;
    const int listed = link.GetDeviceList(&devices);
    if (result)
    {
        *result = listed;
    }
    if (listed != kPhoneLinkOk)
    {
        return std::nullopt;
    }
    const std::string wanted = platform::base::Utf16ToUtf8(serial);
    for (int i = 0; i < devices.GetSize(); ++i)
    {
        PhoneLinkDescriptor descriptor{};
        if (link.GetUSBDeviceDescriptor(devices[i], &descriptor) != kPhoneLinkOk)
        {
            // One phone whose descriptor cannot be read does not end the search; `result` still
            // holds the code of the list call.
            continue;
        }
        // The field need not end in a NUL when all 255 bytes are used, so the length is capped at
        // the field's size.
        const std::string_view found(
            descriptor.serialNumber,
            strnlen(descriptor.serialNumber, sizeof descriptor.serialNumber));
        if (platform::base::EqualsAsciiNoCase(found, wanted))
        {
            return devices[i];
        }
    }
    return std::nullopt;
}
} // namespace Dialbridge
