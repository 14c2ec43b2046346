#pragma once

// The column tables of the contact access object: contacts, their five
// sub-record kinds and the groups a contact belongs to.

#include "server/pim/PimColumns.h"

inline constexpr std::array kContactColumns{
    PIM_COLUMN(tagContactInfo, bstrContactID, "ContactID", Text),
    PIM_COLUMN(tagContactInfo, eTitle, "Title", Number),
    PIM_COLUMN(tagContactInfo, eSuffix, "Suffix", Number),
    PIM_COLUMN(tagContactInfo, bstrLastName, "LastName", Text),
    PIM_COLUMN(tagContactInfo, bstrFirstName, "FirstName", Text),
    PIM_COLUMN(tagContactInfo, bstrMiddleName, "MiddleName", Text),
    PIM_COLUMN(tagContactInfo, bstrNickName, "NickName", Text),
    PIM_COLUMN(tagContactInfo, bstrSpouseName, "SpouseName", Text),
    PIM_COLUMN(tagContactInfo, dtBirthday, "BirthDate", Date),
    PIM_COLUMN(tagContactInfo, dtAnniversary, "Anniversary", Date),
    PIM_COLUMN(tagContactInfo, bstrCompanyName, "CompanyName", Text),
    PIM_COLUMN(tagContactInfo, bstrDepartment, "Department", Text),
    PIM_COLUMN(tagContactInfo, bstrJobTitle, "JobTitle", Text),
    PIM_COLUMN(tagContactInfo, bstrDescription, "Description", Text),
    PIM_COLUMN(tagContactInfo, bstrRingtone, "Ringtone", Text),
    PIM_COLUMN(tagContactInfo, bstrPhoto, "Photo", Text),
    PIM_COLUMN(tagContactInfo, bstrMessageAlert, "MessageAlert", Text),
    PIM_COLUMN(tagContactInfo, dtModified, "Modified", Date),
};
// What a client writes: all but the key and the modification time.
inline constexpr PimColumns kContactData = PimColumns(kContactColumns).subspan(1, 16);

// One sub-record kind: its table and its columns, the key first.
struct PimSubRecordTable
{
    const char16_t* name;
    GUID recordGuid;
    PimColumns columns;

    PimColumns Data() const { return columns.subspan(1); }
};

inline constexpr std::array kAddressColumns{
    PIM_COLUMN(tagAddress, bstrAddressID, "AddressID", Text),
    PIM_COLUMN(tagAddress, eLocationType, "LocationType", Number),
    PIM_COLUMN(tagAddress, bstrCountry, "Country", Text),
    PIM_COLUMN(tagAddress, bstrState, "State", Text),
    PIM_COLUMN(tagAddress, bstrCity, "City", Text),
    PIM_COLUMN(tagAddress, bstrStreet, "Street", Text),
    PIM_COLUMN(tagAddress, bstrZipCode, "ZipCode", Text),
    PIM_COLUMN(tagAddress, bPrimary, "PrimaryFlag", Flag),
};
inline constexpr std::array kPhoneNumberColumns{
    PIM_COLUMN(tagPhoneNumber, bstrPhoneNumberID, "PhoneNumberID", Text),
    PIM_COLUMN(tagPhoneNumber, eLocationType, "LocationType", Number),
    PIM_COLUMN(tagPhoneNumber, ePhoneNumberType, "PhoneNumberType", Number),
    PIM_COLUMN(tagPhoneNumber, bstrPhoneNumber, "PhoneNumber", Text),
    PIM_COLUMN(tagPhoneNumber, bPrimary, "PrimaryFlag", Flag),
};
inline constexpr std::array kEmailColumns{
    PIM_COLUMN(tagEmail, bstrEmailID, "EmailID", Text),
    PIM_COLUMN(tagEmail, eLocationType, "LocationType", Number),
    PIM_COLUMN(tagEmail, bstrEmail, "Email", Text),
    PIM_COLUMN(tagEmail, bPrimary, "PrimaryFlag", Flag),
};
inline constexpr std::array kWebUrlColumns{
    PIM_COLUMN(tagWebUrl, bstrWebUrlID, "WebUrlID", Text),
    PIM_COLUMN(tagWebUrl, eLocationType, "LocationType", Number),
    PIM_COLUMN(tagWebUrl, bstrWebUrl, "WebUrl", Text),
    PIM_COLUMN(tagWebUrl, bPrimary, "PrimaryFlag", Flag),
};
inline constexpr std::array kIMColumns{
    PIM_COLUMN(tagIM, bstrIMID, "IMID", Text),
    PIM_COLUMN(tagIM, eLocationType, "LocationType", Number),
    PIM_COLUMN(tagIM, bstrAddress, "Address", Text),
    PIM_COLUMN(tagIM, bstrProtocol, "Protocol", Text),
    PIM_COLUMN(tagIM, bPrimary, "PrimaryFlag", Flag),
};

inline constexpr PimSubRecordTable kAddresses{u"tAddress", tagAddress::guid, kAddressColumns};
inline constexpr PimSubRecordTable kPhoneNumbers{u"tPhoneNumber", tagPhoneNumber::guid,
                                                 kPhoneNumberColumns};
inline constexpr PimSubRecordTable kEmails{u"tEmail", tagEmail::guid, kEmailColumns};
inline constexpr PimSubRecordTable kWebUrls{u"tWebUrl", tagWebUrl::guid, kWebUrlColumns};
inline constexpr PimSubRecordTable kIMs{u"tIM", tagIM::guid, kIMColumns};
// Every sub-record kind; a deleted contact loses the rows of each.
inline constexpr const PimSubRecordTable* kSubRecordTables[] = {&kAddresses, &kPhoneNumbers,
                                                                &kEmails, &kWebUrls, &kIMs};
