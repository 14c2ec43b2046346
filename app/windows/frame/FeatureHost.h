#pragma once

// What the feature windows ask of the main program's shell beyond the
// settings layer: the device manager's follow-ups of a phone that went and
// the task scheduler. The shell registers its object at start-up and clears
// it at shutdown; until then the windows answer as without a phone and
// skip the follow-ups. The registered object must outlive its registration.

#include "platform/base/wintypes.h"

#include <cstdint>
#include <optional>
#include <string>

class IFeatureHost
{
public:
    virtual ~IFeatureHost() = default;
    // Refreshes the device list; whether any phone is present.
    virtual bool HasDevice() = 0;
    // The device-removal handling of a phone that went (it tells the main window).
    virtual void HandleDeviceGone() = 0;
    virtual void StopVerifyDisconnectedTimer() = 0;
    // Drops every queued scheduled task unrun.
    virtual void ClearScheduledTasks() = 0;
    // Where the compatibility link of the device-disconnected window goes.
    virtual const char16_t* CompatibilityPage() = 0;
    // The main window's UI-update event (manual reset), which a data reload
    // takes before it reloads; null without one.
    virtual HANDLE UIUpdateEvent() { return nullptr; }
    // The USB mode the device manager believes the current phone is in.
    virtual std::int32_t CurrentDeviceMode() { return 0; }
    // The message of the error-message mapping of a kind (0 common, 4
    // device transfer) for two error values; empty when it has none.
    virtual std::u16string ErrorMessage(std::int32_t, std::int32_t, std::int32_t) { return {}; }
    // The main window's menu, dropped at a point of the screen; its
    // commands go to the main window.
    virtual void ShowMainMenuAt(INT, INT) {}
    // The software version the current phone reports: nothing without a
    // phone, an empty text when the phone names none.
    virtual std::optional<std::u16string> PhoneSoftwareVersion() { return std::nullopt; }
};

void SetFeatureHost(IFeatureHost* host);
IFeatureHost* GetFeatureHost();
