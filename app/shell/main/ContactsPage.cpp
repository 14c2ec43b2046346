/*
 * Keeps one contacts provider for the process behind a lock, and turns its stored choices into an
 * editable page and back. The address books found on the PC are first copied into plain views.
 * CContactsPage::Load matches the stored book against those views, SelectClient builds the list of
 * groups with their ticks, and Store writes the edited result into the provider and saves it. An
 * index into the views also serves as the client index handed to the provider, so both must count
 * the books in the same order. The sync engines reach the same provider through callbacks
 * registered here.
 */
#include "app/shell/main/ContactsPage.h"

#include "app/settings/MailClientManager.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/sync/SyncManager.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/sync/engines/SmallSyncEngines.h"
#include "app/windows/frame/FeatureHost.h"
#include "app/windows/sync/CSyncWindow.h"
#include "platform/base/case.h"
#include "platform/base/text.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{
struct ProviderSlot
{
    std::mutex lock;
    std::unique_ptr<CContactDataProvider> provider;
};
// A function-local static is built on the first call, and C++ makes that safe between threads, so
// the lock exists before anyone can ask for it.
ProviderSlot& TheProvider()
{
    static ProviderSlot slot;
    return slot;
}

// Indexed directly by the strategy number, so the order of the entries matters: 0 gives
// "Conflicts: merged" and 4 gives "Conflicts: the phone wins once". ChoiceLines checks the range
// against the literal 5, which has to change together with this list.
constexpr const char16_t* kStrategyNames[] = {
    u"Conflicts: merged",         u"Conflicts: the PC wins",         u"Conflicts: the PC wins once",
    u"Conflicts: the phone wins", u"Conflicts: the phone wins once",
};

std::u16string Number(std::size_t value)
{
    return platform::base::Utf8ToUtf16(std::to_string(value));
}

// Answers the contacts choice query. It reads the slot itself instead of calling
// GetContactsProvider, because the mutex is not recursive and the flag has to be read while the
// lock is still held.
bool ContactsIncluded()
{
    if (!CProfileMgt::GetInstance()->IsSupportPIMSync())
    {
        return false;
    }
    std::lock_guard guard(TheProvider().lock);
    const CContactDataProvider* provider = TheProvider().provider.get();
    return provider != nullptr && provider->m_bIncluded;
}
} // namespace

// Copies what the page needs, so the views stay usable without the manager. Their order is the
// manager's order, and a missing or uninitialised manager gives an empty list.
std::vector<MailClientView> CollectMailClients()
{
    std::vector<MailClientView> views;
    CMailClientManager* manager = CMailClientManager::GetInstance();
    if (manager == nullptr || !manager->IsInitialised())
    {
        return views;
    }
    for (const auto& client : manager->Clients())
    {
        MailClientView view;
        // The name is for display; the client field keeps the raw name, which Load compares with
        // the stored one and Store writes back.
        view.name = ShownMailClientName(client->Name());
        view.client = client->Name();
        view.contacts = client->Contacts().size();
        for (const auto& group : client->Groups())
        {
            view.groups.push_back(group->m_strDisplayName);
        }
        views.push_back(std::move(view));
    }
    return views;
}

// Creates the provider on the first call and refreshes it on later ones. Init and Refresh run
// under the lock, so neither may call back into GetContactsProvider. When PIM sync is unsupported
// or reading fails, the slot ends up empty and GetContactsProvider returns null.
bool LoadContactsProvider()
{
    const bool supported = CProfileMgt::GetInstance()->IsSupportPIMSync();
    // Declared ahead of the guard on purpose: locals are destroyed in reverse order, so the mutex
    // is released first and the old provider's destructor runs outside the lock.
    std::unique_ptr<CContactDataProvider> gone;
    std::lock_guard guard(TheProvider().lock);
    std::unique_ptr<CContactDataProvider>& slot = TheProvider().provider;
    if (!supported)
    {
        gone = std::move(slot);
        return false;
    }
    // The same object read again: the contacts engine may hold it.
    const bool loaded =
        slot ? slot->Refresh() : (slot = std::make_unique<CContactDataProvider>())->Init();
    if (!loaded)
    {
        SyncMgtError(u"The contacts choices could not be read: the contacts page is left out");
        gone = std::move(slot);
    }
    return loaded;
}

// The slot keeps ownership and the lock covers only the reading of the pointer. The pointer stays
// good across a successful reload, but not after DestroyContactsProvider or a reload that empties
// the slot.
CContactDataProvider* GetContactsProvider()
{
    std::lock_guard guard(TheProvider().lock);
    return TheProvider().provider.get();
}

void DestroyContactsProvider()
{
    std::unique_ptr<CContactDataProvider> gone;
    {
        // The inner scope ends the lock before the provider is destroyed.
        std::lock_guard guard(TheProvider().lock);
        gone = std::move(TheProvider().provider);
    }
}

// Hands over callbacks, not values, so the device mode, provider, serial number and folder are
// looked up when a callback runs. Without a host the mode is 0, and without a device the serial
// number is empty.
void RegisterContactsSync()
{
    RegisterSmallSyncEngines();
    ContactsSyncSources sources;
    sources.deviceMode = []
    {
        IFeatureHost* host = GetFeatureHost();
        return host != nullptr ? host->CurrentDeviceMode() : 0;
    };
    sources.provider = [] { return GetContactsProvider(); };
    sources.deviceId = []
    {
        const auto device = CDeviceMgt::GetInstance()->GetCurrentDevice();
        return device ? std::u16string(device->Info().wszSerialNumber) : std::u16string();
    };
    sources.dataFolder = [] { return CPlanwellWrapper::GetInstance()->DataFolder(); };
    CPIMSyncEngine::SetSources(std::move(sources));
    SetSyncPhoneSource(
        []
        {
            const auto device = CDeviceMgt::GetInstance()->GetCurrentDevice();
            return device ? std::u16string(device->Info().wszSerialNumber) : std::u16string();
        });
    SetContactsChoiceQuery(&ContactsIncluded);
}

void CContactsPage::Load(const CContactDataProvider& provider, std::vector<MailClientView> clients)
{
    // Kept because SelectClient asks the provider for group ticks later too, so the provider must
    // outlive this page's use of it or Load must be called again.
    m_pProvider = &provider;
    m_clients = std::move(clients);
    ContactProviderState state;
    if (!provider.GetState(&state))
    {
        return;
    }
    m_bAllContacts = state.bAllContacts;
    m_bOptionFlag = state.bOptionFlag;
    m_bIncluded = state.bIncluded;
    m_lStrategy = state.lStrategy;
    // Cleared before SelectClient is tried, since a refused index leaves the selection untouched
    // and an earlier choice would otherwise remain.
    m_client.reset();
    m_bPicked = false;
    m_groups.clear();
    // The chosen book by its name, wherever the list has it now; without a
    // name (nothing chosen yet), the index stands as it is.
    std::size_t index = state.ulMailClientIndex;
    if (!state.strMailClientName.empty())
    {
        const auto named = std::find_if(
            m_clients.begin(), m_clients.end(),
            [&](const MailClientView& view)
            { return platform::base::EqualsNoCase(view.client, state.strMailClientName); });
        // A name that isn't found gives the list's size: with three books the index becomes 3,
        // which SelectClient refuses.
        index = static_cast<std::size_t>(named - m_clients.begin());
    }
    if (SelectClient(index))
    {
        return;
    }
    SyncMgtDebug(u"The chosen address book %d is not among the %d found",
                 static_cast<long long>(state.ulMailClientIndex),
                 static_cast<long long>(m_clients.size()));
    // The missing book is appended at the end, so the indexes of the real books don't move. With
    // three books found it becomes entry 3 and is selected without any groups.
    if (!state.strMailClientName.empty())
    {
        MailClientView absent;
        absent.name = ShownMailClientName(state.strMailClientName);
        absent.client = state.strMailClientName;
        absent.listed = false;
        m_clients.push_back(std::move(absent));
        m_client = m_clients.size() - 1;
    }
}

// Records that the person chose the book, as opposed to Load selecting it. Store passes the mark
// on to ChooseMailClient; a book that isn't listed never gets it.
void CContactsPage::Pick()
{
    m_bPicked = m_client && m_clients[*m_client].listed;
}

// Rebuilds the groups from the book's view, dropping ticks not yet stored. An index out of range
// changes nothing and returns false.
bool CContactsPage::SelectClient(std::size_t index)
{
    if (index >= m_clients.size())
    {
        return false;
    }
    m_client = index;
    m_groups.clear();
    if (!m_clients[index].listed)
    {
        return true;
    }
    for (const std::u16string& name : m_clients[index].groups)
    {
        BYTE flags[3] = {};
        const bool known =
            m_pProvider != nullptr &&
            m_pProvider->GetGroupState(static_cast<std::uint32_t>(index), name, flags);
        // Only the second flag byte decides the tick, and a group the provider doesn't know starts
        // unticked.
        m_groups.emplace_back(name, known && flags[1] != 0);
    }
    return true;
}

bool CContactsPage::SetGroupChecked(std::size_t group, bool checked)
{
    if (group >= m_groups.size())
    {
        return false;
    }
    m_groups[group].second = checked;
    return true;
}

// Copies the page into the provider and returns whether saving worked. The page itself stays
// unchanged, and the inclusion flag comes from the caller, not from m_bIncluded.
bool CContactsPage::Store(CContactDataProvider& provider, bool included) const
{
    // A chosen book not on this computer now keeps its groups and its place.
    const bool listed = m_client && m_clients[*m_client].listed;
    if (listed)
    {
        // Emptied before the loop so that groups unticked since the last store don't linger among
        // the chosen ones.
        provider.ClearGroupChecks();
        provider.m_chosenGroupNames.clear();
        for (const auto& [name, checked] : m_groups)
        {
            if (checked)
            {
                provider.AddEntry(static_cast<std::int32_t>(*m_client), name);
                provider.m_chosenGroupNames.push_back(name);
            }
        }
        // The provider's groups as the store now has them, when they are this client's.
        if (*m_client == provider.m_ulMailClientIndex)
        {
            for (auto& group : provider.m_groups)
            {
                group->bTicked =
                    std::any_of(m_groups.begin(), m_groups.end(),
                                [&](const auto& chosen) {
                                    return chosen.second &&
                                           platform::base::EqualsNoCase(chosen.first, group->name);
                                });
            }
        }
        provider.ChooseMailClient(static_cast<std::uint32_t>(*m_client),
                                  m_clients[*m_client].client, m_bPicked);
    }
    provider.m_bAllContacts = m_bAllContacts;
    provider.m_bOptionFlag = m_bOptionFlag;
    provider.m_lStrategy = m_lStrategy;
    provider.m_bIncluded = included;
    return provider.SaveSettings();
}

std::size_t CContactsPage::ContactCount() const
{
    return m_client ? m_clients[*m_client].contacts : 0;
}

// Builds the book's row followed by its groups one level below. Group ids start at 1, so the group
// at index 0 gets pcId 1.
std::vector<PageRow> CContactsPage::Rows() const
{
    std::vector<PageRow> rows;
    if (!m_client)
    {
        return rows;
    }
    PageRow book;
    book.name = m_clients[*m_client].name + u" (" + Number(ContactCount()) +
                (ContactCount() == 1 ? u" contact)" : u" contacts)");
    book.selected = m_bIncluded;
    rows.push_back(std::move(book));
    for (std::size_t i = 0; i < m_groups.size(); ++i)
    {
        PageRow group;
        group.name = m_groups[i].first;
        group.selected = m_groups[i].second;
        group.pcId = i + 1;
        group.level = 1;
        rows.push_back(std::move(group));
    }
    return rows;
}

std::vector<std::u16string> CContactsPage::ChoiceLines() const
{
    std::vector<std::u16string> lines;
    if (!m_client)
    {
        lines.emplace_back(m_clients.empty() ? u"No address book was found on this PC"
                                             : u"No address book is chosen");
        return lines;
    }
    lines.emplace_back(m_bIncluded ? u"Contacts take part in the sync"
                                   : u"Contacts are not synced");
    lines.push_back(u"Address book: " + m_clients[*m_client].name +
                    (m_clients[*m_client].listed ? u"" : u" (not on this computer now)"));
    lines.emplace_back(m_bAllContacts ? u"All contacts" : u"The ticked groups only");
    // A stored strategy outside 0 to 4 adds no line instead of reading past the names.
    if (m_lStrategy >= 0 && m_lStrategy < 5)
    {
        lines.emplace_back(kStrategyNames[m_lStrategy]);
    }
    return lines;
}

// Works on a temporary page, so the choices being edited elsewhere aren't touched. The phone side
// carries the lines describing the choices, and a null provider returns the data without marking
// it loaded.
PageData CollectContactsPage(const CContactDataProvider* provider,
                             std::vector<MailClientView> clients)
{
    PageData data;
    if (provider == nullptr)
    {
        return data;
    }
    CContactsPage page;
    page.Load(*provider, std::move(clients));
    data.loaded = true;
    data.pcRows = page.Rows();
    data.phoneRows = page.ChoiceLines();
    return data;
}
