#pragma once

#include "platform/base/wintypes.h"

#include <cstddef>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace Storekeep
{
// All rows of one query, read at once so that the row count is known up
// front and a field's text stays valid until the set is freed. Every field is
// kept as zero-terminated UTF-16 in one buffer.
class CResultSet
{
public:
    // Steps the statement to its end; null when a step fails.
    static std::unique_ptr<CResultSet> Read(sqlite3_stmt* statement);

    INT RowCount() const { return static_cast<INT>(m_nRows); }
    INT ColumnCount() const { return static_cast<INT>(m_nColumns); }
    bool IsEOF() const { return m_nCurrent >= m_nRows; }
    void Reset() { m_nCurrent = 0; }
    // False when the set already stood past its last row.
    bool NextRow();
    const WCHAR* Field(INT column) const;

private:
    static constexpr std::size_t kNull = static_cast<std::size_t>(-1);

    std::size_t m_nRows = 0;
    std::size_t m_nColumns = 0;
    std::size_t m_nCurrent = 0;
    std::vector<WCHAR> m_text;
    std::vector<std::size_t> m_offsets; // one per field, row by row; kNull for NULL
};
} // namespace Storekeep
