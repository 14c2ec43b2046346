#pragma once

// The record the file cache's calls are given, kept from one entry to the
// next. The calls want it zero-filled; clearing all of its 9 KiB for every
// entry a refresh writes cost more than the rest of making it, so a filled
// record, once given back, clears only the texts and numbers it holds.

#include "lib/categories/model/ShelverTypes.h"
#include "outside/Cachery/Cachery.h"

#include <memory>

class CCacheRecord
{
public:
    CCacheRecord();

    // One fill of the kept record (of a record of its own while another
    // fill holds that one): the item's path, name (or, for the cache's "Ex"
    // calls, the listed folder), times, size and properties, with the flags.
    class CFilled
    {
    public:
        CFilled(CCacheRecord& kept, const FileItemInfo& item, DWORD flags, bool nameIsThirdPath);
        ~CFilled();
        CFilled(const CFilled&) = delete;
        CFilled& operator=(const CFilled&) = delete;

        // False when a text of the item does not fit its field whole: a cut
        // path would name another entry.
        explicit operator bool() const { return m_bWhole; }
        CacheItemRecord* Get() const { return m_pRecord; }

    private:
        bool* m_pKeptInUse = nullptr; // set when the record is the kept one
        std::unique_ptr<CacheItemRecord> m_pOwn;
        CacheItemRecord* m_pRecord = nullptr;
        bool m_bWhole = false;
    };

private:
    std::unique_ptr<CacheItemRecord> m_pKept;
    bool m_bInUse = false;
};
