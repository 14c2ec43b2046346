/*
 * Compares file records and implements a hash index over them that ignores letter case. Insert
 * folds the key, looks for its slot and appends an entry, and Find takes the same path without
 * changing anything. Slots hold positions in the entry list rather than pointers, so the list may
 * reallocate freely and the table can be rebuilt from it. Sorted output is produced separately, on
 * demand, from the same entries.
 */
#include "lib/albumsync/FileRecord.h"

#include "lib/common/PimValueForms.h"
#include "platform/base/case.h"

#include <algorithm>
#include <functional>

// Leaves out strFileID, bUnseen and pStored, which are not among the columns a record writes. A
// new column must be added here too, or a change to it alone goes unnoticed.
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

namespace
{
std::size_t HashOf(std::u16string_view folded)
{
    return std::hash<std::u16string_view>{}(folded);
}
} // namespace

std::size_t CRecordIndex::SlotOf(std::u16string_view folded, std::size_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    // The loop has no bound of its own: it ends because the table is at most half full, so an
    // empty slot is always reached.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        const std::uint32_t place = m_slots[slot];
        if (place == 0)
        {
            return slot;
        }
        const Entry& entry = m_entries[place - 1];
        if (entry.hash == hash && entry.key == folded)
        {
            return slot;
        }
    }
}

void CRecordIndex::Rehash(std::size_t slots)
{
    m_slots.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        // Keys need no comparison here, as the entries are already distinct; the first free slot
        // will do.
        std::size_t slot = m_entries[i].hash & mask;
        while (m_slots[slot] != 0)
        {
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

void CRecordIndex::Reserve(std::size_t count)
{
    m_entries.reserve(count);
    std::size_t slots = 16;
    // For a count of 20 the size goes 16, 32, 64 and stops, as 64 is the first not below 40.
    while (slots < 2 * count)
    {
        slots *= 2;
    }
    // Only ever grown, so a reserve for a few more keeps the table.
    if (slots > m_slots.size())
    {
        Rehash(slots);
    }
}

FileRecord* CRecordIndex::Find(std::u16string_view key) const
{
    // A cleared index has no slots, and the mask in SlotOf would then wrap around, so this test
    // must come first.
    if (m_entries.empty())
    {
        return nullptr;
    }
    const std::u16string folded = platform::base::FoldCase(key);
    const std::uint32_t place = m_slots[SlotOf(folded, HashOf(folded))];
    return place == 0 ? nullptr : m_entries[place - 1].record;
}

bool CRecordIndex::Insert(FileRecord* record)
{
    // Growth comes before the slot search because a rehash moves the slots. The ninth entry in 16
    // slots gives 18 > 16, so Reserve(18) makes 64.
    if (2 * (m_entries.size() + 1) > m_slots.size())
    {
        Reserve(2 * (m_entries.size() + 1));
    }
    // The key is copied now, so a later change to the record's own field does not move it in the
    // index.
    std::u16string folded = platform::base::FoldCase(m_key(*record));
    const std::size_t hash = HashOf(folded);
    const std::size_t slot = SlotOf(folded, hash);
    if (m_slots[slot] != 0)
    {
        return false;
    }
    m_entries.push_back({std::move(folded), hash, record});
    m_slots[slot] = static_cast<std::uint32_t>(m_entries.size());
    m_bSorted = false;
    return true;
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

// Each rebuild refills the same vector, so a reference held by a caller shows the new order after
// the next call that follows an insert.
const std::vector<FileRecord*>& CRecordIndex::Records() const
{
    if (!m_bSorted)
    {
        std::vector<const Entry*> sorted;
        sorted.reserve(m_entries.size());
        for (const Entry& entry : m_entries)
        {
            sorted.push_back(&entry);
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const Entry* a, const Entry* b) { return a->key < b->key; });
        m_records.clear();
        m_records.reserve(sorted.size());
        for (const Entry* entry : sorted)
        {
            m_records.push_back(entry->record);
        }
        m_bSorted = true;
    }
    return m_records;
}
