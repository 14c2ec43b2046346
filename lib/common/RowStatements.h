#pragma once

// The statements that write a record's fields into the columns a column map
// names, each value in its form (PimValueForms.h) between apostrophes, so a
// value never changes the statement it stands in.

#include "lib/common/TableColumns.h"

#include <string>
#include <string_view>

// "INSERT INTO [table] (columns) VALUES('v', ...);"
std::u16string RowInsertStatement(std::u16string_view table, const void* record,
                                  tablegen::TableColumns columns);

// RowInsertStatement of one table and column map, the text up to the values
// written once: a table's rows are inserted thousands at a time. The column
// map must outlive it.
class CRowInsert
{
public:
    CRowInsert(std::u16string_view table, tablegen::TableColumns columns);
    std::u16string Statement(const void* record) const;

private:
    std::u16string m_head; // "INSERT INTO [table] (columns) VALUES("
    tablegen::TableColumns m_columns;
};
// "UPDATE [table] SET [c] = 'v', ... WHERE [key] = 'id';"
std::u16string RowUpdateStatement(std::u16string_view table, const void* record,
                                  tablegen::TableColumns columns, std::u16string_view key,
                                  std::u16string_view id);
// True only when the column would be written alike from both records: a
// text to the letter, a number, a flag as 0 or 1, a date when equal (dates
// apart by less than a second would be written alike too, and are not
// told apart here).
bool SameColumnValue(const void* a, const void* b, const tablegen::TableColumn& column);
