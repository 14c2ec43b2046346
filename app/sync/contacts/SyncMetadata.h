#pragma once

// The sync account every contacts sync names on the phone and the metadata
// that ties a phone contact to its PC counterpart: the PC entry id in
// sSync1 and the PC version (the last change, decimal milliseconds) in
// sSync2. The account type is the phone's answer of the running sync.

#include "lib/bindings/contacts/ContactsRecords.h"
#include "platform/base/time.h"

#include <cstdint>
#include <string>

// "Outlook Contacts (<host>\<user>)".
const std::u16string& SyncAccountName();
const std::u16string& SyncAccountType();
// Kept to 259 characters.
void SetSyncAccountType(const std::u16string& type);

[[nodiscard]] CSmartPtr<ws::CMetadata_Nillable> BuildSyncMetadata(const std::u16string& pcEntryId,
                                                                  std::int64_t pcVersion);
[[nodiscard]] CSmartPtr<ws::CMetadata_Nillable>
BuildSyncMetadataFromDate(const std::u16string& pcEntryId, DATE lastModification);
