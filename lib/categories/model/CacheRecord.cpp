/*
 * Turns a file item into a fixed-layout record, reusing one kept record so that a fill need not
 * make a new one. A CFilled borrows the kept record if it is free, and on destruction zeroes what
 * was filled and hands it back, so it must not outlive its CCacheRecord.
 */
#include "lib/categories/model/CacheRecord.h"

#include "platform/base/format.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{
// Zeroes a text field up to its ending 0 (all of it when it has none).
void ClearText(WCHAR (&field)[kCacheItemTextLength])
{
    const WCHAR* end = std::find(field, field + kCacheItemTextLength, WCHAR{0});
    // The text "abc" clears 4 units. Anything written beyond the first 0 would survive into the
    // next fill.
    const std::size_t used = std::min<std::size_t>(end - field + 1, kCacheItemTextLength);
    std::fill(field, field + used, WCHAR{0});
}

// Back to all zeros, for a record whose texts end where a fill put their 0.
void ClearFilled(CacheItemRecord& record)
{
    record.dwFlags = 0;
    // FillRecord never sets this field, so a value put there by the record's user is cleared here.
    record.nValue = 0;
    ClearText(record.wszPath);
    ClearText(record.wszName);
    // Clears by position: a number field placed outside this range needs its own reset.
    auto* numbers =
        reinterpret_cast<unsigned char*>(&record) + offsetof(CacheItemRecord, dwCreatedHigh);
    std::memset(numbers, 0,
                offsetof(CacheItemRecord, awszTexts) - offsetof(CacheItemRecord, dwCreatedHigh));
    for (auto& text : record.awszTexts)
    {
        ClearText(text);
    }
}

bool FillRecord(CacheItemRecord& record, const FileItemInfo& item, DWORD flags,
                bool nameIsThirdPath)
{
    using platform::base::CopyWhole;
    record.dwFlags = flags;
    bool whole =
        CopyWhole(record.wszPath, MAX_PATH, item.strPath) &&
        CopyWhole(record.wszName, MAX_PATH, nameIsThirdPath ? item.strThirdPath : item.strName);
    // Each 64-bit value is split in halves: a size of 0x140000000 gives high 1 and low 0x40000000.
    record.dwCreatedHigh = static_cast<DWORD>(item.ullCreated >> 32);
    record.dwCreatedLow = static_cast<DWORD>(item.ullCreated);
    record.dwModifiedHigh = static_cast<DWORD>(item.ullModified >> 32);
    record.dwModifiedLow = static_cast<DWORD>(item.ullModified);
    record.dwSizeHigh = static_cast<DWORD>(item.ullSize >> 32);
    record.dwSizeLow = static_cast<DWORD>(item.ullSize);
    std::copy(item.anIntegers.begin(), item.anIntegers.end(), record.anIntegers);
    // Stops at the first text that does not fit, and the result is then false.
    for (int i = 0; whole && i < kCustomAttributeCount; ++i)
    {
        whole = CopyWhole(record.awszTexts[i], kCacheItemTextLength, item.astrTexts[i]);
    }
    return whole;
}
} // namespace

CCacheRecord::CCacheRecord() : m_pKept(std::make_unique<CacheItemRecord>()) {}

CCacheRecord::CFilled::CFilled(CCacheRecord& kept, const FileItemInfo& item, DWORD flags,
                               bool nameIsThirdPath)
{
    if (kept.m_bInUse)
    {
        // A fill made while another still holds the kept record gets its own, freed with it.
        m_pOwn = std::make_unique<CacheItemRecord>();
        m_pRecord = m_pOwn.get();
    }
    else
    {
        kept.m_bInUse = true;
        m_pKeptInUse = &kept.m_bInUse;
        m_pRecord = kept.m_pKept.get();
    }
    m_bWhole = FillRecord(*m_pRecord, item, flags, nameIsThirdPath);
}

CCacheRecord::CFilled::~CFilled()
{
    if (m_pKeptInUse != nullptr)
    {
        // Zeroed before the flag drops, because the next fill expects a blank record.
        ClearFilled(*m_pRecord);
        *m_pKeptInUse = false;
    }
}
