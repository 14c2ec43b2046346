#pragma once

// The PC address books the contacts sync can use: one CMailClient per mail
// client whose address book the address-book server opens, and the PC's
// default mail client. One manager per process; client pointers become
// invalid at the next Refresh.

#include "app/settings/MailClient.h"

#include <cstdint>
#include <memory>
#include <string>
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

// The mail clients whose books the address-book server offers here: the
// desktop's address book (the MAPI kind) and the vCard folder (the system
// book). The profile and the sync-control cache name a book by these.
inline constexpr char16_t kDesktopBookClient[] = u"Microsoft Outlook";
inline constexpr char16_t kFolderBookClient[] = u"Outlook Express";

// The address book of a mail client as a user here knows it: the MAPI kind
// is the desktop's address book, the system book the vCard folder. Other
// names stay.
std::u16string ShownMailClientName(const std::u16string& client);

// The mail client that an index stored by an older version named. That
// version listed the desktop's book first, where it answered, and the vCard
// folder after it: a second book was the folder; the first was the
// desktop's book where it is listed now (it answered then too, as far as
// can be told), else the folder. An index beyond its list meant the first.
std::u16string MailClientOfOlderIndex(std::uint32_t index, bool desktopListed);

// "Windows Mail" is offered only where it exists (never here).
bool IsWindowsMailInstalled();
// The refresh and the shutdown of the data providers' registry.
void RefreshMailClients();
void DestroyMailClients();
