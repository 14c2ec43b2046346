#pragma once

// A result field read into its record field, in the form its column names:
// texts as new BSTRs, numbers and flags as LONGs, dates as DATEs.

#include "lib/common/TableColumns.h"
#include "platform/base/wintypes.h"

// A null field reads as an empty text does.
void StoreField(char* record, const tablegen::TableColumn& column, const WCHAR* field);
