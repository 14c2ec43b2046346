/*
 * Keeps the contact sync's choices: the address book, its groups, the strategy and the time of the
 * last sync. Init reads them from two places, the store's sync option (group mode, group names,
 * book index, flags) and the profile's configuration (book name, pick mark, last sync time), and
 * matches them with the mail clients listed now. Setters such as ChooseMailClient and AddEntry
 * change members in memory until SaveSettings writes them back. m_stored mirrors the store's
 * record in between, so option slots that no member uses survive a save. SaveSettings and EndSync
 * need the interface Init opened; after Uninit the first returns false and the second leaves the
 * store alone.
 */
#include "app/sync/contacts/ContactDataProvider.h"

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/MailClientManager.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "platform/base/case.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "server/pim/PlanwellLib.h"

namespace
{
constexpr LONG kContactsType = enumDataProviderType_Contacts;
// Values of eGroupOption as kept in the store's record; changing them would misread records
// already stored.
constexpr INT32 kGroupOptionAll = 1;
constexpr INT32 kGroupOptionGroups = 2;
constexpr const char16_t* kChosenBookKey = u"ContactMailClient";
constexpr const char16_t* kPickedKey = u"ContactMailClientPicked";

// Takes one number at most, and the default 0 serves formats without a placeholder. Without a
// logger the message is dropped.
void ProviderLog(const char16_t* format, long long value = 0)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(format, value);
    }
}

// The record's type is set to contacts whatever stored.lType holds.
tagSyncOptions ToRecord(const StoredSyncOptions& stored)
{
    tagSyncOptions options{};
    options.lType = kContactsType;
    options.eGroupOption = static_cast<enumSyncGroupOption>(stored.eGroupOption);
    // The record has eight separate fields where the stored form has an array. Entry i must point
    // to lOptionEx<i>, in the same order as in FromRecord, or a load followed by a save would
    // shuffle the options.
    LONG* extras[8] = {&options.lOptionEx0, &options.lOptionEx1, &options.lOptionEx2,
                       &options.lOptionEx3, &options.lOptionEx4, &options.lOptionEx5,
                       &options.lOptionEx6, &options.lOptionEx7};
    for (int i = 0; i < 8; ++i)
    {
        *extras[i] = stored.alOptionEx[i];
    }
    return options;
}

StoredSyncOptions FromRecord(const tagSyncOptions& options)
{
    StoredSyncOptions stored;
    stored.lType = options.lType;
    stored.eGroupOption = options.eGroupOption;
    const LONG extras[8] = {options.lOptionEx0, options.lOptionEx1, options.lOptionEx2,
                            options.lOptionEx3, options.lOptionEx4, options.lOptionEx5,
                            options.lOptionEx6, options.lOptionEx7};
    std::copy(std::begin(extras), std::end(extras), stored.alOptionEx);
    return stored;
}
} // namespace

CContactDataProvider::CContactDataProvider() = default;

// Saves nothing: changes not yet passed to SaveSettings are lost.
CContactDataProvider::~CContactDataProvider()
{
    Uninit();
}

// Null when the store link, its management object or the sync option can't be had. Refresh also
// uses it just to test whether the store can be reached.
platform::com::ComPtr<ISyncOption> CContactDataProvider::OpenSyncOption()
{
    IPimStoreLink* store = GetPimStoreLink();
    IPimManagement* management = store ? store->GetPimManagement() : nullptr;
    platform::com::ComPtr<ISyncOption> option;
    if (!management || FAILED(management->GetSyncOption(nullptr, option.Receive())))
    {
        return nullptr;
    }
    return option;
}

bool CContactDataProvider::Init()
{
    ProviderLog(u"CContactDataProvider::Init");
    m_syncOption = OpenSyncOption();
    if (!m_syncOption)
    {
        return false;
    }
    tagSyncOptions options{};
    // A change counter of 0 marks a record never written, so defaults go in with the counter at 2.
    // Each save raises it (2 becomes 3), which keeps later calls from overwriting the user's
    // choices.
    if (SUCCEEDED(m_syncOption->GetSyncOption(nullptr, kContactsType, &options)) &&
        options.lOptionEx7 == 0)
    {
        tagSyncOptions defaults{};
        defaults.lType = kContactsType;
        defaults.eGroupOption = static_cast<enumSyncGroupOption>(kGroupOptionAll);
        defaults.lOptionEx1 = 1;
        defaults.lOptionEx7 = 2;
        (void)m_syncOption->UpdateSyncOption(nullptr, kContactsType, &defaults);
        // Read again so that m_stored holds what the store really kept, not what was sent.
        options = {};
        (void)m_syncOption->GetSyncOption(nullptr, kContactsType, &options);
    }
    m_stored = FromRecord(options);
    m_chosenGroupNames.clear();
    LONG count = 0;
    SAFEARRAY* albums = nullptr;
    if (SUCCEEDED(m_syncOption->GetSyncAlbums(nullptr, kContactsType, &count, &albums)) && albums)
    {
        // The array's data is read as consecutive tagSyncAlbumItem records, with the length taken
        // from the array's own bound rather than from count. The names must be taken before the
        // array is destroyed.
        const auto* items = static_cast<const tagSyncAlbumItem*>(albums->pvData);
        for (ULONG i = 0; i < albums->rgsabound[0].cElements; ++i)
        {
            m_chosenGroupNames.emplace_back(platform::com::BstrView(items[i].bstrAlbumName));
        }
        platform::com::SafeArrayDestroy(albums);
    }
    // Must precede the steps below: the older-index lookup needs m_ulMailClientIndex, and
    // LoadLastSyncTime needs m_bIncluded.
    ApplyStored();

    const bool named = ReadChosenBook();
    CMailClient* chosen = nullptr;
    m_bMailClientPresent = false;
    CMailClientManager* manager = CMailClientManager::GetInstance();
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (manager && manager->IsInitialised() && profiles && profiles->IsSupportPIMSync())
    {
        manager->Refresh();
        const auto& clients = manager->Clients();
        // Finds a client by name, ignoring case. The pointer returned still belongs to the
        // manager's list.
        const auto listed = [&clients](std::u16string_view name) -> CMailClient*
        {
            for (const auto& client : clients)
            {
                if (platform::base::EqualsNoCase(client->Name(), name))
                {
                    return client.get();
                }
            }
            return nullptr;
        };
        // No name in the profile means that just an index was stored, so the name is worked out
        // from it. The flag lets SettlePick write that name down later.
        if (!named && !clients.empty())
        {
            m_strMailClientName =
                MailClientOfOlderIndex(m_ulMailClientIndex, listed(kDesktopBookClient) != nullptr);
            m_bNameOfOlderIndex = true;
        }
        if (m_strMailClientName.empty() && !clients.empty())
        {
            // None chosen yet: the default mail client, else the first.
            const CMailClient* first =
                manager->DefaultClient() ? manager->DefaultClient() : clients.front().get();
            m_strMailClientName = first->Name();
        }
        // A book that is not listed now is no reason to sync another one.
        chosen = listed(m_strMailClientName);
        if (chosen)
        {
            // The index follows the name: if the store held 2 but the named book is now listed
            // with index 0, 0 is used from here on.
            m_ulMailClientIndex = static_cast<std::uint32_t>(chosen->Index());
            m_bMailClientPresent = true;
        }
        else if (!m_strMailClientName.empty())
        {
            Log(u"CContactDataProvider::Init: the chosen address book %s is not listed",
                m_strMailClientName.c_str());
        }
        ProviderLog(u"m_vctMailClient.size()=%d", static_cast<long long>(clients.size()));
        ProviderLog(u"m_ulMailClientIndex=%d", m_ulMailClientIndex);
    }
    else
    {
        // m_bMailClientPresent is still false here, so SaveSettings won't write this 0 over the
        // stored index.
        m_ulMailClientIndex = 0;
    }
    LoadLastSyncTime();
    // Comes after the chosen group names are loaded, since they decide which groups get ticked. A
    // null client leaves the group list empty.
    ChooseAddressBook(chosen);
    return true;
}

// True just when the profile holds a name set by the user. The members are reset first, so a false
// return leaves no name or marks from an earlier read.
bool CContactDataProvider::ReadChosenBook()
{
    m_strMailClientName.clear();
    m_bMailClientPicked = false;
    m_bNameOfOlderIndex = false;
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!profiles)
    {
        return false;
    }
    std::lock_guard guard(profiles->GetLock());
    const CConfigurationProvider* settings = profiles->GetCConfigurationProvider(1);
    if (!settings || !settings->HasUserValue(kChosenBookKey, &m_strMailClientName))
    {
        return false;
    }
    bool picked = false;
    m_bMailClientPicked = settings->GetValue(kPickedKey, &picked) && picked;
    return true;
}

// False means that a write or the save failed; having nothing to store, or nowhere to store it,
// counts as success.
bool CContactDataProvider::StoreChosenBook()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (m_strMailClientName.empty() || !profiles)
    {
        return true; // nothing chosen: a profile of an older version stays as it is
    }
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* settings = profiles->GetCConfigurationProvider(1);
    if (!settings)
    {
        return true; // no profile loaded: nowhere to keep it
    }
    return settings->SetValue(kChosenBookKey, m_strMailClientName.c_str()) &&
           settings->SetValue(kPickedKey, m_bMailClientPicked) && settings->Save();
}

void CContactDataProvider::ChooseMailClient(std::uint32_t index, const std::u16string& name,
                                            bool picked)
{
    m_ulMailClientIndex = index;
    m_strMailClientName = name;
    m_bMailClientPresent = true;
    // A pick stays marked until SettlePick clears it: a call with true followed by one with false
    // still leaves it set.
    m_bMailClientPicked = m_bMailClientPicked || picked;
}

bool CContactDataProvider::SettlePick()
{
    // A name read from an older index is kept once a sync followed it, so
    // that a book listed later does not change what that index names.
    if (!m_bMailClientPicked && !m_bNameOfOlderIndex)
    {
        return true;
    }
    // Cleared before storing, so that the profile records the pick as settled.
    m_bMailClientPicked = false;
    m_bNameOfOlderIndex = false;
    return StoreChosenBook();
}

// Slots 2 to 5 hold the option flag, the included flag, the strategy and the book index;
// SaveSettings must write the same slots. A group option that is neither of the two known values
// leaves m_bAllContacts as it was.
void CContactDataProvider::ApplyStored()
{
    if (m_stored.eGroupOption == kGroupOptionAll)
    {
        m_bAllContacts = true;
    }
    else if (m_stored.eGroupOption == kGroupOptionGroups)
    {
        m_bAllContacts = false;
    }
    m_bOptionFlag = m_stored.alOptionEx[2] != 0;
    m_bIncluded = m_stored.alOptionEx[3] != 0;
    m_lStrategy = m_stored.alOptionEx[4];
    m_ulMailClientIndex = static_cast<std::uint32_t>(m_stored.alOptionEx[5]);
}

// Rebuilds the group list from the client's groups. A group is ticked when its name matches one of
// the names loaded from the store.
void CContactDataProvider::ChooseAddressBook(CMailClient* client)
{
    m_pMailClient = client;
    m_groups.clear();
    if (!client)
    {
        return;
    }
    for (const auto& group : client->Groups())
    {
        auto entry = std::make_unique<PimGroupEntry>();
        entry->name = group->m_strDisplayName;
        entry->pcGroupId = std::u16string(group->m_bstrEntryID.View());
        for (const auto& name : m_chosenGroupNames)
        {
            entry->bTicked = entry->bTicked || SameName(name, entry->name);
        }
        m_groups.push_back(std::move(entry));
    }
}

void CContactDataProvider::Uninit()
{
    ProviderLog(u"CContactDataProvider::Uninit");
    m_groups.clear();
    m_pairings.clear();
    m_chosenGroupNames.clear();
    m_syncOption = nullptr;
    m_entries.clear();
}

// Entries added but not yet saved are dropped when the reload goes ahead.
bool CContactDataProvider::Refresh()
{
    ProviderLog(u"CContactDataProvider::Refresh");
    // Without the store the choices stay as read last: dropped, a sync of
    // chosen groups would go on with none chosen and unmap them all.
    if (!OpenSyncOption())
    {
        ProviderLog(u"CContactDataProvider::Refresh: the store is out of reach");
        return false;
    }
    Uninit();
    return Init();
}

bool CContactDataProvider::SaveSettings()
{
    if (!m_syncOption)
    {
        return false;
    }
    // The name first: an index kept without it would be read in an older
    // version's order.
    if (!StoreChosenBook())
    {
        ProviderLog(u"CContactDataProvider::SaveSettings: the chosen address book was not kept");
        return false;
    }
    // The groups chosen in a book not listed now stay chosen for its return.
    const bool missing = !m_bMailClientPresent && !m_strMailClientName.empty();
    // The stored list is replaced, not merged, so it is cleared first. For a missing book the
    // clearing is skipped and counts as success, and the loop below then adds nothing.
    bool stored = missing || SUCCEEDED(m_syncOption->ClearSyncAlbums(nullptr, kContactsType));
    for (const Entry& entry : m_entries)
    {
        // An entry's value is the index of the book its group belongs to; groups of other books
        // are not stored.
        if (missing || static_cast<std::uint32_t>(entry.value) != m_ulMailClientIndex)
        {
            continue;
        }
        platform::com::Bstr name(entry.text);
        tagSyncAlbumItem item{0, name.Get(), 6};
        // The call stands before "&& stored" so that one failed group doesn't keep the rest from
        // being added.
        stored = SUCCEEDED(m_syncOption->AddSyncAlbum(nullptr, kContactsType, &item)) && stored;
    }
    m_stored.eGroupOption = m_bAllContacts ? kGroupOptionAll : kGroupOptionGroups;
    m_stored.alOptionEx[4] = m_lStrategy;
    m_stored.alOptionEx[2] = m_bOptionFlag ? 1 : 0;
    // A book not listed now keeps the index stored for it.
    if (m_bMailClientPresent)
    {
        m_stored.alOptionEx[5] = static_cast<INT32>(m_ulMailClientIndex);
    }
    m_stored.alOptionEx[3] = m_bIncluded ? 1 : 0;
    ++m_stored.alOptionEx[7];
    tagSyncOptions options = ToRecord(m_stored);
    // The options are written even if a group failed, but the result is then false.
    return SUCCEEDED(m_syncOption->UpdateSyncOption(nullptr, kContactsType, &options)) && stored;
}

// flags must have room for three bytes, which are zeroed first. A book other than the current one
// gives zeros and true; false means that the current book has no group of that name.
bool CContactDataProvider::GetGroupState(std::uint32_t mailClientIndex, const std::u16string& name,
                                         BYTE* flags) const
{
    flags[0] = flags[1] = flags[2] = 0;
    if (mailClientIndex != m_ulMailClientIndex)
    {
        return true;
    }
    for (const auto& entry : m_groups)
    {
        if (SameName(entry->name, name))
        {
            flags[0] = entry->bSelectedAtLastSync;
            flags[1] = entry->bTicked;
            flags[2] = entry->bDeletePending;
            return true;
        }
    }
    return false;
}

void CContactDataProvider::ClearGroupChecks()
{
    // Clears the ticks alone; m_chosenGroupNames stays, so rebuilding the list with
    // ChooseAddressBook ticks those groups again.
    for (auto& entry : m_groups)
    {
        entry->bTicked = false;
    }
}

void CContactDataProvider::AddEntry(std::int32_t value, const std::u16string& text)
{
    // Held in memory until SaveSettings. Duplicates aren't filtered out, so the same group added
    // twice is sent to the store twice.
    m_entries.push_back({true, value, text});
}

bool CContactDataProvider::GetState(ContactProviderState* state) const
{
    if (!state)
    {
        return false;
    }
    state->bAllContacts = m_bAllContacts;
    state->bIncluded = m_bIncluded;
    state->ulMailClientIndex = m_ulMailClientIndex;
    state->strMailClientName = m_strMailClientName;
    state->lStrategy = m_lStrategy;
    state->bOptionFlag = m_bOptionFlag;
    state->dtLastSyncTime = m_dtLastSyncTime;
    ProviderLog(u"lpState->ulMailClientIndex=%d", m_ulMailClientIndex);
    return true;
}

// The time held in memory stays unchanged when contacts aren't included or no value can be read.
void CContactDataProvider::LoadLastSyncTime()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!m_bIncluded || !profiles)
    {
        return;
    }
    std::lock_guard guard(profiles->GetLock());
    if (CConfigurationProvider* settings = profiles->GetCConfigurationProvider(1))
    {
        double value = 0;
        if (settings->GetValue(u"ContactLastSyncTime", &value))
        {
            m_dtLastSyncTime = value;
        }
    }
}

void CContactDataProvider::StoreLastSyncTime()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!m_bIncluded || !profiles)
    {
        return;
    }
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* settings = profiles->GetCConfigurationProvider(1);
    DATE now = 0;
    if (settings && platform::base::SystemTimeToVariantTime(platform::base::GetSystemTime(), &now))
    {
        // The time in memory moves on even if the profile can't take the value.
        m_dtLastSyncTime = now;
        if (settings->SetValue(u"ContactLastSyncTime", static_cast<double>(now)))
        {
            (void)settings->Save();
        }
    }
}

void CContactDataProvider::EndSync()
{
    m_phoneGroups.clear();
    m_mappedGroups.clear();
    if (m_syncOption && m_bChanged)
    {
        // Sets the stored strategy back to 0, which the next Init will read, and raises the change
        // counter as a save does.
        m_stored.alOptionEx[4] = 0;
        ++m_stored.alOptionEx[7];
        tagSyncOptions options = ToRecord(m_stored);
        (void)m_syncOption->UpdateSyncOption(nullptr, kContactsType, &options);
    }
}
