#include "lib/albumsync/FileRecord.h"

#include "lib/common/PimValueForms.h"
#include "platform/base/case.h"

#include <algorithm>

bool SameRow(const FileRecord& a, const FileRecord& b)
{
    auto sameDates = [](const auto& x, const auto& y)
    {
        for (int i = 0; i < kSideCount; ++i)
        {
            if (!DatesEqualToSecond(x[i], y[i]))
            {
                return false;
            }
        }
        return true;
    };
    return a.strAlbumID == b.strAlbumID && a.strName == b.strName &&
           a.astrObjectId == b.astrObjectId && sameDates(a.adLastModified, b.adLastModified) &&
           sameDates(a.adSyncAnchor, b.adSyncAnchor) && a.alChangeFlag == b.alChangeFlag &&
           a.alTraversed == b.alTraversed && a.lSynced == b.lSynced &&
           a.lForbidden == b.lForbidden && a.lItemID == b.lItemID &&
           a.alRepeatNum == b.alRepeatNum && a.alLastNum == b.alLastNum;
}

FileRecord* CRecordIndex::Find(std::u16string_view key) const
{
    auto found = m_byKey.find(platform::base::FoldCase(key));
    return found == m_byKey.end() ? nullptr : found->second;
}

bool CRecordIndex::Insert(FileRecord* record)
{
    auto [place, inserted] = m_byKey.emplace(platform::base::FoldCase(m_key(*record)), record);
    if (inserted)
    {
        m_entries.emplace_back(&place->first, record);
        m_bSorted = false;
    }
    return inserted;
}

void CRecordIndex::Assign(const std::vector<FileRecord*>& records)
{
    Clear();
    Reserve(records.size());
    for (FileRecord* record : records)
    {
        Insert(record);
    }
}

const std::vector<FileRecord*>& CRecordIndex::Records() const
{
    if (!m_bSorted)
    {
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const auto& a, const auto& b) { return *a.first < *b.first; });
        m_records.clear();
        m_records.reserve(m_entries.size());
        for (const auto& entry : m_entries)
        {
            m_records.push_back(entry.second);
        }
        m_bSorted = true;
    }
    return m_records;
}
