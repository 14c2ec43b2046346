#pragma once

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace Storekeep
{
// All rows of one query, read at once so that the row count is known up
// front and a field's text stays valid until the set is freed. Every field
// is kept as zero-terminated UTF-16.
//
// Rows are stored one after the other in blocks that grow fourfold and are
// never moved or copied, so reading costs one copy of each field and touches
// little more memory than the rows take; a row is its size, one offset per
// column and the texts. The set is walked row by row, as the calls walk it,
// so it keeps no index of rows. Reading a large result into a fresh process
// costs mostly page faults, so blocks from 1 MiB on are whole huge pages
// (where the system gives them): a set of that size may hold up to 2 MiB
// more than its rows take.
class CResultSet
{
public:
    // Steps the statement to its end; null when a step fails.
    static std::unique_ptr<CResultSet> Read(sqlite3_stmt* statement);

    INT RowCount() const { return static_cast<INT>(m_nRows); }
    INT ColumnCount() const { return static_cast<INT>(m_nColumns); }
    bool IsEOF() const { return m_nCurrent >= m_nRows; }
    void Reset();
    // False when the set already stood past its last row.
    bool NextRow();
    const WCHAR* Field(INT column) const;

private:
    using Offset = std::uint32_t;
    static constexpr Offset kNull = static_cast<Offset>(-1);

    struct FreeBlock
    {
        void operator()(std::byte* block) const { std::free(block); }
    };
    struct Block
    {
        std::unique_ptr<std::byte, FreeBlock> data;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };

    // Room for a row of size bytes at the end of the last block, or in a new one.
    std::byte* Reserve(std::size_t size);
    const std::byte* CurrentRow() const;

    std::size_t m_nRows = 0;
    std::size_t m_nColumns = 0;
    std::size_t m_nCurrent = 0;
    std::vector<Block> m_blocks;
    std::size_t m_nBlock = 0;  // where the current row lies
    std::size_t m_nOffset = 0; // within that block
};
} // namespace Storekeep
