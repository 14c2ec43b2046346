#pragma once

// The module's own access object lets the album objects read a result row
// whole: one lock for the row, and each field converted straight from the
// result set's text, with no copy into a caller's buffer. An access object
// a client brings need not offer it; its rows are read field by field.

#include "lib/albumsync/CratewareLib.h"
#include "lib/common/TableColumns.h"

struct ICratewareRowReader : IUnknown
{
    static constexpr IID iid = MakeGuid(0x76CC87D1, 0xBB33, 0x4DC4, 0x9BB3, 0x519A71FEBD0C);

    // The current row's fields into the record, as the columns name them; a
    // field that cannot be read (no open database, no such set or column)
    // reads as an empty text, as GetFieldValue gives it.
    virtual void ReadRecord(LONGLONG* pVM, tablegen::TableColumns columns, char* record) = 0;
};
