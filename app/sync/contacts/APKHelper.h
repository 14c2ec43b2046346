#pragma once

// Finds the phone's companion-app service and asks the app for its version
// before a contacts sync may start: the service address comes from the
// phone's IP address ("http://<ip>:8088/", the port CORVANA_COMPANION_PORT
// when set) and is kept until the next ResetState. Static operations over
// process-wide state, used from the sync worker thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CAPKHelper
{
public:
    // Where the current phone's IP address comes from (the device manager);
    // an empty answer means the phone has none.
    static void SetIPAddressSource(std::function<std::u16string()> source);

    // The service address into a buffer of 128 characters.
    [[nodiscard]] static bool GetDeviceUrl(char16_t* buffer);
    // True when the app answered; *pbNoAddress is set when there was no address.
    [[nodiscard]] static bool GetAPKVersion(std::uint8_t* pbNoAddress = nullptr);
    // The app answered with a version code of 18 or more.
    [[nodiscard]] static bool IsValideVersion();
    // The address came from the phone's IP address.
    [[nodiscard]] static bool IsValideIPAddress();
    static void ResetState();
};
