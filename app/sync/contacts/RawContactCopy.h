#pragma once

// A new raw contact with the contact content of another and none of its
// row bookkeeping (item ids, back references, data versions, super-primary
// marks, group memberships), for an update the contacts sync sends back.
// The copy carries its own copy of the source's metadata (an empty one when
// the source has none), so the caller can write LID and sSync2 into it
// without touching the source. The photo wrapper is shared, not copied.
// Exceptions of the data-binding runtime reach the caller; no partial copy
// is returned.

#include "lib/bindings/contacts/ContactsRecords.h"

[[nodiscard]] CSmartPtr<ws::CPSRawContact>
CopyRawContact(const CSmartPtr<ws::CPSRawContact>& source);
