#pragma once

// Builds one SQL statement of the store. Every value goes in as a quoted
// literal in its form (PimValueForms.h), numbers included; texts from
// callers have their apostrophes doubled, so no value can change what a
// statement does.

#include "lib/common/PimValueForms.h"
#include "server/pim/PimColumns.h"

#include <string>
#include <string_view>

class CPimSql
{
public:
    explicit CPimSql(std::u16string_view sql = {}) : m_text(sql) {}

    CPimSql& Sql(std::u16string_view sql)
    {
        m_text.append(sql);
        return *this;
    }
    CPimSql& Text(std::u16string_view value);
    CPimSql& Text(BSTR value) { return Text(TextOf(value)); }
    CPimSql& Number(LONG value);
    CPimSql& Flag(LONG value);
    CPimSql& Date(DATE value);
    // The current UTC time as a date literal.
    CPimSql& Now() { return Date(GetCurrentDate()); }

    // "[A], [B], ...", each after `table` (as "[tEvent].") when given
    CPimSql& Columns(PimColumns columns, std::u16string_view table = {});
    // "'a', 'b', ..." from the record's fields
    CPimSql& Values(const void* record, PimColumns columns);
    // "[A] = 'a', [B] = 'b', ..."
    CPimSql& Assignments(const void* record, PimColumns columns);

    const std::u16string& Get() const { return m_text; }

private:
    CPimSql& Value(const void* record, const PimColumn& column);

    std::u16string m_text;
};
