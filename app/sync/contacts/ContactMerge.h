#pragma once

// The merge of two versions of one contact that changed on both sides since
// the last sync: the first is the PC's version (converted from the address
// book), the second the phone's. One pass builds three new records: the
// merged one (what both agree on plus what one side alone has; neither
// value where they disagree), the first-wins one and the second-wins one
// (whose display and family names get "(duplicated)"). True when the two
// disagree somewhere; then the caller keeps the first-wins record and adds
// the second-wins one as a new contact, so nothing of either side is lost.
//
// With the base (the contact as it stood after the last sync) a value that
// one side emptied or changed since then, while the other kept it, follows
// the side that changed it; without one a value only one side has is kept.
// Two different photos disagree like any other field. Members and items
// taken whole are shared with the inputs, which are not changed; metadata
// and group memberships are left unset for the caller. Log lines name
// fields and counts, never their values.

#include "lib/bindings/contacts/ContactsRecords.h"

[[nodiscard]] bool ConflictCompare(CSmartPtr<ws::CPSRawContact>& firstWinsOut,
                                   CSmartPtr<ws::CPSRawContact>& secondWinsOut,
                                   CSmartPtr<ws::CPSRawContact> first,
                                   CSmartPtr<ws::CPSRawContact> second,
                                   CSmartPtr<ws::CPSRawContact>& mergedOut,
                                   CSmartPtr<ws::CPSRawContact> base = nullptr);

// Whether two event start dates (decimal milliseconds since 1970) fall on
// one calendar day; both null is true, one empty is false.
[[nodiscard]] bool IsSameDay(const char16_t* first, const char16_t* second);
