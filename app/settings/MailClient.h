#pragma once

// One PC address book as the contacts sync sees it: the address book of
// one mail client, opened through the address-book server, with its
// contacts and its contact groups read once when the client is set up.
// Group members point into the same client's contact list.
//
// Guarantees: a client whose address book cannot be walked is not set up
// (a walk that stopped early would look like deleted contacts). Limits:
// later changes show only in a new client (the manager's Refresh).

#include "app/settings/RolodeckClient.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"

#include <memory>
#include <string>
#include <vector>

class CContact
{
public:
    explicit CContact(INContactItem* item);
    virtual ~CContact() = default;
    CContact(const CContact&) = delete;
    CContact& operator=(const CContact&) = delete;

    // False without an item; the fields that cannot be read stay empty.
    bool Load();
    // The book has the contact but could not read it (it tells no last change).
    bool Unreadable() const { return m_bUnreadable; }

    platform::com::Bstr m_bstrDisplayName;
    platform::com::Bstr m_bstrEntryID;
    DATE m_dtLastModified = 0.0;
    platform::com::ComPtr<INContactItem> m_pItem;

private:
    bool m_bUnreadable = false;
};

class CContactGroup
{
public:
    CContactGroup(INContactGroup* item, INT32 clientIndex);
    CContactGroup(const CContactGroup&) = delete;
    CContactGroup& operator=(const CContactGroup&) = delete;

    bool Init(const std::vector<std::unique_ptr<CContact>>& contacts);

    std::u16string m_strTitle; // the name and "(members)"
    platform::com::Bstr m_bstrEntryID;
    std::u16string m_strDisplayName;
    std::vector<CContact*> m_members;
    platform::com::ComPtr<INContactGroup> m_pItem;
    INT32 m_lClientIndex;
};

class CMailClient
{
public:
    CMailClient(const WCHAR* name, INAddrBook* book, INT32 index);
    virtual ~CMailClient() = default;
    CMailClient(const CMailClient&) = delete;
    CMailClient& operator=(const CMailClient&) = delete;

    bool Init();
    bool NewContactGroup(const WCHAR* name, std::u16string* entryId);
    bool DeleteContactGroup(const WCHAR* entryId);

    const std::u16string& Name() const { return m_strName; }
    INAddrBook* AddressBook() const { return m_pBook.Get(); }
    const std::vector<std::unique_ptr<CContact>>& Contacts() const { return m_contacts; }
    // The last Init read the book to its end: its contacts are all there
    // are. A book the service could not list, or a walk broken off, is no
    // empty or smaller book.
    bool ReadWhole() const { return m_bReadWhole; }
    // The entry ids of the contacts the book has but could not read; they
    // are not among Contacts().
    const std::vector<std::u16string>& UnreadableContacts() const { return m_unreadable; }
    const std::vector<std::unique_ptr<CContactGroup>>& Groups() const { return m_groups; }
    INT32 Index() const { return m_lIndex; }

private:
    std::u16string m_strName;
    platform::com::ComPtr<INAddrBook> m_pBook;
    std::vector<std::unique_ptr<CContact>> m_contacts;
    std::vector<std::unique_ptr<CContactGroup>> m_groups;
    bool m_bReadWhole = false;
    std::vector<std::u16string> m_unreadable;
    INT32 m_lIndex;
};
