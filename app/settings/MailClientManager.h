#pragma once

// The PC address books the contacts sync can use: one CMailClient per mail
// client whose address book the address-book server opens, and the PC's
// default mail client. One manager per process; client pointers become
// invalid at the next Refresh.

#include "app/settings/MailClient.h"

#include <memory>
#include <vector>

class CMailClientManager
{
public:
    // Made on first use (null without the address-book server); set up
    // when the profile's phone has contacts sync.
    static CMailClientManager* GetInstance();
    // The instance when there is one; never makes it.
    static CMailClientManager* Existing();
    static void Destroy();

    bool Init();
    void Refresh();
    void Clear();

    const std::vector<std::unique_ptr<CMailClient>>& Clients() const { return m_clients; }
    CMailClient* DefaultClient() const { return m_pDefault; }
    bool IsInitialised() const { return m_bInitialised; }

    virtual ~CMailClientManager();

private:
    CMailClientManager() = default;
    bool CreateManager();

    std::vector<std::unique_ptr<CMailClient>> m_clients;
    CMailClient* m_pDefault = nullptr;
    platform::com::ComPtr<INAddrBookManager> m_pManager;
    bool m_bInitialised = false;
};

// "Windows Mail" is offered only where it exists (never here).
bool IsWindowsMailInstalled();
// The refresh and the shutdown of the data providers' registry.
void RefreshMailClients();
void DestroyMailClients();
