#pragma once

// The contacts page, for phones whose model has contacts sync: the PC's
// address books (one per mail client), all contacts or the chosen groups
// of the chosen one, the compare strategy and whether contacts take part.
// It reads and writes the contacts data provider, which the program keeps
// once per connection (made on the load-data thread; the sync's contacts
// engine reaches it through the sources set here).

#include "app/shell/main/PageStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CContactDataProvider;

// One mail client as the page lists it, read from the address-book server
// on the load-data thread.
struct MailClientView
{
    std::u16string name;   // as a user here knows it
    std::u16string client; // the mail client's own name
    std::size_t contacts = 0;
    std::vector<std::u16string> groups;
    bool listed = true; // false: the chosen book, not on this computer now
};

// The mail clients of the address-book client list, by what their books
// are on this desktop; empty without one.
std::vector<MailClientView> CollectMailClients();

// The connection's contacts provider: made and read when the current
// profile's phone has contacts sync, dropped when it has not or when it
// cannot be read (a provider that failed to load is never handed out).
bool LoadContactsProvider();
CContactDataProvider* GetContactsProvider();
void DestroyContactsProvider();
// Tells the sync window and the contacts engine where the provider is.
void RegisterContactsSync();

class CContactsPage
{
public:
    // The choices of the provider and its groups' checks for the clients.
    // The chosen book is found by its mail client's name wherever the list
    // has it; one that is not listed now comes after the listed ones,
    // chosen, with no groups and no count; a store keeps the choice, its
    // groups and the stored index as they are.
    void Load(const CContactDataProvider& provider, std::vector<MailClientView> clients);
    // The groups of another client, checked as the provider has them (those
    // of a client other than the stored one come unchecked); false for an
    // index out of range.
    bool SelectClient(std::size_t index);
    // The person chose the client shown (in the list, even where it was
    // shown already): the store makes it the chosen book, and the sync moves
    // to it even where the phone's contacts were synced with another.
    void Pick();
    bool SetGroupChecked(std::size_t group, bool checked);
    void SetAllContacts(bool all) { m_bAllContacts = all; }
    void SetIncluded(bool included) { m_bIncluded = included; }
    void SetStrategy(std::int32_t strategy) { m_lStrategy = strategy; }
    void SetOptionFlag(bool on) { m_bOptionFlag = on; }

    // The choices into the provider and the provider's settings saved;
    // false when they could not be saved.
    [[nodiscard]] bool Store(CContactDataProvider& provider, bool included) const;

    std::optional<std::size_t> ClientIndex() const { return m_client; }
    std::size_t ContactCount() const;
    bool AllContacts() const { return m_bAllContacts; }
    bool OptionFlag() const { return m_bOptionFlag; }
    bool Included() const { return m_bIncluded; }
    std::int32_t Strategy() const { return m_lStrategy; }
    const std::vector<std::pair<std::u16string, bool>>& Groups() const { return m_groups; }
    const std::vector<MailClientView>& Clients() const { return m_clients; }

    // The rows the page shows: the chosen address book, then its groups.
    std::vector<PageRow> Rows() const;
    // The choices as lines of text.
    std::vector<std::u16string> ChoiceLines() const;

private:
    const CContactDataProvider* m_pProvider = nullptr;
    std::vector<MailClientView> m_clients;
    std::optional<std::size_t> m_client;
    bool m_bPicked = false;
    std::vector<std::pair<std::u16string, bool>> m_groups;
    bool m_bAllContacts = true;
    bool m_bOptionFlag = false;
    bool m_bIncluded = false;
    std::int32_t m_lStrategy = 0;
};

// The page as the window shows it; unloaded without a provider.
PageData CollectContactsPage(const CContactDataProvider* provider,
                             std::vector<MailClientView> clients);
