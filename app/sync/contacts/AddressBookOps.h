#pragma once

// The address book a contacts sync writes (one mail client's book, read
// once when the client was set up) and the four contact operations of the
// sync steps over it, in the phone's raw-contact form. A contact's version
// is its last change in milliseconds since 1970 (0: the book did not take
// the contact). Entry ids compare without case; the lookup is a hash index
// built on first use. A contact written from a phone's contact (a raw
// contact whose metadata has its LID) names that contact for the phone
// synced with, in the same write, so that a sync that lost their pairing
// finds the two again. Used on the sync thread only.

#include "app/settings/MailClient.h"
#include "app/sync/contacts/ContactConverter.h"
#include "app/sync/contacts/KeptNumbers.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CAddressBookHolder
{
public:
    // phoneId: the device id of the phone synced with ("": none, so no
    // contact names its phone contact).
    explicit CAddressBookHolder(CMailClient* client, std::u16string phoneId = {});

    CMailClient* Client() const { return m_pClient; }
    // The LID the book's contact names for the phone synced with; "" for none.
    std::u16string PhoneIdOf(INContactItem* item) const;
    CContactConverter& Converter() { return m_converter; }
    // The contact of the book's list with this entry id (any case), or null.
    CContact* FindContact(const std::u16string& entryId);
    // The ids of the book's groups that listed the contact when it was read.
    const std::vector<std::u16string>& GroupsOf(const std::u16string& entryId);
    // The content digest of a contact as the book was read (0 for an id it
    // does not hold), made once: when first asked for, or by a step that has
    // the contact read whole (GetAddressBookRawContact) and gives it here,
    // changed at most in what the digest leaves out.
    std::uint64_t ReadDigest(const std::u16string& entryId);
    void NoteRead(const std::u16string& entryId, ws::CPSRawContact& contact);
    // The content digests of the contacts this sync wrote, as read back.
    void NoteWritten(const std::u16string& entryId, std::uint64_t digest)
    {
        m_written[entryId] = digest;
    }
    const std::unordered_map<std::u16string, std::uint64_t>& Written() const { return m_written; }

    // Gives the property contact the phone contact's LID when the raw
    // contact is one (its metadata has the LID).
    void NamePhoneContact(INPropertyContact* properties,
                          CSmartPtr<ws::CPSRawContact> contact) const;

private:
    void Index();

    CMailClient* m_pClient; // borrowed
    std::u16string m_phoneId;
    CContactConverter m_converter;
    std::unordered_map<std::u16string, CContact*> m_byId;
    std::unordered_map<std::u16string, std::vector<std::u16string>> m_groupsById;
    std::unordered_map<std::u16string, std::uint64_t> m_read; // by the contact's own id
    std::unordered_map<std::u16string, std::uint64_t> m_written;
    bool m_bIndexed = false;
};

// A digest of everything a contact holds but its sync metadata and its
// phone group memberships (which a sync sets, the book never), the same
// whatever order the book hands its values out in, so that a change the
// book's last-change time does not show (a card edited by another program
// that left its REV alone) is still seen. 0 when it cannot be read.
[[nodiscard]] std::uint64_t ContentDigest(CContactConverter& converter,
                                          const AddressBookEntry& entry);
// The same of a contact converted whole.
[[nodiscard]] std::uint64_t ContentDigest(ws::CPSRawContact& contact);

using PcGroupIds = std::vector<std::u16string>;

// Every field of the contact; null for an empty or unknown id.
[[nodiscard]] CSmartPtr<ws::CPSRawContact> GetAddressBookRawContact(CAddressBookHolder* holder,
                                                                    const std::u16string& entryId);
// The contact's groups become exactly `groups`: books that keep groups as
// lists of members (not as the contact's own categories) are written
// through the groups themselves. The contact is read back after the write:
// *notTaken (when given) gets the numbers the book did not keep.
// The contact's new version, 0 when the book did not take it.
[[nodiscard]] std::int64_t UpdateAddressBookContact(CAddressBookHolder* holder,
                                                    const std::u16string& entryId,
                                                    CSmartPtr<ws::CPSRawContact> contact,
                                                    bool bFull, const PcGroupIds& groups,
                                                    KindedNumbers* notTaken = nullptr);
// The new contact's version and its id in *newEntryId; 0 (id untouched) when
// the book did not take it.
[[nodiscard]] std::int64_t AddAddressBookContact(CAddressBookHolder* holder,
                                                 CSmartPtr<ws::CPSRawContact> contact,
                                                 const PcGroupIds& groups,
                                                 std::u16string* newEntryId,
                                                 KindedNumbers* notTaken = nullptr);
[[nodiscard]] bool DeleteAddressBookContact(CAddressBookHolder* holder,
                                            const std::u16string& entryId);
