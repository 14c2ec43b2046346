/*
 * Puts the exported calls on top of connection and result set objects that live in one registry
 * shared by the whole process. Opening hands a connection to the registry and gives the caller an
 * int for it; a query reads its rows into a set, files it under that int and gives out a 64-bit
 * id. The walking calls reach the set through WithResultSet, which takes the handle and the id's
 * address together, until the set is freed or its handle closed. Each body runs inside
 * GuardExport, whose second argument matches the value that the body itself gives on refusal.
 */
#include "outside/Storekeep/Storekeep.h"

#include "outside/Storekeep/Registry.h"
#include "platform/base/text.h"
#include "platform/logging/export_guard.h"

#include <string_view>

using platform::logging::GuardExport;
using Storekeep::CConnection;
using Storekeep::CRegistry;
using Storekeep::CResultSet;

namespace
{
// Borrows the caller's text without a copy, so the view is good only during the call. Null becomes
// an empty view before any length is taken.
std::u16string_view Text(const WCHAR* text)
{
    return text == nullptr ? std::u16string_view()
                           : std::u16string_view(text, platform::base::WideLength(text));
}

// Writes an output the caller may have left out. T is deduced from both arguments, so the value
// needs exactly the pointee's type: hence INT64{0} for the set id below, where a plain 0 would not
// compile.
template <typename T>
void Put(T* out, T value)
{
    if (out != nullptr)
    {
        *out = value;
    }
}
} // namespace

CORVANA_EXPORT INT Storekeep_Open(const WCHAR* path)
{
    return GuardExport("Storekeep_Open", -1,
                       [&]() -> INT
                       {
                           const std::u16string_view name = Text(path);
                           // Null and empty paths both end here, since Text makes them the same.
                           if (name.empty())
                           {
                               return -1;
                           }
                           // The strict conversion gives no value for text that is not valid
                           // UTF-16, such as a lone surrogate, so the open is refused instead of
                           // naming some other file.
                           const auto utf8 = platform::base::Utf16ToUtf8Strict(name);
                           if (!utf8)
                           {
                               return -1;
                           }
                           std::unique_ptr<CConnection> connection = CConnection::Open(*utf8);
                           return connection == nullptr ? -1
                                                        : CRegistry::GetInstance().AddConnection(
                                                              std::move(connection));
                       });
}

CORVANA_EXPORT INT Storekeep_Close(INT handle)
{
    return GuardExport("Storekeep_Close", -1,
                       [&]() -> INT
                       { return CRegistry::GetInstance().RemoveConnection(handle) ? 0 : -1; });
}

CORVANA_EXPORT INT Storekeep_Execute(INT handle, const WCHAR* sql, INT64* rowId)
{
    return GuardExport("Storekeep_Execute", -1,
                       [&]() -> INT
                       {
                           // This shared pointer keeps the connection object alive until the call
                           // returns, even if another thread closes the handle meanwhile.
                           std::shared_ptr<CConnection> connection =
                               CRegistry::GetInstance().FindConnection(handle);
                           if (connection == nullptr || sql == nullptr)
                           {
                               return -1;
                           }
                           return connection->Execute(Text(sql), rowId) ? 0 : -1;
                       });
}

CORVANA_EXPORT INT Storekeep_Query(INT handle, const WCHAR* sql, INT* rowCount, INT* columnCount,
                                   INT64* resultSet)
{
    return GuardExport("Storekeep_Query", -1,
                       [&]() -> INT
                       {
                           // Zeroed before the first check, so each refusal below leaves zeros,
                           // and a set id of 0 is one that Storekeep_FreeResultset accepts.
                           Put(rowCount, 0);
                           Put(columnCount, 0);
                           Put(resultSet, INT64{0});
                           std::shared_ptr<CConnection> connection =
                               CRegistry::GetInstance().FindConnection(handle);
                           // The counts may be left out but the set's address may not: without the
                           // id the caller could not free the set.
                           if (connection == nullptr || sql == nullptr || resultSet == nullptr)
                           {
                               return -1;
                           }
                           std::unique_ptr<CResultSet> set = connection->Query(Text(sql));
                           if (set == nullptr)
                           {
                               return -1;
                           }
                           // Both counts are read before the move below, which leaves this pointer
                           // null.
                           const INT rows = set->RowCount();
                           const INT columns = set->ColumnCount();
                           const INT64 id =
                               CRegistry::GetInstance().AddResultSet(handle, std::move(set));
                           // 0 stands for no set, so it cannot name a stored one.
                           if (id == 0)
                           {
                               return -1;
                           }
                           Put(rowCount, rows);
                           Put(columnCount, columns);
                           *resultSet = id;
                           return 0;
                       });
}

CORVANA_EXPORT INT Storekeep_Reset(INT handle, INT64* resultSet)
{
    return GuardExport("Storekeep_Reset", -1,
                       [&]() -> INT
                       {
                           return CRegistry::GetInstance().WithResultSet(handle, resultSet, -1,
                                                                         [](CResultSet& set)
                                                                         {
                                                                             set.Reset();
                                                                             return 0;
                                                                         });
                       });
}

CORVANA_EXPORT INT Storekeep_IsEOF(INT handle, INT64* resultSet)
{
    // The refusal value is 1 here, not -1 or 0, so a loop that runs until the end stops on an
    // invalid set.
    return GuardExport("Storekeep_IsEOF", 1,
                       [&]() -> INT
                       {
                           return CRegistry::GetInstance().WithResultSet(
                               handle, resultSet, 1,
                               [](CResultSet& set) { return set.IsEOF() ? 1 : 0; });
                       });
}

CORVANA_EXPORT INT Storekeep_NextRow(INT handle, INT64* resultSet)
{
    // -1 covers both an invalid set and one already past its last row; the step from the last row
    // to the end still gives 0.
    return GuardExport("Storekeep_NextRow", -1,
                       [&]() -> INT
                       {
                           return CRegistry::GetInstance().WithResultSet(
                               handle, resultSet, -1,
                               [](CResultSet& set) { return set.NextRow() ? 0 : -1; });
                       });
}

CORVANA_EXPORT const WCHAR* Storekeep_GetFieldValue(INT handle, INT64* resultSet, INT column)
{
    // The cast gives the refusal value the lambda's own return type; a bare nullptr has a type of
    // its own.
    return GuardExport("Storekeep_GetFieldValue", static_cast<const WCHAR*>(nullptr),
                       [&]() -> const WCHAR*
                       {
                           return CRegistry::GetInstance().WithResultSet(
                               handle, resultSet, static_cast<const WCHAR*>(nullptr),
                               [column](CResultSet& set) { return set.Field(column); });
                       });
}

CORVANA_EXPORT INT Storekeep_FreeResultset(INT handle, INT64* resultSet)
{
    return GuardExport("Storekeep_FreeResultset", -1,
                       [&]() -> INT
                       {
                           if (resultSet == nullptr)
                           {
                               return -1;
                           }
                           if (*resultSet == 0)
                           {
                               return 0; // what a failed query leaves
                           }
                           // The caller's id is cleared only after the removal succeeds. A refused
                           // id stays as it was, while freeing the same variable twice finds 0 the
                           // second time and succeeds.
                           if (!CRegistry::GetInstance().RemoveResultSet(handle, *resultSet))
                           {
                               return -1;
                           }
                           *resultSet = 0;
                           return 0;
                       });
}
