#pragma once

// The sync-control changes that a contacts sync could not send to a phone,
// kept until the next sync with that phone sends them: one database file
// per user ("SyncControl/ControlCache.db" below the data folder), its rows
// keyed by the phone's IMEI; control type 1 pending additions, 2 pending
// updates, 3 pending deletions. Beside them, the pairings each phone took
// from this PC (its record), so that a sync can tell a pairing it made from
// one the phone names wrongly, and the PC address book they were made
// with, so that a sync can tell when the book is another one.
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
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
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

    // A pairing as the phone names it: its contact's LID and the PC entry id.
    using Pairing = std::pair<std::u16string, std::u16string>;
    using Pairings = std::set<Pairing>;
    // What the phone did with a list it took: the pairings it now holds and
    // those it dropped, kept in the record with the rows' deletion.
    struct Taken
    {
        Pairings added;
        Pairings dropped;
    };

    // Delete the rows that the last load of that kind read, once the phone
    // has taken them, and change the phone's record by what it took, in one
    // transaction.
    [[nodiscard]] bool DeleteLoadedAddItems(const Taken& taken = {});
    [[nodiscard]] bool DeleteLoadedUpdateItems(const Taken& taken = {});
    [[nodiscard]] bool DeleteLoadedDeleteIDs(const Taken& taken = {});
    // Deletes every row of this phone.
    [[nodiscard]] bool DeleteAll();

    // Deletes this phone's rows of one control type (sent), as above.
    [[nodiscard]] bool DeleteOfType(int controlType, const Taken& taken = {});

    // The pairings the phone holds from this PC (table PhonePairing); *kept
    // is false for a phone without a record (never synced here, or synced
    // before records were kept). False when the query fails.
    [[nodiscard]] bool LoadPairings(Pairings& pairings, bool* kept);
    // The phone's record becomes exactly these pairings.
    [[nodiscard]] bool KeepPairings(const Pairings& pairings);
    // A record table that cannot be read is made anew, empty: every phone's
    // record is then taken from the phone again.
    [[nodiscard]] bool ResetPairings();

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

    // The PC address book the phone's pairings belong to, by its mail
    // client's name (table PairedBook); *kept is false for a phone never
    // synced here, or synced before the book was kept. False when the query
    // fails.
    [[nodiscard]] bool LoadPairedBook(std::u16string* book, bool* kept);
    // The phone's pairings belong to that book from now on. With `released`,
    // the deletions of the pairings made with the book before are kept
    // too, in the same transaction, until the phone has taken them.
    [[nodiscard]] bool KeepPairedBook(const std::u16string& book, const IDs& released = {});

    // Moves a database file that cannot be opened aside, with its journal,
    // under "<name>.unreadable-<UTC time>"; the new name, or empty when it
    // could not be moved.
    static std::u16string SetAside(const std::u16string& path);

private:
    [[nodiscard]] bool CreateTables();
    [[nodiscard]] bool SaveItems(int controlType, const Items& items);
    // The rows of pending deletions; false for an id that lacks a member.
    [[nodiscard]] bool DeleteStatements(const IDs& ids,
                                        std::vector<std::u16string>& statements) const;
    [[nodiscard]] bool LoadItems(int controlType, Items& items);
    [[nodiscard]] bool DeleteRows(std::vector<std::int64_t>& rows, const Taken& taken);
    // The statements that change a kept record by what the phone took.
    void RecordTaken(const Taken& taken, std::vector<std::u16string>& statements) const;
    [[nodiscard]] bool Execute(const std::u16string& sql);
    [[nodiscard]] bool ExecuteAll(const std::vector<std::u16string>& statements);

    std::u16string m_imei;
    std::u16string m_path;
    INT m_hDatabase = -1;
    std::vector<std::int64_t> m_loaded[4]; // by control type
};
