/*
 * Turns a record, given as an untyped pointer and a column map, into INSERT and UPDATE text. The
 * builders write names, brackets and apostrophes; AppendValue adds the bare value, and the
 * separator before the next column closes the apostrophe of the last one. RowInsertStatement is a
 * single use of CRowInsert. SameColumnValue reads two records through the same offsets to tell
 * whether a column differs.
 */
#include "lib/common/RowStatements.h"

#include "lib/common/PimValueForms.h"

namespace
{
// About what a column takes in a statement (its name, quotes and value):
// room enough that a row's text is not copied as it grows.
constexpr std::size_t kRoomPerColumn = 64;
// The same for a value and its quotes alone.
constexpr std::size_t kRoomPerValue = 40;

// The offset counts bytes, hence the step through const char*. Field must be the type behind the
// column's form (BSTR for Text, LONG for Number and Flag, DATE for Date), as nothing checks it
// here.
template <class Field>
const Field& FieldOf(const void* record, const tablegen::TableColumn& column)
{
    return *reinterpret_cast<const Field*>(static_cast<const char*>(record) + column.offset);
}

void AppendValue(std::u16string& sql, const void* record, const tablegen::TableColumn& column)
{
    switch (column.form)
    {
    case tablegen::ColumnForm::Text:
        AppendEscapedText(sql, TextOf(FieldOf<BSTR>(record, column)));
        break;
    case tablegen::ColumnForm::Number:
        AppendLongText(sql, FieldOf<LONG>(record, column));
        break;
    case tablegen::ColumnForm::Flag:
        sql += BoolToText(FieldOf<LONG>(record, column));
        break;
    case tablegen::ColumnForm::Date:
        AppendDateText(sql, FieldOf<DATE>(record, column));
        break;
    }
}
} // namespace

std::u16string RowInsertStatement(std::u16string_view table, const void* record,
                                  tablegen::TableColumns columns)
{
    return CRowInsert(table, columns).Statement(record);
}

CRowInsert::CRowInsert(std::u16string_view table, tablegen::TableColumns columns)
    : m_columns(columns)
{
    m_head = u"INSERT INTO [";
    m_head.append(table).append(u"] (");
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        m_head.append(i ? u", [" : u"[").append(columns[i].name).append(u"]");
    }
    m_head += u") VALUES(";
}

std::u16string CRowInsert::Statement(const void* record) const
{
    std::u16string sql;
    sql.reserve(m_head.size() + kRoomPerValue * m_columns.size());
    sql = m_head;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
    {
        // From the second value on, this closes the value before and opens the next: 5 and x come
        // out as '5', 'x'.
        sql += i ? u"', '" : u"'";
        AppendValue(sql, record, m_columns[i]);
    }
    // Without columns no apostrophe was opened, so none is closed.
    sql += m_columns.empty() ? u");" : u"');";
    return sql;
}

std::u16string RowUpdateStatement(std::u16string_view table, const void* record,
                                  tablegen::TableColumns columns, std::u16string_view key,
                                  std::u16string_view id)
{
    std::u16string sql;
    sql.reserve(kRoomPerColumn * columns.size());
    sql = u"UPDATE [";
    sql.append(table).append(u"] SET ");
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        sql.append(i ? u"', [" : u"[").append(columns[i].name).append(u"] = '");
        AppendValue(sql, record, columns[i]);
    }
    sql.append(columns.empty() ? u" WHERE [" : u"' WHERE [").append(key).append(u"] = '");
    // The id is free text like a Text column, so its apostrophes are doubled; table, column and
    // key names go in as given.
    AppendEscapedText(sql, id);
    sql += u"';";
    return sql;
}

bool SameColumnValue(const void* a, const void* b, const tablegen::TableColumn& column)
{
    switch (column.form)
    {
    case tablegen::ColumnForm::Text:
        // A null text equals an empty one, and whatever follows a zero character is ignored, just
        // as AppendValue writes it.
        return TextOf(FieldOf<BSTR>(a, column)) == TextOf(FieldOf<BSTR>(b, column));
    case tablegen::ColumnForm::Number:
        return FieldOf<LONG>(a, column) == FieldOf<LONG>(b, column);
    case tablegen::ColumnForm::Flag:
        // 1 and 5 are both written as "1", so they compare equal.
        return (FieldOf<LONG>(a, column) != 0) == (FieldOf<LONG>(b, column) != 0);
    case tablegen::ColumnForm::Date:
        // Not formatted to the second: a date written again in the same
        // second writes the same text.
        return FieldOf<DATE>(a, column) == FieldOf<DATE>(b, column);
    }
    return false;
}
