#pragma once

// The sync-control changes that a contacts sync could not send to a phone,
// kept until the next sync with that phone sends them: one database file
// per user ("SyncControl/ControlCache.db" below the data folder), its rows
// keyed by the phone's IMEI; control type 1 pending additions, 2 pending
// updates, 3 pending deletions.
//
// Guarantees: each save is one transaction, so a killed process keeps every
// save that completed and none that did not (a power cut may take the last
// saves since the log was last copied back, never the file); a save, load or delete that fails says
// so; a replay deletes only the rows it read and the phone accepted, so a
// failed send keeps them for the next sync; an existing file without the
// table gets it. Limits: one thread at a time per object; rows of a phone
// live until a replay for that phone deletes them.

#include "app/sync/contacts/KeptNumbers.h"
#include "lib/bindings/core/CoreRecords.h"
#include "platform/base/wintypes.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CSyncControlCache
{
public:
    static constexpr int kAdd = 1;
    static constexpr int kUpdate = 2;
    static constexpr int kDelete = 3;

    using Items = std::vector<CSmartPtr<ws::CSyncControlItemA>>;
    using IDs = std::vector<CSmartPtr<ws::CControlIDA>>;

    CSyncControlCache(std::u16string imei, std::u16string dataFolder);
    ~CSyncControlCache();
    CSyncControlCache(const CSyncControlCache&) = delete;
    CSyncControlCache& operator=(const CSyncControlCache&) = delete;

    // False for an empty IMEI or folder, or when the file cannot be opened
    // or given its table.
    [[nodiscard]] bool Open();
    // The database file once Open has run.
    const std::u16string& Path() const { return m_path; }

    // True when every record was stored (an empty list stores nothing);
    // false, with nothing stored, when the cache is not open, a record lacks
    // a member or the database refuses the rows.
    [[nodiscard]] bool SaveAddItems(const Items& items);
    [[nodiscard]] bool SaveUpdateItems(const Items& items);
    [[nodiscard]] bool SaveDeleteIDs(const IDs& ids);

    // Append one new record per row of this phone; false when the cache is
    // not open or the query fails. Each remembers the rows it read for the
    // matching DeleteLoaded call.
    [[nodiscard]] bool LoadAddItems(Items& items);
    [[nodiscard]] bool LoadUpdateItems(Items& items);
    [[nodiscard]] bool LoadDeleteIDs(IDs& ids);

    // Delete the rows that the last load of that kind read, once the phone
    // has taken them.
    [[nodiscard]] bool DeleteLoadedAddItems();
    [[nodiscard]] bool DeleteLoadedUpdateItems();
    [[nodiscard]] bool DeleteLoadedDeleteIDs();
    // Deletes every row of this phone.
    [[nodiscard]] bool DeleteAll();

    // Deletes this phone's rows of one control type (sent).
    [[nodiscard]] bool DeleteOfType(int controlType);

    // The content digests of the phone's paired PC contacts at the end of
    // the last sync (table ContentDigest, by the PC entry id), beside the
    // pairings whose versions only follow the book's last-change time.
    using Digests = std::unordered_map<std::u16string, std::uint64_t>;
    [[nodiscard]] bool LoadDigests(Digests& digests);
    // Replaces this phone's digests, in one transaction.
    [[nodiscard]] bool SaveDigests(const Digests& digests);

    // The numbers of the phone's contacts that the PC address book could not
    // take (table KeptNumbers, by the phone contact's id), each contact's in
    // its order.
    using KeptByContact = std::unordered_map<std::u16string, KindedNumbers>;
    [[nodiscard]] bool LoadKeptNumbers(KeptByContact& kept);
    // Replaces one phone contact's numbers (none deletes them), in one transaction.
    [[nodiscard]] bool SaveKeptNumbers(const std::u16string& leftId, const KindedNumbers& numbers);

    // Moves a database file that cannot be opened aside, with its journal,
    // under "<name>.unreadable-<UTC time>"; the new name, or empty when it
    // could not be moved.
    static std::u16string SetAside(const std::u16string& path);

private:
    [[nodiscard]] bool CreateTables();
    [[nodiscard]] bool SaveItems(int controlType, const Items& items);
    [[nodiscard]] bool LoadItems(int controlType, Items& items);
    [[nodiscard]] bool DeleteRows(std::vector<std::int64_t>& rows);
    [[nodiscard]] bool Execute(const std::u16string& sql);
    [[nodiscard]] bool ExecuteAll(const std::vector<std::u16string>& statements);

    std::u16string m_imei;
    std::u16string m_path;
    INT m_hDatabase = -1;
    std::vector<std::int64_t> m_loaded[4]; // by control type
};
