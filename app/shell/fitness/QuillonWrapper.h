#pragma once

// The client of the host-device agent on a fitness phone: one HTTP
// command each (Hostchat) to the phone's IP address, port 21931 (the port
// CORVANA_AGENT_PORT when set), for the fitness wizard windows, the sync
// engines, the main window and the mode-switch thread. It keeps the
// phone's last Wi-Fi scan and device list for the windows.
//
// Guarantees: every list and flag shared between those threads is read
// and written under the wrapper's lock, and handed out as copies; the
// agent client is replaced under the lock and the old one freed once no
// command uses it. The account password and the Wi-Fi keys travel as the
// agent requires (plain form fields over the phone's USB network link) and
// never reach a log line. Limits: each command blocks its caller until the
// agent answers or its time-out passes (120 s for a scan, 60 s otherwise).

#include "platform/base/wintypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

struct WifiNetworkInfo
{
    std::u16string ssid;
    std::u16string key; // set by the Wi-Fi window before a connect
    std::vector<std::u16string> tokens;
    std::u16string capability;
    bool bSecured = false;
    bool bSaved = false;
    std::int32_t signalClass = 3;
    bool bDrop = false;
};

struct DeviceListEntry
{
    std::u16string imei;
    std::u16string serial;
    std::u16string ownerEmail;
};

struct AccountCredentials
{
    std::u16string name;
    std::u16string login;
    std::u16string password;
};

class CQuillonWrapper
{
public:
    static CQuillonWrapper* GetInstance();
    // Where the phone's IP address comes from (the device manager); an
    // empty answer means no current phone.
    static void SetIPAddressSource(std::function<std::u16string()> source);

    CQuillonWrapper();
    virtual ~CQuillonWrapper();
    CQuillonWrapper(const CQuillonWrapper&) = delete;
    CQuillonWrapper& operator=(const CQuillonWrapper&) = delete;

    // 0 when the agent's error is 10; 1 otherwise (*error then holds the
    // agent's error when it gave one, 1 when the exchange failed or could
    // not be made).
    [[nodiscard]] std::int32_t AccountCreate(const AccountCredentials& credentials,
                                             std::int32_t* error);
    [[nodiscard]] std::int32_t AccountLogin(const AccountCredentials& credentials,
                                            std::int32_t* error);
    // With a stop flag, the call gives up waiting for the agent within
    // 50 ms of the flag being set (as a failed exchange: StartFitnessSync
    // VRK_E_TIMEOUT, the status 0); the exchange itself ends on its own
    // thread, which the destructor waits for.
    [[nodiscard]] std::uint32_t StartFitnessSync(const std::atomic<bool>* stop = nullptr);
    [[nodiscard]] std::int32_t GetFitnessSyncStatus(const std::atomic<bool>* stop = nullptr);
    // 0 connected, 1 refused, 2 no exchange (none made or none completed),
    // -1 no such network.
    [[nodiscard]] std::int32_t WifiConnect(std::size_t index);
    void WifiScan();
    // 0 deleted (every saved network of that name), 2 no exchange for some
    // (none made or none completed), -1 no such network.
    [[nodiscard]] std::int32_t WifiDelete(std::size_t index);
    [[nodiscard]] bool BeginMusicSync();
    [[nodiscard]] bool EndMusicSync();
    [[nodiscard]] bool GetDeviceList();
    // 0 replaced, 1 otherwise.
    [[nodiscard]] std::int32_t ReplaceDevice(std::size_t index);
    [[nodiscard]] std::int32_t AddDevice();
    void GetDeviceState();

    void ClearWifiList();
    std::vector<WifiNetworkInfo> WifiNetworks() const;
    // The key the user typed for a network of the list; false for no such network.
    bool SetWifiKey(std::size_t index, const std::u16string& key);
    // Whether the phone keeps the network now (a window's connect or delete).
    bool SetWifiConnected(std::size_t index, bool connected);
    std::vector<DeviceListEntry> DeviceList() const;
    std::u16string DeviceSerials() const;
    // Whether the last scan found a network the phone keeps, or a connect
    // succeeded since.
    bool IsNetworkInRange() const;
    // Whether a connect ever succeeded; no scan clears it.
    bool IsWifiConfigured() const;
    std::int32_t DeviceState() const;

    [[nodiscard]] bool GetOpenActiveFlag();
    void SetOpenActiveFlag();
    [[nodiscard]] static bool IsValidEmailAddress(const std::u16string& text);

    // The capability text of a scan split into its tokens ("[WPA2-PSK-CCMP][ESS]").
    static std::vector<std::u16string> CapabilityTokens(const std::u16string& capability);
    // The signal class of a level in dBm: 0 strongest to 3.
    static std::int32_t SignalClass(std::int32_t level);

private:
    struct Client;
    struct Exchange;
    std::shared_ptr<Client> CurrentClient() const;
    // The command's exchange, or null when the stop flag came first.
    std::shared_ptr<Exchange> SendUnlessStopped(const char16_t* command,
                                                const std::atomic<bool>* stop);
    [[nodiscard]] std::int32_t Account(const char16_t* command,
                                       const AccountCredentials& credentials, std::int32_t* error);
    [[nodiscard]] bool MusicSync(std::int32_t status);

    mutable std::mutex m_lock; // the lists, flags and the client pointer
    std::mutex m_scanLock;     // one scan at a time
    std::shared_ptr<Client> m_client;
    std::vector<WifiNetworkInfo> m_wifi;
    std::vector<DeviceListEntry> m_devices;
    std::u16string m_serials;
    bool m_bNetworkInRange = false;
    bool m_bWifiConfigured = false;
    std::int32_t m_deviceState = 2;
    std::mutex m_exchangeLock;
    // Exchanges run on threads of their own; joined once done.
    std::list<std::pair<std::thread, std::shared_ptr<Exchange>>> m_exchanges;
};
