// The album-file rows by the file they name on each side, for the rows that
// share a file with a copied one.

#include "lib/albumsync/Tidewell.h"
#include "platform/base/case.h"

void CRowsByFile::Assign(std::vector<std::unique_ptr<FileRecord>> rows)
{
    Clear();
    for (auto& row : rows)
    {
        FileRecord* record = row.get();
        // When two rows carry the same FileID the first one wins; the second is not indexed, since
        // it dies with `rows` and the index would keep a dangling pointer to it.
        if (m_rows.emplace(record->strFileID, std::move(row)).second)
        {
            Index(record);
        }
    }
    // Set for an empty list too, so a table without rows is not queried again at each use.
    m_bLoaded = true;
}

void CRowsByFile::Clear()
{
    m_rows.clear();
    for (auto& index : m_byObject)
    {
        index.clear();
    }
    m_bLoaded = false;
}

void CRowsByFile::Update(const FileRecord& record)
{
    if (record.strFileID.empty())
    {
        return;
    }
    auto& slot = m_rows[record.strFileID];
    if (slot)
    {
        // Must come before the record is overwritten: Unindex finds the entries by the object ids
        // the record still holds.
        Unindex(slot.get());
        *slot = record;
    }
    else
    {
        slot = std::make_unique<FileRecord>(record);
    }
    slot->pStored.reset();
    Index(slot.get());
}

// The pointers lead into records owned by m_rows: a later Update can change what they read, and
// Clear or Assign frees them.
std::vector<FileRecord*> CRowsByFile::Naming(int side, std::u16string_view object) const
{
    std::vector<FileRecord*> rows;
    if (object.empty())
    {
        return rows;
    }
    const auto [first, last] = m_byObject[side].equal_range(platform::base::FoldCase(object));
    for (auto it = first; it != last; ++it)
    {
        rows.push_back(it->second);
    }
    return rows;
}

void CRowsByFile::Index(FileRecord* record)
{
    for (int side = 0; side < kSideCount; ++side)
    {
        if (!record->astrObjectId[side].empty())
        {
            m_byObject[side].emplace(platform::base::FoldCase(record->astrObjectId[side]), record);
        }
    }
}

void CRowsByFile::Unindex(FileRecord* record)
{
    for (int side = 0; side < kSideCount; ++side)
    {
        const auto [first, last] =
            m_byObject[side].equal_range(platform::base::FoldCase(record->astrObjectId[side]));
        for (auto it = first; it != last;)
        {
            // Other rows may name the same file under the same key, so only the entry pointing at
            // this record goes.
            it = it->second == record ? m_byObject[side].erase(it) : std::next(it);
        }
    }
}

CRowsByFile& CTidewell::RowsByFile()
{
    if (!m_rowsByFile.Loaded())
    {
        // Every row; the statement names no path or id.
        std::vector<std::unique_ptr<FileRecord>> rows;
        QueryRows(u"[tFile].FileID != ''", rows);
        m_rowsByFile.Assign(std::move(rows));
    }
    return m_rowsByFile;
}
