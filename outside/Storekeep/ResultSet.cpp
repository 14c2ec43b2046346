#include "outside/Storekeep/ResultSet.h"

#include <sqlite3.h>
#include <string>

namespace Storekeep
{
std::unique_ptr<CResultSet> CResultSet::Read(sqlite3_stmt* statement)
{
    auto set = std::make_unique<CResultSet>();
    set->m_nColumns = static_cast<std::size_t>(sqlite3_column_count(statement));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        for (std::size_t column = 0; column < set->m_nColumns; ++column)
        {
            const int index = static_cast<int>(column);
            const auto* text = static_cast<const WCHAR*>(sqlite3_column_text16(statement, index));
            if (text == nullptr)
            {
                if (sqlite3_column_type(statement, index) != SQLITE_NULL)
                {
                    return nullptr; // out of memory while converting
                }
                set->m_offsets.push_back(kNull);
                continue;
            }
            const std::size_t length = std::char_traits<WCHAR>::length(text);
            set->m_offsets.push_back(set->m_text.size());
            set->m_text.insert(set->m_text.end(), text, text + length);
            set->m_text.push_back(u'\0');
        }
        ++set->m_nRows;
    }
    if (rc != SQLITE_DONE)
    {
        return nullptr;
    }
    return set;
}

bool CResultSet::NextRow()
{
    if (IsEOF())
    {
        return false;
    }
    ++m_nCurrent;
    return true;
}

const WCHAR* CResultSet::Field(INT column) const
{
    if (IsEOF() || column < 0 || static_cast<std::size_t>(column) >= m_nColumns)
    {
        return nullptr;
    }
    const std::size_t offset =
        m_offsets[m_nCurrent * m_nColumns + static_cast<std::size_t>(column)];
    return offset == kNull ? nullptr : m_text.data() + offset;
}
} // namespace Storekeep
