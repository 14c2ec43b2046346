// The PC address book a contacts sync runs with, against the book the
// phone's pairings were made with. Pairings name PC contacts by their entry
// ids, which mean nothing in another book: compared with another book they
// would look like contacts deleted on the PC (and be deleted on the phone),
// and the other book would take every phone contact as new.

#include "app/settings/MailClientManager.h"
#include "app/sync/contacts/PimSyncExecutor.h"
#include "app/sync/contacts/PimSyncShared.h"

#include <unordered_set>

bool CPimSyncExecutor::FollowChosenBook()
{
    const std::u16string chosen = m_pProvider->m_pMailClient->Name();
    CSyncControlCache* cache = m_pBookkeeping->Cache();
    std::optional<std::u16string> paired;
    bool kept = false;
    if (cache)
    {
        std::u16string book;
        if (!cache->LoadPairedBook(&book, &kept))
        {
            Log(u"FollowChosenBook: the book of the phone's pairings could not be read");
            return false;
        }
        if (kept)
        {
            paired = book;
        }
    }
    if (!kept)
    {
        paired = BookOfPairings();
    }
    if (paired && !SameName(*paired, chosen))
    {
        if (!m_pProvider->m_bMailClientPicked)
        {
            Log(u"FollowChosenBook: the phone's contacts were synced with %s, not with %s",
                paired->empty() ? u"a book not listed" : paired->c_str(), chosen.c_str());
            m_pOwner->TellAboutBook(paired->empty() ? kBookSyncedNotListed : kBookOtherThanSynced,
                                    chosen, *paired);
            return false;
        }
        if (!MoveToChosenBook(*paired))
        {
            return false;
        }
    }
    else if (cache && !kept && !cache->KeepPairedBook(chosen))
    {
        // Told again by the contacts the pairings name, at the next sync.
        Log(u"FollowChosenBook: the book of the phone's pairings was not kept");
    }
    if (!m_pProvider->SettlePick())
    {
        // The next sync finds its pairings in this book: the pick moves nothing more.
        Log(u"FollowChosenBook: the pick of %s was not settled", chosen.c_str());
    }
    return true;
}

bool CPimSyncExecutor::MoveToChosenBook(const std::u16string& before)
{
    const std::u16string chosen = m_pProvider->m_pMailClient->Name();
    CSyncBookkeeping::IDs released;
    CSmartPtr<ws::CSyncControlItemACol> items =
        m_syncControlItems ? m_syncControlItems->GetSyncControlItem() : nullptr;
    if (items)
    {
        for (auto it = items->begin(); it != items->end(); ++it)
        {
            CSmartPtr<ws::CSyncControlItemA> item = *it;
            if (item->IsValidLocalEntryID() && item->IsValidRemoteEntryID())
            {
                CSmartPtr<ws::CControlIDA> id = ws::CControlIDA::CreateInstance(u"ControlID");
                id->SetLocalEntryID(item->GetLocalEntryID());
                id->SetRemoteEntryID(item->GetRemoteEntryID());
                released.push_back(id);
            }
        }
    }
    Log(u"MoveToChosenBook: %d pairings of %s let go for %s", static_cast<int>(released.size()),
        before.empty() ? u"a book not listed" : before.c_str(), chosen.c_str());
    if (!m_pBookkeeping->ReleasePairings(released, chosen) || !m_pBookkeeping->SendSyncControl() ||
        !FetchSyncControl())
    {
        Log(u"MoveToChosenBook: the phone did not let go of the pairings");
        return false;
    }
    m_pOwner->TellAboutBook(kBookChosenAnew, chosen, before);
    return true;
}

std::optional<std::u16string> CPimSyncExecutor::BookOfPairings() const
{
    CSmartPtr<ws::CSyncControlItemACol> items =
        m_syncControlItems ? m_syncControlItems->GetSyncControlItem() : nullptr;
    if (!items || items->GetCount() == 0)
    {
        return std::nullopt;
    }
    std::vector<const CMailClient*> books{m_pProvider->m_pMailClient};
    if (const CMailClientManager* manager = CMailClientManager::Existing())
    {
        for (const auto& client : manager->Clients())
        {
            if (!SameName(client->Name(), books.front()->Name()))
            {
                books.push_back(client.get());
            }
        }
    }
    std::u16string best;
    std::size_t most = 0;
    for (const CMailClient* book : books)
    {
        std::unordered_set<std::u16string> ids;
        for (const auto& contact : book->Contacts())
        {
            ids.emplace(contact->m_bstrEntryID.View());
        }
        std::size_t named = 0;
        for (auto it = items->begin(); it != items->end(); ++it)
        {
            CSmartPtr<ws::CSyncControlItemA> item = *it;
            named += item->IsValidRemoteEntryID() && ids.count(item->GetRemoteEntryID()) > 0;
        }
        if (named > most)
        {
            most = named;
            best = book->Name();
        }
    }
    Log(u"BookOfPairings: %d of the phone's pairings name contacts of %s", static_cast<int>(most),
        best.empty() ? u"no book listed" : best.c_str());
    return best;
}
