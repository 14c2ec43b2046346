// The contacts page of the page controller: the address book (mail
// client) to sync with, all its contacts or its chosen groups, the compare
// strategy and the option flag, loaded from and stored into the contacts
// provider through the contacts page's choices.

#include "app/settings/SyncMgtLogger.h"
#include "app/shell/main/CountTexts.h"
#include "app/shell/main/PageController.h"
#include "app/shell/main/PageCtrlValues.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/FormatHelpers.h"
#include "app/ui/support/Placeholders.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CPopupWnd.h"

#include <algorithm>

using page_ctrls::Selection;
using page_ctrls::Set;

namespace
{
constexpr UINT kContactCountText = 307;
// A chosen address book that is not on this computer now, by its name.
constexpr UINT kBookNotListedText = 4301;
// The count line of such a book.
constexpr UINT kBookAwayText = 4309;
// The count line while only the chosen groups are to be synced and none is.
constexpr UINT kNoGroupChosenText = 4312;
} // namespace

void CPageController::LoadContactsPage()
{
    const CContactDataProvider* provider = GetContactsProvider();
    std::vector<MailClientView> clients = provider != nullptr && m_bContactsAvailable
                                              ? CollectMailClients()
                                              : std::vector<MailClientView>{};
    Set(m_ctrls.pClient, enumComboBoxProp_ResetContent, DWORD{0});
    if (provider == nullptr)
    {
        m_contacts = CContactsPage();
        FillContactGroups();
        ShowContactCount();
        return;
    }
    m_contacts.Load(*provider, std::move(clients));
    for (const MailClientView& client : m_contacts.Clients())
    {
        const std::u16string name =
            client.listed ? client.name
                          : FormatResourceText(
                                LoadWholeString(m_pResModule, kBookNotListedText).value_or(u"%s"),
                                {client.name})
                                .value_or(client.name);
        if (m_ctrls.pClient != nullptr)
        {
            static_cast<void>(
                m_ctrls.pClient->SetProperty(enumComboBoxProp_AddItem, name.c_str(), 0));
        }
    }
    Set(m_ctrls.pClient, enumComboBoxProp_CurSel,
        DWORD(m_contacts.ClientIndex() ? *m_contacts.ClientIndex() : 0xFFFFFFFFu));
    Set(m_ctrls.pStrategy, enumComboBoxProp_CurSel, DWORD(m_contacts.Strategy()));
    const bool all = m_contacts.AllContacts();
    SetChecked(m_ctrls.pAllContacts, all);
    SetChecked(m_ctrls.pChosenGroups, !all);
    if (m_ctrls.pGroupList != nullptr)
    {
        m_ctrls.pGroupList->Show(all ? FALSE : TRUE);
    }
    SetChecked(m_ctrls.pContactsOption, m_contacts.OptionFlag());
    SetRowInclude(enumMediaPage_Contacts, m_contacts.Included());
    FillContactGroups();
    ShowContactCount();
}

void CPageController::FillContactGroups()
{
    CBaseControl* list = m_ctrls.pGroupList;
    ListItemData none{};
    Set(list, kListDeleteAll, none);
    const auto& groups = m_contacts.Groups();
    for (std::size_t i = 0; i < groups.size(); ++i)
    {
        const int row = static_cast<int>(i);
        Set(list, kListInsertItem, ListItemData{row, 0, 0, 0, 1, 0});
        Set(list, kListSetText,
            ListItemData{row, 0, reinterpret_cast<ULONG_PTR>(groups[i].first.c_str()), 0, 1, 0});
        SetListRowChecked(list, row, groups[i].second);
    }
}

void CPageController::ShowContactCount()
{
    const int contacts = static_cast<int>(m_contacts.ContactCount());
    // A chosen book that is not here has no count: the line says so instead,
    // which its name in the narrow list may not.
    const std::optional<std::size_t> chosen = m_contacts.ClientIndex();
    const bool away = chosen && !m_contacts.Clients()[*chosen].listed;
    // Nor does a choice of groups with none ticked, which syncs nothing: as
    // the person ticks them, before they are stored.
    bool noGroup = chosen && IsChecked(m_ctrls.pChosenGroups);
    for (int row = 0; noGroup && row < ListRowCount(m_ctrls.pGroupList); ++row)
    {
        noGroup = !IsListRowChecked(m_ctrls.pGroupList, row);
    }
    const UINT id = away      ? kBookAwayText
                    : noGroup ? kNoGroupChosenText
                              : CountTextId(kContactCountText, contacts);
    const std::u16string format = LoadWholeString(m_pResModule, id).value_or(u"");
    const std::u16string text = FormatString(format.c_str(), contacts).substr(0, 260);
    CtrlText value{const_cast<WCHAR*>(text.c_str()), static_cast<INT>(text.size())};
    Set(m_ctrls.pContactCount, enumStaticProp_Text, value);
}

void CPageController::OnMailClientChanged()
{
    const int selection = Selection(m_ctrls.pClient);
    // Groups of another client than the stored one come unchecked.
    if (selection < 0 || !m_contacts.SelectClient(static_cast<std::size_t>(selection)))
    {
        return;
    }
    m_contacts.Pick();
    FillContactGroups();
    ShowContactCount();
}

void CPageController::OnMailClientChosen()
{
    m_contacts.Pick();
}

void CPageController::StoreContactsPage()
{
    CContactDataProvider* provider = GetContactsProvider();
    if (provider == nullptr)
    {
        return;
    }
    const auto groups = m_contacts.Groups();
    for (std::size_t i = 0; i < groups.size(); ++i)
    {
        m_contacts.SetGroupChecked(i, IsListRowChecked(m_ctrls.pGroupList, static_cast<int>(i)));
    }
    m_contacts.SetAllContacts(IsChecked(m_ctrls.pAllContacts));
    m_contacts.SetOptionFlag(IsChecked(m_ctrls.pContactsOption));
    m_contacts.SetStrategy(std::max(0, Selection(m_ctrls.pStrategy)));
    if (!m_contacts.Store(*provider, GetRowInclude(enumMediaPage_Contacts)))
    {
        SyncMgtError(u"The contacts choices could not be saved");
    }
}

void CPageController::UpdateContactsEnabling()
{
    const bool on = GetRowInclude(enumMediaPage_Contacts);
    for (CBaseControl* control :
         {m_ctrls.pClient, m_ctrls.pStrategy, m_ctrls.pAllContacts, m_ctrls.pChosenGroups,
          m_ctrls.pGroupList, m_ctrls.pClientLabel, m_ctrls.pStrategyLabel, m_ctrls.pContactCount})
    {
        CPopupWnd::EnableCtrl(control, on ? TRUE : FALSE);
    }
}
