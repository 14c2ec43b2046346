/*
 * Writes values as SQL literals and walks a query's result row by row through a callback.
 */
#include "app/sync/contacts/SyncStore.h"

#include "app/sync/contacts/ContactConventions.h"

std::u16string SqlText(std::u16string_view text)
{
    std::u16string literal = u"'";
    for (char16_t c : text)
    {
        literal += c;
        // Doubling keeps an apostrophe from ending the literal: O'Hara becomes 'O''Hara'.
        if (c == u'\'')
        {
            literal += c;
        }
    }
    return literal + u"'";
}

std::u16string SqlInteger(std::int64_t value)
{
    return FormatInt64(value);
}

bool QueryRows(INT handle, const std::u16string& sql,
               const std::function<void(const std::function<const WCHAR*(INT)>&)>& row)
{
    if (handle < 0)
    {
        return false;
    }
    INT rows = 0;
    INT columns = 0;
    INT64 resultSet = 0;
    if (Storekeep_Query(handle, sql.c_str(), &rows, &columns, &resultSet) != 0)
    {
        return false;
    }
    const auto field = [&](INT column)
    { return Storekeep_GetFieldValue(handle, &resultSet, column); };
    // The callback reads the current row, so it runs before the step to the next one. A result
    // without rows never calls it and still counts as success.
    for (INT i = 0; i < rows; ++i)
    {
        row(field);
        (void)Storekeep_NextRow(handle, &resultSet);
    }
    (void)Storekeep_FreeResultset(handle, &resultSet);
    return true;
}
