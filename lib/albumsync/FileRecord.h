#pragma once

// The engine's copy of one album-file row, and the index that finds records
// by a key of theirs (a name, a path) without regard to letter case.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum AlbumSide
{
    enumSide_Pc = 0,
    enumSide_Device = 1,
    enumSide_3rd = 2,
};
constexpr int kSideCount = 3;

struct FileRecord
{
    std::u16string strAlbumID;
    std::u16string strFileID;
    std::u16string strName; // relative target path without extension, lower case
    std::array<std::u16string, kSideCount> astrObjectId;
    std::array<DATE, kSideCount> adLastModified{};
    std::array<DATE, kSideCount> adSyncAnchor{};
    std::array<LONG, kSideCount> alChangeFlag{};
    std::array<LONG, kSideCount> alTraversed{};
    LONG lSynced = 0;
    LONG lForbidden = 0;
    LONG lItemID = 0;
    std::array<LONG, kSideCount> alRepeatNum{};
    std::array<LONG, kSideCount> alLastNum{};
    bool bUnseen = false;
    // The row as the database held it when loaded; null for a new row.
    std::shared_ptr<const FileRecord> pStored;
};

using RowList = std::vector<std::unique_ptr<FileRecord>>;

// Whether two records would write the same row.
bool SameRow(const FileRecord& a, const FileRecord& b);

// Records by a key (case-insensitive), found by hashing; they grow as the
// library does. The index does not own its records.
class CRecordIndex
{
public:
    using Key = const std::u16string& (*)(const FileRecord&);
    explicit CRecordIndex(Key key) : m_key(key) {}
    CRecordIndex(const CRecordIndex&) = delete;
    CRecordIndex& operator=(const CRecordIndex&) = delete;

    FileRecord* Find(std::u16string_view key) const;
    // False when a record of that key is already there.
    bool Insert(FileRecord* record);
    void Reserve(std::size_t count);
    // The index of many records at once; of records with equal keys the
    // first is kept.
    void Assign(const std::vector<FileRecord*>& records);
    void Clear()
    {
        m_entries.clear();
        m_slots.clear();
        m_records.clear();
        m_bSorted = true;
    }
    // In the order of their case-folded keys; sorted when asked for after
    // an insert, so that inserts cost no shifting.
    const std::vector<FileRecord*>& Records() const;

private:
    struct Entry
    {
        std::u16string key; // case-folded, so equal keys hash alike
        std::size_t hash;
        FileRecord* record;
    };
    // The slot of the folded key: where its entry is, or the empty slot
    // where it would go.
    std::size_t SlotOf(std::u16string_view folded, std::size_t hash) const;
    void Rehash(std::size_t slots);

    Key m_key;
    // In the order inserted.
    std::vector<Entry> m_entries;
    // Open addressing with linear probing, a power of two of slots at most
    // half full: each slot an entry's place plus one, or 0 when empty. A
    // lookup reads one flat array instead of chasing a node per bucket.
    std::vector<std::uint32_t> m_slots;
    mutable std::vector<FileRecord*> m_records;
    mutable bool m_bSorted = true;
};
