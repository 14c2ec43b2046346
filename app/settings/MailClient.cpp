/*
 * Reads a mail program's address book through its COM interface into contacts and groups, and
 * creates or deletes groups in it. CMailClient::Init walks the contacts first and the groups
 * second, because each group finds its members among the contacts already loaded. The client owns
 * both lists, while groups hold plain pointers to contacts. m_bReadWhole tells whether both walks
 * reached their end, and m_unreadable keeps the entry ids of contacts left out.
 */
#include "app/settings/MailClient.h"

#include "app/settings/SyncMgtLogger.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/com/safearray.h"

#include <unordered_map>

CContact::CContact(INContactItem* item) : m_pItem(item) {}

// False only without an item. A contact whose modification time cannot be had still loads, but is
// marked unreadable, and Init then keeps its id in place of the contact.
bool CContact::Load()
{
    if (!m_pItem)
    {
        return false;
    }
    (void)m_pItem->get_DisplayName(m_bstrDisplayName.Receive());
    (void)m_pItem->get_EntryID(m_bstrEntryID.Receive());
    m_bUnreadable = FAILED(m_pItem->get_LastModificationTime(&m_dtLastModified));
    return true;
}

CContactGroup::CContactGroup(INContactGroup* item, INT32 clientIndex)
    : m_pItem(item), m_lClientIndex(clientIndex)
{
}

// The members point into the given contacts, so the group must not be used after those are gone.
bool CContactGroup::Init(const std::vector<std::unique_ptr<CContact>>& contacts)
{
    if (!m_pItem)
    {
        return false;
    }
    platform::com::Bstr name;
    (void)m_pItem->get_DisplayName(name.Receive());
    m_strDisplayName = std::u16string(name.View());
    (void)m_pItem->get_EntryID(m_bstrEntryID.Receive());
    SAFEARRAY* members = nullptr;
    if (SUCCEEDED(m_pItem->GetContacts(&members)) && members != nullptr)
    {
        // The first contact of each entry id, without case.
        std::unordered_map<std::u16string, CContact*> byId;
        for (const auto& contact : contacts)
        {
            // Folding both sides makes the lookup ignore case, and emplace keeps the earlier
            // contact when an id comes twice.
            byId.emplace(platform::base::FoldCase(contact->m_bstrEntryID.View()), contact.get());
        }
        const auto* ids = static_cast<const BSTR*>(members->pvData);
        for (ULONG i = 0; i < members->rgsabound[0].cElements; ++i)
        {
            const auto found = byId.find(platform::base::FoldCase(platform::com::BstrView(ids[i])));
            // Ids without a loaded contact are passed over, so the title counts only members
            // found: five ids with one unreadable contact give "(4)".
            if (found != byId.end())
            {
                m_members.push_back(found->second);
            }
        }
        platform::com::SafeArrayDestroy(members);
    }
    m_strTitle =
        m_strDisplayName + platform::base::Format(u"(%d)", static_cast<int>(m_members.size()));
    SyncMgtDebug(u"CContactGroup::Init %s", m_strTitle.c_str());
    return true;
}

CMailClient::CMailClient(const WCHAR* name, INAddrBook* book, INT32 index)
    : m_strName(name != nullptr ? name : u""), m_pBook(book), m_lIndex(index)
{
}

bool CMailClient::Init()
{
    // Cleared first, so that each early return leaves the book marked as not fully read.
    m_bReadWhole = false;
    m_unreadable.clear();
    if (!m_pBook)
    {
        return false;
    }
    (void)m_pBook->Refresh();
    BOOL located = 0;
    if (FAILED(m_pBook->LocateToFirstContent(&located)) || !StateIsTrue(located))
    {
        return false;
    }
    while (true)
    {
        platform::com::ComPtr<INContactItem> item;
        BOOL found = 0;
        if (FAILED(m_pBook->GetNextContact(item.Receive(), &found)))
        {
            return false; // the walk broke off: the rest is not known
        }
        if (!StateIsTrue(found))
        {
            break;
        }
        auto contact = std::make_unique<CContact>(item.Get());
        // The id is kept so that an unreadable contact can be told from one that is no longer in
        // the book.
        if (contact->Load() && contact->Unreadable())
        {
            m_unreadable.emplace_back(contact->m_bstrEntryID.View());
        }
        else if (contact->m_pItem)
        {
            m_contacts.push_back(std::move(contact));
        }
    }
    // The contact walk has moved the book's position, so it is set back to the start before the
    // groups are read.
    located = 0;
    if (FAILED(m_pBook->LocateToFirstContent(&located)) || !StateIsTrue(located))
    {
        return false;
    }
    while (true)
    {
        platform::com::ComPtr<INContactGroup> item;
        BOOL found = 0;
        if (FAILED(m_pBook->GetNextContactGroup(item.Receive(), &found)))
        {
            return false;
        }
        if (!StateIsTrue(found))
        {
            break;
        }
        auto group = std::make_unique<CContactGroup>(item.Get(), m_lIndex);
        if (group->Init(m_contacts))
        {
            m_groups.push_back(std::move(group));
        }
    }
    m_bReadWhole = true;
    return true;
}

// The new entry id is written only on success, and the caller may pass null for it. m_groups is
// not changed.
bool CMailClient::NewContactGroup(const WCHAR* name, std::u16string* entryId)
{
    if (!m_pBook || name == nullptr)
    {
        return false;
    }
    platform::com::Bstr bstrName(name);
    platform::com::Bstr id;
    if (FAILED(m_pBook->NewContactGroup(bstrName.Get(), id.Receive())))
    {
        return false;
    }
    if (entryId != nullptr)
    {
        *entryId = std::u16string(id.View());
    }
    return true;
}

bool CMailClient::DeleteContactGroup(const WCHAR* entryId)
{
    if (!m_pBook || entryId == nullptr)
    {
        return false;
    }
    platform::com::Bstr id(entryId);
    BOOL done = 0;
    // Both the call's result and the flag it sets must report success. The group stays in
    // m_groups.
    return SUCCEEDED(m_pBook->DeleteContactGroup(id.Get(), &done)) && StateIsTrue(done);
}
