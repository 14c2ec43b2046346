#pragma once

// The tables of the contact access object: contacts and their five
// sub-record kinds, over the column maps of their tables.

#include "server/pim/PimColumns.h"

// What a client writes: all but the key and the modification time.
inline constexpr PimColumns kContactData = PimColumns(kContactColumns).subspan(1, 16);

// One sub-record kind: its table and its columns, the key first.
struct PimSubRecordTable
{
    const char16_t* name;
    GUID recordGuid;
    PimColumns columns;
    // Whether adding one requires the place for its new id.
    bool idRequired = false;

    PimColumns Data() const { return columns.subspan(1); }
};

inline constexpr PimSubRecordTable kAddresses{u"tAddress", tagAddress::guid, kAddressColumns};
inline constexpr PimSubRecordTable kPhoneNumbers{u"tPhoneNumber", tagPhoneNumber::guid,
                                                 kPhoneNumberColumns};
inline constexpr PimSubRecordTable kEmails{u"tEmail", tagEmail::guid, kEmailColumns};
inline constexpr PimSubRecordTable kWebUrls{u"tWebUrl", tagWebUrl::guid, kWebUrlColumns};
inline constexpr PimSubRecordTable kIMs{u"tIM", tagIM::guid, kIMColumns, true};
// Every sub-record kind; a deleted contact loses the rows of each.
inline constexpr const PimSubRecordTable* kSubRecordTables[] = {&kAddresses, &kPhoneNumbers,
                                                                &kEmails, &kWebUrls, &kIMs};
