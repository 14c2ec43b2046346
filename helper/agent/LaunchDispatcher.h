#pragma once

// The launcher for a newly connected composite phone: acts on the phone's
// saved launch choice (the main program, the portal, nothing) and, when the
// main program is not installed yet, offers its installer from the phone's
// portal in the option picker. The offer may run on a thread of its own;
// the option picker itself always runs on the user-interface thread.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CCorvaConnectAgent;

class CLaunchCorvana
{
public:
    explicit CLaunchCorvana(CCorvaConnectAgent* pAgent);
    ~CLaunchCorvana();
    CLaunchCorvana(const CLaunchCorvana&) = delete;
    CLaunchCorvana& operator=(const CLaunchCorvana&) = delete;

    void SetPhoneAddress(const std::string& address);
    void Run();
    void LaunchStateMachine(const std::string& address);
    void InstallTSYFromDVK(const std::string& address);
    void CreateInstallTSYFromDVKThread();
    // Set while the option picker is shown.
    bool IsOptionPickerOpen() const { return m_bOptionPickerOpen; }
    // Waits for an offer's thread (the picker is ended first by the caller).
    void JoinOffer();

    // "en_US": the user's language (en when unknown), "_", the country.
    static std::string GetInstallLanguage();

private:
    CCorvaConnectAgent* m_pAgent;
    std::mutex m_AddressLock;
    std::string m_PhoneAddress;
    std::recursive_mutex m_Lock;
    std::atomic<bool> m_bOptionPickerOpen{false};
    std::atomic<bool> m_bOfferRunning{false};
    bool m_bDontAsk = false;
    std::thread m_OfferThread;
};
