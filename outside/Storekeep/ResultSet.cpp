/*
 * Copies the rows a SQLite statement yields into packed memory blocks, then walks them with a
 * single cursor. Read goes over each row's fields twice: Take settles each field's form and
 * length, Reserve finds room for the sum, and Copy writes the texts at the offsets that sum
 * assumed. The walk depends on that layout, as NextRow advances by the size stored at a row's
 * start and Field follows the column's offset from the same place. The cursor belongs to the set,
 * so everyone who uses one set moves the same position.
 */
#include "outside/Storekeep/ResultSet.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <sys/mman.h>

namespace Storekeep
{
namespace
{
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 8 * 1024 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// One field of the row being read, before it is copied into the set.
struct Piece
{
    enum class Kind
    {
        Null,
        Narrow, // ASCII bytes
        Wide,   // UTF-16
    };
    Kind kind = Kind::Null;
    // Points into SQLite's memory or into this piece's own digits, so it must be copied out before
    // the statement is stepped again.
    const void* text = nullptr;
    std::size_t length = 0; // characters, without the terminator
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the conversion
    // always fits.
    char digits[24] = {};
};

bool IsAscii(const unsigned char* text, std::size_t length)
{
    // Gathers the bits of all bytes without an early exit; one byte from 0x80 up leaves the top
    // bit set. An empty text counts as ASCII.
    unsigned char bits = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        bits |= text[i];
    }
    return bits < 0x80;
}

// A field as SQLite gives it as UTF-16 text. Integers and ASCII text are
// widened here, which gives the same characters without SQLite's conversion
// buffer; everything else is SQLite's own conversion. The column's value is
// looked up once, not on every call about it; the connection has no mutex,
// so the value needs none held. False when SQLite runs out of memory
// converting.
bool Take(sqlite3_stmt* statement, int column, Piece& piece)
{
    sqlite3_value* value = sqlite3_column_value(statement, column);
    switch (sqlite3_value_type(value))
    {
    case SQLITE_NULL:
        piece.kind = Piece::Kind::Null;
        return true;
    case SQLITE_INTEGER:
    {
        const auto written = std::to_chars(piece.digits, piece.digits + sizeof piece.digits,
                                           sqlite3_value_int64(value));
        piece.kind = Piece::Kind::Narrow;
        piece.text = piece.digits;
        piece.length = static_cast<std::size_t>(written.ptr - piece.digits);
        return true;
    }
    case SQLITE_TEXT:
    {
        // The text is asked for before its length, so that the length counts the bytes of this
        // UTF-8 form.
        const unsigned char* text = sqlite3_value_text(value);
        const auto length = static_cast<std::size_t>(sqlite3_value_bytes(value));
        if (text != nullptr && IsAscii(text, length))
        {
            piece.kind = Piece::Kind::Narrow;
            piece.text = text;
            piece.length = length;
            return true;
        }
        break;
    }
    default:
        break;
    }
    // Floating-point values, blobs and non-ASCII text arrive here, as does a text whose UTF-8 form
    // could not be had.
    const void* wide = sqlite3_value_text16(value);
    if (wide == nullptr)
    {
        return false;
    }
    piece.kind = Piece::Kind::Wide;
    piece.text = wide;
    piece.length = static_cast<std::size_t>(sqlite3_value_bytes16(value)) / sizeof(WCHAR);
    return true;
}

void Copy(const Piece& piece, WCHAR* target)
{
    if (piece.kind == Piece::Kind::Narrow)
    {
        const auto* narrow = static_cast<const unsigned char*>(piece.text);
        for (std::size_t i = 0; i < piece.length; ++i)
        {
            target[i] = static_cast<WCHAR>(narrow[i]);
        }
    }
    else
    {
        std::memcpy(target, piece.text, piece.length * sizeof(WCHAR));
    }
    target[piece.length] = u'\0';
}
} // namespace

std::unique_ptr<CResultSet> CResultSet::Read(sqlite3_stmt* statement)
{
    auto set = std::make_unique<CResultSet>();
    set->m_nColumns = static_cast<std::size_t>(sqlite3_column_count(statement));
    std::vector<Piece> pieces(set->m_nColumns);
    // The row's size comes first, then one offset per column: 16 bytes for three columns.
    const std::size_t header = (1 + set->m_nColumns) * sizeof(Offset);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        std::size_t size = header;
        for (std::size_t column = 0; column < set->m_nColumns; ++column)
        {
            Piece& piece = pieces[column];
            if (!Take(statement, static_cast<int>(column), piece))
            {
                return nullptr;
            }
            if (piece.kind != Piece::Kind::Null)
            {
                size += (piece.length + 1) * sizeof(WCHAR);
            }
        }
        // Rounded up so that the next row starts aligned. With two columns, "ab" and a null, 12
        // bytes of header and 6 of text make 18, stored as 20.
        size = (size + alignof(Offset) - 1) / alignof(Offset) * alignof(Offset);
        // A size that fits Offset also keeps every text's offset below kNull, so the two cannot be
        // confused.
        std::byte* row = size > std::numeric_limits<Offset>::max() ? nullptr : set->Reserve(size);
        if (row == nullptr)
        {
            return nullptr;
        }
        const auto rowSize = static_cast<Offset>(size);
        std::memcpy(row, &rowSize, sizeof rowSize);
        std::size_t at = header;
        for (std::size_t column = 0; column < set->m_nColumns; ++column)
        {
            const Piece& piece = pieces[column];
            // A null field takes no text space and keeps this mark, while an empty text has a real
            // offset to a lone terminator.
            Offset offset = kNull;
            if (piece.kind != Piece::Kind::Null)
            {
                offset = static_cast<Offset>(at);
                Copy(piece, reinterpret_cast<WCHAR*>(row + at));
                at += (piece.length + 1) * sizeof(WCHAR);
            }
            std::memcpy(row + (1 + column) * sizeof(Offset), &offset, sizeof offset);
        }
        ++set->m_nRows;
    }
    // A step that ends in an error discards the rows already read, so a partial result is never
    // returned.
    if (rc != SQLITE_DONE)
    {
        return nullptr;
    }
    return set;
}

std::byte* CResultSet::Reserve(std::size_t size)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < size)
    {
        // With small rows the blocks are 16, 64 and 256 KiB, then 1 MiB rounded up to 2 MiB, then
        // 8 MiB each. A row larger than the next step gets a block big enough for it.
        const std::size_t next =
            m_blocks.empty() ? kFirstBlock : std::min(m_blocks.back().capacity * 4, kLargestBlock);
        std::size_t capacity = std::max(next, size);
        std::byte* data = nullptr;
        if (capacity >= kHugePage / 2)
        {
            // Fewer, larger page faults; the memory is touched at once anyway.
            capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
            // The capacity was rounded first because aligned_alloc wants a multiple of the
            // alignment. The result of madvise is ignored, as it is only a hint.
            data = static_cast<std::byte*>(std::aligned_alloc(kHugePage, capacity));
            if (data != nullptr)
            {
                madvise(data, capacity, MADV_HUGEPAGE);
            }
        }
        else
        {
            data = static_cast<std::byte*>(std::malloc(capacity));
        }
        if (data == nullptr)
        {
            return nullptr;
        }
        m_blocks.push_back({std::unique_ptr<std::byte, FreeBlock>(data), 0, capacity});
    }
    Block& block = m_blocks.back();
    std::byte* row = block.data.get() + block.used;
    block.used += size;
    return row;
}

// Valid only while IsEOF is false: past the last row, m_nBlock may equal the number of blocks.
const std::byte* CResultSet::CurrentRow() const
{
    return m_blocks[m_nBlock].data.get() + m_nOffset;
}

void CResultSet::Reset()
{
    m_nCurrent = 0;
    m_nBlock = 0;
    m_nOffset = 0;
}

bool CResultSet::NextRow()
{
    if (IsEOF())
    {
        return false;
    }
    Offset size = 0;
    std::memcpy(&size, CurrentRow(), sizeof size);
    m_nOffset += size;
    // Compared with used, not capacity, since a block's tail stays empty when the next row did not
    // fit.
    if (m_nOffset >= m_blocks[m_nBlock].used)
    {
        ++m_nBlock;
        m_nOffset = 0;
    }
    // Stepping off the last row still returns true; IsEOF then holds, and the next call returns
    // false.
    ++m_nCurrent;
    return true;
}

const WCHAR* CResultSet::Field(INT column) const
{
    // The end is checked before CurrentRow is touched, and a negative column before the cast would
    // turn it into a huge index.
    if (IsEOF() || column < 0 || static_cast<std::size_t>(column) >= m_nColumns)
    {
        return nullptr;
    }
    const std::byte* row = CurrentRow();
    Offset offset = kNull;
    std::memcpy(&offset, row + (1 + static_cast<std::size_t>(column)) * sizeof(Offset),
                sizeof offset);
    return offset == kNull ? nullptr : reinterpret_cast<const WCHAR*>(row + offset);
}
} // namespace Storekeep
