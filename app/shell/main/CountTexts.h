#pragma once

// The texts of counts shown on the pages ("%I64d songs", "%d contacts"):
// a count of one takes the singular form.

#include "platform/base/wintypes.h"

// The text id of `count` things of the plural text `pluralId`; the id
// itself for a text without a singular form.
UINT CountTextId(UINT pluralId, long long count);
