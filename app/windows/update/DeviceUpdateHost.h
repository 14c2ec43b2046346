#pragma once

// What the phone software-update window asks of the main program's device
// manager and settings (the shell registers its object at start-up and
// clears it at shutdown; without one the window ends at once). Every call
// may come from the window's worker thread; the device manager locks
// itself. The registered object must outlive its registration.

#include "platform/msg/types.h"

#include <cstdint>

class IDeviceUpdateHost
{
public:
    virtual ~IDeviceUpdateHost() = default;
    // The USB mode the manager believes the current phone is in.
    virtual std::int32_t GetCurrentMode() = 0;
    virtual void SetCurrentMode(std::int32_t mode) = 0;
    // The listed phones after the vendor and product filters (0 or less: none).
    virtual int GetDeviceNum() = 0;
    // Whether the current phone is among the first `count` listed phones.
    virtual bool IsCurrentDevicePresent(int count) = 0;
    // A property of the facade session with no device; -1 without a session.
    virtual int SetGlobalProperty(std::int32_t propertyId, std::int32_t value) = 0;
    // Switches the current phone synchronously; whether it is in that mode now.
    virtual bool ModeSwitch(std::int32_t targetMode) = 0;
    // Runs the update engine's session over the facade with the window as
    // the parent of its dialogs; returns when the session has ended.
    virtual std::int32_t StartFWLUpdate(HWND window) = 0;
    // Re-arms the facade's removal handling of a running mode switch.
    virtual void SetModeSwitchRemoveCallback() = 0;
    virtual void ClearCurrentDevice() = 0;
    // The device-detection of a phone that is there again.
    virtual void HandleDeviceArrival() = 0;
    // Whether the media library's Windows Media Player plug-in is usable.
    virtual bool IsWmpSupported() = 0;
    // Selects (or creates) the profile of the connected phone.
    virtual void SelectProfile() = 0;
    // Rebuilds the media managers (the phone's only with a phone) and the data providers.
    virtual void ReloadData(bool withDevice) = 0;
    // Clears the main window's task-ready flag.
    virtual void ClearTaskReady() = 0;
};

void SetDeviceUpdateHost(IDeviceUpdateHost* host);
IDeviceUpdateHost* GetDeviceUpdateHost();
