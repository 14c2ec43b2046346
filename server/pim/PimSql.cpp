/*
 * Assembles a statement by appending to one string, each call returning the object so that calls
 * chain. Columns, Values and Assignments walk a column table in order, and Value takes a field's
 * place and literal form from its column entry. Sql appends its text unescaped, so text from
 * callers belongs in Text.
 */
#include "server/pim/PimSql.h"

// The doubled apostrophe keeps the literal from ending early: O'Neil becomes 'O''Neil'.
CPimSql& CPimSql::Text(std::u16string_view value)
{
    m_text.push_back(u'\'');
    AppendEscapedText(m_text, value);
    m_text.push_back(u'\'');
    return *this;
}

CPimSql& CPimSql::Number(LONG value)
{
    return Sql(u"'").Sql(LongToText(value)).Sql(u"'");
}

CPimSql& CPimSql::Flag(LONG value)
{
    return Sql(u"'").Sql(BoolToText(value)).Sql(u"'");
}

CPimSql& CPimSql::Date(DATE value)
{
    return Sql(u"'").Sql(DateToText(value)).Sql(u"'");
}

// The field is read through an unchecked cast, so the record must be of the type the column's
// offset and form describe.
CPimSql& CPimSql::Value(const void* record, const PimColumn& column)
{
    const char* field = static_cast<const char*>(record) + column.offset;
    switch (column.form)
    {
    case PimForm::Text:
        return Text(*reinterpret_cast<const BSTR*>(field));
    case PimForm::Number:
        return Number(*reinterpret_cast<const LONG*>(field));
    case PimForm::Flag:
        return Flag(*reinterpret_cast<const LONG*>(field));
    case PimForm::Date:
        return Date(*reinterpret_cast<const DATE*>(field));
    }
    return *this;
}

CPimSql& CPimSql::Columns(PimColumns columns, std::u16string_view table)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        Sql(i ? u", " : u"").Sql(table).Sql(u"[").Sql(columns[i].name).Sql(u"]");
    }
    return *this;
}

// Values follow the order in which Columns lists the names, so an INSERT needs the same column
// table for both.
CPimSql& CPimSql::Values(const void* record, PimColumns columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        Sql(i ? u", " : u"").Value(record, columns[i]);
    }
    return *this;
}

CPimSql& CPimSql::Assignments(const void* record, PimColumns columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        Sql(i ? u", [" : u"[").Sql(columns[i].name).Sql(u"] = ").Value(record, columns[i]);
    }
    return *this;
}
