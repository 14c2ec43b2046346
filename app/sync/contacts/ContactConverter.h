#pragma once

// Contacts between the address book's form (the server's contact item and
// property contact) and the phone's raw-contact records.
//
// ToRawContact reads an address-book entry (metadata only, or every data
// kind); ToPropertyContact fills a new property contact from a raw contact.
// Labels, primary marks and the e-mail kind travel both ways; every note
// the phone holds reaches the address book (several are joined), and every
// number goes with its own kind (what a book cannot hold is found when the
// contact is read back, AddressBookOps.h). Photos: the picture file the address book hands over
// is removed once read; a photo for the address book goes to a file made
// with mkstemp in a folder of this object's own, which stays until
// RemovePhotoFiles or the destructor (the address book copies it when it
// writes the contact). Runs on the contacts sync's thread.

#include "lib/bindings/contacts/ContactsRecords.h"
#include "platform/com/record_info.h"
#include "platform/com/safearray.h"
#include "server/addressbook/RolodeckLib.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct AddressBookEntry
{
    std::u16string entryID;
    DATE lastModificationTime = 0;
    INContactItem* pContactItem = nullptr; // not owned
};

// "Outlook Contacts (<host>\<user>)", at most 260 characters.
std::u16string DefaultSyncAccountName();

class CContactConverter
{
public:
    // Makes the property contacts; by default the address-book server's class.
    using PropertyContactFactory = std::function<HRESULT(INPropertyContact**)>;

    CContactConverter(std::u16string accountName, std::u16string accountType,
                      PropertyContactFactory factory = {});
    ~CContactConverter();
    CContactConverter(const CContactConverter&) = delete;
    CContactConverter& operator=(const CContactConverter&) = delete;

    // Null for a null entry or contact item.
    [[nodiscard]] CSmartPtr<ws::CPSRawContact> ToRawContact(const AddressBookEntry* entry,
                                                            bool bMetadataOnly);
    // False (result untouched) for a null contact or result address or
    // when no property contact can be made.
    [[nodiscard]] bool ToPropertyContact(CSmartPtr<ws::CPSRawContact> contact,
                                         const std::vector<std::u16string>& groupEntryIDs,
                                         INPropertyContact** result);
    // Removes the photo files handed to the address book so far.
    void RemovePhotoFiles();

    // The metadata of an address-book entry: account, entry id in sSync1 and
    // the last change in sSync2 (decimal milliseconds).
    [[nodiscard]] CSmartPtr<ws::CMetadata_Nillable>
    BuildContactMetadata(DATE lastModified, const std::u16string& entryID) const;

    // A record array of the type library's record; *array stays as it was
    // when a step fails.
    static void CreateRecordArray(SAFEARRAY** array, const GUID& record, ULONG count);
    static void FreeStructuredNameStrings(_tagStructuredName* name);
    static void FreeOrganizationStrings(_tagOrganization* organization);

private:
    [[nodiscard]] std::u16string WritePhotoFile(const std::uint8_t* data, std::size_t length);

    std::u16string m_accountName;
    std::u16string m_accountType;
    PropertyContactFactory m_factory;
    std::filesystem::path m_photoFolder;
};
