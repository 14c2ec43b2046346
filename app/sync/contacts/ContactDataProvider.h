#pragma once

// What the user chose for the contacts sync: which PC address book, all
// contacts or only chosen groups, how conflicts are resolved, whether
// contacts take part and when they were last synced. The choices live in
// the PIM store's sync options of the contacts kind (type 14) and its sync
// albums (the chosen group names); the last sync time and the chosen book
// by its mail client's name in the profile settings ("ContactLastSyncTime",
// "ContactMailClient"). The book is chosen by that name, whatever place the
// books present now give it: the index stored beside it follows the list of
// the moment for older versions, and is read, in the order of the version
// that wrote it, only for a profile that has no name yet. During a sync the
// provider also holds the sync's group records (filled by the group set-up
// of the step object). The contacts page writes the choice members
// directly and then calls SaveSettings. Used on one thread at a time (the
// sync window keeps the pages from changing choices while a sync reads them).

#include "app/settings/DataProvider.h"
#include "app/settings/MailClient.h"
#include "platform/base/time.h"
#include "platform/com/com_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ISyncOption;
namespace Cirrowisp
{
class ServiceClient;
}

// One group known to the sync, paired by name across both sides.
struct PimGroupEntry
{
    bool bSelectedAtLastSync = false;
    bool bTicked = false;
    bool bDeletePending = false;
    bool bCreatePending = false;
    bool bApplied = false;
    std::int64_t mappingId = 0;
    std::int32_t createSide = 0; // 1 the PC group is missing, 0 the phone's, 2 neither
    std::int32_t deleteSide = 0; // 0 the PC group is missing, 1 the phone's, 2 both
    std::u16string name;
    std::u16string pcGroupId;
    std::vector<std::int64_t> phoneRowIds;
};

struct PhoneGroupInfo
{
    std::int64_t rowId = 0;
    std::u16string title;
    std::vector<std::int64_t> members;
};

struct MappedGroupInfo
{
    std::int64_t mappingId = 0;
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> pairs; // PC id, phone id
};

// A pairing of the last sync whose memberships the sync re-checks.
struct PairingRecord
{
    std::u16string pcId;
    std::u16string phoneId;
    bool bHandled = false;
};

struct ContactProviderState
{
    bool bAllContacts = true;
    bool bIncluded = false;
    std::uint32_t ulMailClientIndex = 0;
    std::u16string strMailClientName; // the chosen book's mail client
    std::int32_t lStrategy = 0;
    bool bOptionFlag = false;
    DATE dtLastSyncTime = 0;
};

// Compare strategies.
constexpr std::int32_t kStrategyMerge = 0;
constexpr std::int32_t kStrategyBookWins = 1;
constexpr std::int32_t kStrategyBookWinsOnce = 2;
constexpr std::int32_t kStrategyPhoneWins = 3;
constexpr std::int32_t kStrategyPhoneWinsOnce = 4;
constexpr std::int32_t kStrategyNewerWins = 5;

class CContactDataProvider
{
public:
    CContactDataProvider();
    virtual ~CContactDataProvider();
    CContactDataProvider(const CContactDataProvider&) = delete;
    CContactDataProvider& operator=(const CContactDataProvider&) = delete;

    // Reads the stored choices (storing the defaults first when there are
    // none) and chooses the address book; false without the PIM store.
    [[nodiscard]] bool Init();
    void Uninit();
    // Drops the choices and reads them again; false, and nothing dropped,
    // when the store is out of reach.
    [[nodiscard]] bool Refresh();
    [[nodiscard]] bool SaveSettings();
    // The first three flags of the group of that name (any case).
    [[nodiscard]] bool GetGroupState(std::uint32_t mailClientIndex, const std::u16string& name,
                                     BYTE* flags) const;
    void ClearGroupChecks();
    void AddEntry(std::int32_t value, const std::u16string& text);
    [[nodiscard]] bool GetState(ContactProviderState* state) const;
    void LoadLastSyncTime();
    void StoreLastSyncTime();
    // After a sync: drops the sync's group lists and stores a one-time
    // strategy's end.
    void EndSync();

    // The address book to sync and its groups as group states, each ticked
    // when its name is one of the chosen group names.
    void ChooseAddressBook(CMailClient* client);
    // The page's choice: the book listed at that index now, by its mail
    // client's name; picked when the person chose it in the list.
    void ChooseMailClient(std::uint32_t index, const std::u16string& name, bool picked);
    // A sync follows the choice now: the person's pick is done with, and a
    // name read from an older index is kept (saved at once); false when it
    // could not be saved.
    [[nodiscard]] bool SettlePick();
    // The group names ticked for the sync (the stored sync albums).
    std::vector<std::u16string> m_chosenGroupNames;

    bool m_bAllContacts = true;
    CMailClient* m_pMailClient = nullptr; // borrowed from the mail-client manager
    std::int32_t m_lStrategy = kStrategyMerge;
    std::int32_t m_ePimSyncMode = 4;
    bool m_bIncluded = false;
    DATE m_dtLastSyncTime = 0;
    bool m_bOptionFlag = false;
    std::uint32_t m_ulMailClientIndex = 0;
    // The chosen book by its mail client's name (empty while there is none
    // to choose), whether it is listed now (at the index above), and whether
    // the person chose it on the contacts page since a sync last followed a
    // choice: only such a pick moves the sync to another book than the one
    // the phone's contacts were synced with.
    std::u16string m_strMailClientName;
    bool m_bMailClientPresent = false;
    bool m_bMailClientPicked = false;
    bool m_bNameOfOlderIndex = false; // the name stands for an index an older version kept
    bool m_bChanged = false;

    // The records of the running sync.
    std::vector<std::unique_ptr<PimGroupEntry>> m_groups;
    std::vector<PhoneGroupInfo> m_phoneGroups;
    std::vector<MappedGroupInfo> m_mappedGroups;
    std::vector<PairingRecord> m_pairings;
    Cirrowisp::ServiceClient* m_pClient = nullptr;

private:
    struct Entry
    {
        bool bSet;
        std::int32_t value;
        std::u16string text;
    };
    void ApplyStored();
    // The chosen book as the profile settings keep it; false for a profile
    // that has never kept one (made by an older version).
    bool ReadChosenBook();
    // The chosen book into the profile settings, before the index beside it.
    [[nodiscard]] bool StoreChosenBook();
    static platform::com::ComPtr<ISyncOption> OpenSyncOption();

    StoredSyncOptions m_stored;
    platform::com::ComPtr<ISyncOption> m_syncOption;
    std::vector<Entry> m_entries;
};
