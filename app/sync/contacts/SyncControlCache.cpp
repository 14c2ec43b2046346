/*
 * Stores in one SQLite file, reached through Storekeep, what a contacts sync needs to outlive it:
 * unsent changes, the pairings a phone took, content digests, numbers the book left out and the
 * chosen book. Rows carry an IMEI, so several phones can share the file. Open comes first; until
 * it succeeds the handle is negative and writes fail. Loading changes also remembers their row
 * ids, so the matching delete spares newer rows. Writes that belong together run as one
 * transaction, notably the removal of a sent change and its entry in the pairing record.
 */
#include "app/sync/contacts/SyncControlCache.h"

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/SyncStore.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"

#include <ctime>
#include <filesystem>
#include <system_error>

namespace
{
// These values are stored in the controlType column and index m_loaded; changing one would make
// rows in existing files read as another kind.
constexpr int kAdd = CSyncControlCache::kAdd;
constexpr int kUpdate = CSyncControlCache::kUpdate;
constexpr int kDelete = CSyncControlCache::kDelete;

// leftID is the phone's id and rightID the PC's. PhonePairingKept marks that a record exists,
// which the pairings could not tell for a phone with none. The statements run on each successful
// open, so they need IF NOT EXISTS; a changed column would not reach a table already there.
const char16_t* const kSchema[] = {
    (u"CREATE TABLE IF NOT EXISTS SyncControl (controlID INTEGER  PRIMARY KEY AUTOINCREMENT NOT "
     u"NULL, IMEI TEXT, controlType INTEGER DEFAULT 0, leftID TEXT, rightID TEXT, leftVersionR "
     u"INTEGER DEFAULT 0, rightVersionR INTEGER DEFAULT 0, leftVersionW INTEGER DEFAULT 0, "
     u"rightVersionW INTEGER DEFAULT 0)"),
    u"CREATE INDEX IF NOT EXISTS SyncControl_IMEIIndex ON SyncControl (IMEI)",
    u"CREATE INDEX IF NOT EXISTS SyncControl_controlTypeIndex ON SyncControl (controlType)",
    (u"CREATE TABLE IF NOT EXISTS ContentDigest (IMEI TEXT, rightID TEXT, digest TEXT, "
     u"PRIMARY KEY (IMEI, rightID))"),
    (u"CREATE TABLE IF NOT EXISTS KeptNumbers (IMEI TEXT, leftID TEXT, position INTEGER, "
     u"kind INTEGER, number TEXT, PRIMARY KEY (IMEI, leftID, position))"),
    (u"CREATE TABLE IF NOT EXISTS PhonePairing (IMEI TEXT, leftID TEXT, rightID TEXT, "
     u"PRIMARY KEY (IMEI, leftID, rightID))"),
    u"CREATE TABLE IF NOT EXISTS PhonePairingKept (IMEI TEXT PRIMARY KEY)",
    u"CREATE TABLE IF NOT EXISTS PairedBook (IMEI TEXT PRIMARY KEY, mailClient TEXT)",
};

// A page of a new file: a row is a few dozen bytes, and a commit puts each
// page it touched (the row's, its two indexes', the key counter's) into the
// log whole.
constexpr int kNewFilePageBytes = 1024;
// The log is copied back into the file, with a flush of each, once it holds
// this much (SQLite's own mark at its default page size).
constexpr int kCheckpointBytes = 4 * 1024 * 1024;

// One number a pragma answers; 0 when it does not.
std::int64_t PragmaNumber(INT handle, const char16_t* pragma)
{
    std::int64_t value = 0;
    (void)QueryRows(handle, pragma,
                    [&](const auto& field)
                    {
                        const WCHAR* text = field(0);
                        value = text ? ParseInt64(text) : 0;
                    });
    return value;
}

// Every change of a sync is a commit of its own, so that a kill at any point
// loses none. In a write-ahead log flushed to the disk only when it is
// copied back, a commit is one write instead of four flushes. A killed
// process still loses no commit; a power cut or a crash of the system may
// take the last ones (never the file), whose pairings the next sync finds
// again by the ids both copies carry. A file that refuses the log keeps its
// full sync.
void KeepWriteAheadLog(INT handle)
{
    // Taken by a new file only.
    (void)Storekeep_Execute(
        handle, (u"PRAGMA page_size = " + SqlInteger(kNewFilePageBytes)).c_str(), nullptr);
    bool wal = false;
    (void)QueryRows(handle, u"PRAGMA journal_mode = WAL",
                    [&](const auto& field)
                    {
                        const WCHAR* mode = field(0);
                        wal = mode && std::u16string_view(mode) == u"wal";
                    });
    if (!wal)
    {
        return;
    }
    (void)Storekeep_Execute(handle, u"PRAGMA synchronous = NORMAL", nullptr);
    // Asked for again because an existing file keeps its own page size, and the checkpoint mark
    // counts pages: 4194304 / 1024 = 4096 pages for a new file, 1024 pages at 4096 bytes each. A
    // size of 0 means no answer and must not reach the division.
    const std::int64_t pageBytes = PragmaNumber(handle, u"PRAGMA page_size");
    if (pageBytes > 0)
    {
        (void)Storekeep_Execute(
            handle,
            (u"PRAGMA wal_autocheckpoint = " + SqlInteger(kCheckpointBytes / pageBytes)).c_str(),
            nullptr);
    }
}

// One pairing into a phone's record (its IMEI as an SQL text).
std::u16string InsertPairing(const std::u16string& imei, const std::u16string& left,
                             const std::u16string& right)
{
    // left and right are quoted here, while imei must arrive quoted. OR IGNORE lets a pairing that
    // is already recorded pass without an error.
    return u"INSERT OR IGNORE INTO PhonePairing (IMEI, leftID, rightID) VALUES (" + imei + u", " +
           SqlText(left) + u", " + SqlText(right) + u")";
}
} // namespace

CSyncControlCache::CSyncControlCache(std::u16string imei, std::u16string dataFolder)
    : m_imei(std::move(imei)), m_path(std::move(dataFolder))
{
}

CSyncControlCache::~CSyncControlCache()
{
    if (m_hDatabase >= 0)
    {
        (void)Storekeep_Close(m_hDatabase);
        m_hDatabase = -1;
    }
}

// A call on an open cache returns true and changes nothing; an empty folder or IMEI keeps a closed
// one closed.
bool CSyncControlCache::Open()
{
    if (m_path.empty() || m_imei.empty() || m_hDatabase >= 0)
    {
        return m_hDatabase >= 0;
    }
    const std::filesystem::path folder = platform::fs::PathFromWide(m_path) / "SyncControl";
    platform::fs::EnsureFolderTree(folder); // Storekeep_Open then decides
    // m_path turns from the data folder into the file's path before the open, so it names the file
    // to set aside even when the open fails.
    m_path = platform::fs::WideFromPath(folder / "ControlCache.db");
    m_hDatabase = Storekeep_Open(m_path.c_str());
    if (m_hDatabase < 0)
    {
        m_hDatabase = -1;
        return false;
    }
    KeepWriteAheadLog(m_hDatabase);
    if (!CreateTables())
    {
        (void)Storekeep_Close(m_hDatabase);
        m_hDatabase = -1;
        return false;
    }
    return true;
}

// Creates just the tables and indexes a file lacks, which ResetPairings uses to bring back the two
// it drops.
bool CSyncControlCache::CreateTables()
{
    std::u16string statements;
    for (const char16_t* statement : kSchema)
    {
        statements += statement;
        statements += u";";
    }
    return Execute(statements);
}

bool CSyncControlCache::Execute(const std::u16string& sql)
{
    return m_hDatabase >= 0 && Storekeep_Execute(m_hDatabase, sql.c_str(), nullptr) == 0;
}

bool CSyncControlCache::ExecuteAll(const std::vector<std::u16string>& statements)
{
    // A lone statement is a transaction of its own (a pairing kept as its
    // copy is made).
    if (statements.size() == 1)
    {
        return Execute(statements.front());
    }
    // One transaction, each statement on its own so that Storekeep binds its
    // values into one prepared insert.
    if (!Execute(u"BEGIN"))
    {
        return false;
    }
    // The first failure undoes the statements before it, so a failed list leaves no part of itself
    // behind.
    for (const std::u16string& statement : statements)
    {
        if (!Execute(statement))
        {
            (void)Execute(u"ROLLBACK");
            return false;
        }
    }
    // A failed commit can leave the transaction open in SQLite, and the next BEGIN would then be
    // refused; hence the rollback.
    if (!Execute(u"COMMIT"))
    {
        (void)Execute(u"ROLLBACK");
        return false;
    }
    return true;
}

// The whole list is checked before a statement runs, so one item with a missing id or version
// refuses it and nothing is written. Earlier rows are not looked at: two updates of one pairing
// make two rows, which LoadItems returns in the order they were saved.
bool CSyncControlCache::SaveItems(int controlType, const Items& items)
{
    if (items.empty())
    {
        return true;
    }
    if (m_hDatabase < 0)
    {
        return false;
    }
    std::vector<std::u16string> statements;
    for (const CSmartPtr<ws::CSyncControlItemA>& item : items)
    {
        if (!item || !item->IsValidLocalEntryID() || !item->IsValidRemoteEntryID() ||
            !item->IsValidLocalVersionR() || !item->IsValidRemoteVersionR() ||
            !item->IsValidLocalVersionW() || !item->IsValidRemoteVersionW())
        {
            return false;
        }
        statements.push_back(
            u"INSERT INTO SyncControl (IMEI, controlType, leftID, rightID, "
            u"leftVersionR, rightVersionR, leftVersionW, rightVersionW) VALUES (" +
            SqlText(m_imei) + u", " + SqlInteger(controlType) + u", " +
            SqlText(item->GetLocalEntryID()) + u", " + SqlText(item->GetRemoteEntryID()) + u", " +
            SqlInteger(item->GetLocalVersionR()) + u", " + SqlInteger(item->GetRemoteVersionR()) +
            u", " + SqlInteger(item->GetLocalVersionW()) + u", " +
            SqlInteger(item->GetRemoteVersionW()) + u")");
    }
    return ExecuteAll(statements);
}

bool CSyncControlCache::SaveAddItems(const Items& items)
{
    return SaveItems(kAdd, items);
}

bool CSyncControlCache::SaveUpdateItems(const Items& items)
{
    return SaveItems(kUpdate, items);
}

bool CSyncControlCache::SaveDeleteIDs(const IDs& ids)
{
    if (ids.empty())
    {
        return true;
    }
    std::vector<std::u16string> statements;
    return m_hDatabase >= 0 && DeleteStatements(ids, statements) && ExecuteAll(statements);
}

// Only builds the texts, so that KeepPairedBook can run them in one transaction with the book. On
// false the list may be partly filled and must not be run. The version columns keep their default
// of 0.
bool CSyncControlCache::DeleteStatements(const IDs& ids,
                                         std::vector<std::u16string>& statements) const
{
    for (const CSmartPtr<ws::CControlIDA>& id : ids)
    {
        if (!id || !id->IsValidLocalEntryID() || !id->IsValidRemoteEntryID())
        {
            return false;
        }
        statements.push_back(
            u"INSERT INTO SyncControl (IMEI, controlType, leftID, rightID) VALUES (" +
            SqlText(m_imei) + u", " + SqlInteger(kDelete) + u", " + SqlText(id->GetLocalEntryID()) +
            u", " + SqlText(id->GetRemoteEntryID()) + u")");
    }
    return true;
}

// Appends to items without clearing it and notes the controlIDs in m_loaded for the later delete.
// Rows saved after this load are not noted and so survive that delete.
bool CSyncControlCache::LoadItems(int controlType, Items& items)
{
    std::vector<std::int64_t>& loaded = m_loaded[controlType];
    loaded.clear();
    const std::u16string sql =
        u"SELECT controlID, leftID, rightID, leftVersionR, rightVersionR, leftVersionW, "
        u"rightVersionW FROM SyncControl WHERE IMEI = " +
        SqlText(m_imei) + u" AND controlType = " + SqlInteger(controlType) + u" ORDER BY controlID";
    return QueryRows(m_hDatabase, sql,
                     [&](const auto& field)
                     {
                         CSmartPtr<ws::CSyncControlItemA> item =
                             ws::CSyncControlItemA::CreateInstance(u"SyncControlItem");
                         loaded.push_back(ParseInt64(field(0)));
                         if (const WCHAR* value = field(1))
                         {
                             item->SetLocalEntryID(value);
                         }
                         if (const WCHAR* value = field(2))
                         {
                             item->SetRemoteEntryID(value);
                         }
                         using Setter = void (ws::CSyncControlItemA::*)(std::int64_t);
                         // The setters follow the SELECT's columns 3 to 6: column 4,
                         // rightVersionR, uses versions[1], SetRemoteVersionR. A column moved in
                         // the query must move here too.
                         const Setter versions[] = {&ws::CSyncControlItemA::SetLocalVersionR,
                                                    &ws::CSyncControlItemA::SetRemoteVersionR,
                                                    &ws::CSyncControlItemA::SetLocalVersionW,
                                                    &ws::CSyncControlItemA::SetRemoteVersionW};
                         for (INT column = 3; column < 7; ++column)
                         {
                             if (const WCHAR* value = field(column))
                             {
                                 (item.get()->*versions[column - 3])(ParseInt64(value));
                             }
                         }
                         items.push_back(item);
                     });
}

bool CSyncControlCache::LoadAddItems(Items& items)
{
    return LoadItems(kAdd, items);
}

bool CSyncControlCache::LoadUpdateItems(Items& items)
{
    return LoadItems(kUpdate, items);
}

bool CSyncControlCache::LoadDeleteIDs(IDs& ids)
{
    std::vector<std::int64_t>& loaded = m_loaded[kDelete];
    loaded.clear();
    const std::u16string sql = u"SELECT controlID, leftID, rightID FROM SyncControl WHERE IMEI = " +
                               SqlText(m_imei) + u" AND controlType = " + SqlInteger(kDelete) +
                               u" ORDER BY controlID";
    return QueryRows(m_hDatabase, sql,
                     [&](const auto& field)
                     {
                         CSmartPtr<ws::CControlIDA> id =
                             ws::CControlIDA::CreateInstance(u"ControlID");
                         loaded.push_back(ParseInt64(field(0)));
                         if (const WCHAR* value = field(1))
                         {
                             id->SetLocalEntryID(value);
                         }
                         if (const WCHAR* value = field(2))
                         {
                             id->SetRemoteEntryID(value);
                         }
                         ids.push_back(id);
                     });
}

// The record's change and the removal of the rows share a transaction. Were they separate, a sync
// killed in between could leave a pairing the phone holds in neither place, and SentPairing would
// not know it. rows is emptied only on success, so a failed delete can be repeated.
bool CSyncControlCache::DeleteRows(std::vector<std::int64_t>& rows, const Taken& taken)
{
    if (m_hDatabase < 0)
    {
        return false;
    }
    std::vector<std::u16string> statements;
    RecordTaken(taken, statements);
    if (!rows.empty())
    {
        // Rows 4, 7 and 9 become IN (4, 7, 9). With no rows and nothing to record, no statement
        // runs and the method succeeds.
        std::u16string list;
        for (std::int64_t row : rows)
        {
            list += (list.empty() ? u"" : u", ") + SqlInteger(row);
        }
        statements.push_back(u"DELETE FROM SyncControl WHERE controlID IN (" + list + u")");
    }
    if (!statements.empty() && !ExecuteAll(statements))
    {
        return false;
    }
    rows.clear();
    return true;
}

// Only a kept record changes: one begun now would lack what the phone held.
void CSyncControlCache::RecordTaken(const Taken& taken,
                                    std::vector<std::u16string>& statements) const
{
    bool kept = false;
    if ((taken.added.empty() && taken.dropped.empty()) ||
        !QueryRows(m_hDatabase,
                   u"SELECT IMEI FROM PhonePairingKept WHERE IMEI = " + SqlText(m_imei),
                   [&](const auto&) { kept = true; }) ||
        !kept)
    {
        return;
    }
    const std::u16string imei = SqlText(m_imei);
    // Drops go first, so a pairing both dropped and added ends up recorded, as in NoteTaken.
    for (const auto& [left, right] : taken.dropped)
    {
        statements.push_back(u"DELETE FROM PhonePairing WHERE IMEI = " + imei + u" AND leftID = " +
                             SqlText(left) + u" AND rightID = " + SqlText(right));
    }
    for (const auto& [left, right] : taken.added)
    {
        statements.push_back(InsertPairing(imei, left, right));
    }
}

bool CSyncControlCache::DeleteLoadedAddItems(const Taken& taken)
{
    return DeleteRows(m_loaded[kAdd], taken);
}

bool CSyncControlCache::DeleteLoadedUpdateItems(const Taken& taken)
{
    return DeleteRows(m_loaded[kUpdate], taken);
}

bool CSyncControlCache::DeleteLoadedDeleteIDs(const Taken& taken)
{
    return DeleteRows(m_loaded[kDelete], taken);
}

// Removes this phone's unsent changes only; its pairing record, digests, kept numbers and book
// stay. The remembered row ids are forgotten, as they would name rows that are gone.
bool CSyncControlCache::DeleteAll()
{
    for (std::vector<std::int64_t>& loaded : m_loaded)
    {
        loaded.clear();
    }
    return Execute(u"DELETE FROM SyncControl WHERE IMEI = " + SqlText(m_imei));
}

// Deletes by type and not by remembered id, so it covers changes saved during this sync, whose ids
// were never loaded, as well as rows of that type a replay left behind.
bool CSyncControlCache::DeleteOfType(int controlType, const Taken& taken)
{
    if (m_hDatabase < 0)
    {
        return false;
    }
    if (controlType > 0 && controlType < 4)
    {
        m_loaded[controlType].clear();
    }
    std::vector<std::u16string> statements;
    RecordTaken(taken, statements);
    statements.push_back(u"DELETE FROM SyncControl WHERE IMEI = " + SqlText(m_imei) +
                         u" AND controlType = " + SqlInteger(controlType));
    return ExecuteAll(statements);
}

// kept comes from the marker table, so a phone without pairings can still have a record. Pairings
// are added to what the set already holds. On false both outputs may be partly set, and the caller
// has to reset them.
bool CSyncControlCache::LoadPairings(Pairings& pairings, bool* kept)
{
    *kept = false;
    const std::u16string imei = SqlText(m_imei);
    return QueryRows(m_hDatabase, u"SELECT IMEI FROM PhonePairingKept WHERE IMEI = " + imei,
                     [&](const auto&) { *kept = true; }) &&
           QueryRows(m_hDatabase, u"SELECT leftID, rightID FROM PhonePairing WHERE IMEI = " + imei,
                     [&](const auto& field)
                     {
                         const WCHAR* left = field(0);
                         const WCHAR* right = field(1);
                         if (left && right)
                         {
                             pairings.emplace(left, right);
                         }
                     });
}

// Replaces the phone's record in one transaction, so a failure leaves the old one in place. Two
// pairings make four statements; an empty set still makes two and writes the marker, so the record
// then says that the phone has none.
bool CSyncControlCache::KeepPairings(const Pairings& pairings)
{
    if (m_hDatabase < 0)
    {
        return false;
    }
    const std::u16string imei = SqlText(m_imei);
    std::vector<std::u16string> statements{
        u"DELETE FROM PhonePairing WHERE IMEI = " + imei,
        u"INSERT OR IGNORE INTO PhonePairingKept (IMEI) VALUES (" + imei + u")"};
    for (const auto& [left, right] : pairings)
    {
        statements.push_back(InsertPairing(imei, left, right));
    }
    return ExecuteAll(statements);
}

// Drops whole tables, because rows that cannot be read may not be deletable one by one. The
// records of other phones in this file go too, and those phones count as having no record
// afterwards.
bool CSyncControlCache::ResetPairings()
{
    return ExecuteAll(
               {u"DROP TABLE IF EXISTS PhonePairing", u"DROP TABLE IF EXISTS PhonePairingKept"}) &&
           CreateTables();
}

// kept tells a stored book from no row at all, which an empty name alone could not.
bool CSyncControlCache::LoadPairedBook(std::u16string* book, bool* kept)
{
    *kept = false;
    book->clear();
    return QueryRows(m_hDatabase,
                     u"SELECT mailClient FROM PairedBook WHERE IMEI = " + SqlText(m_imei),
                     [&](const auto& field)
                     {
                         const WCHAR* name = field(0);
                         *kept = name != nullptr;
                         *book = name ? name : u"";
                     });
}

// Were the book stored without the deletions and the sync then killed, the next one would find the
// new book beside pairings made with the old. OR REPLACE keeps one row for a phone.
bool CSyncControlCache::KeepPairedBook(const std::u16string& book, const IDs& released)
{
    std::vector<std::u16string> statements;
    if (m_hDatabase < 0 || !DeleteStatements(released, statements))
    {
        return false;
    }
    statements.push_back(u"INSERT OR REPLACE INTO PairedBook (IMEI, mailClient) VALUES (" +
                         SqlText(m_imei) + u", " + SqlText(book) + u")");
    return ExecuteAll(statements);
}

// The database must be closed before this call. An empty result means there was no file or it
// could not be renamed, so it still stands under its old name if it exists.
std::u16string CSyncControlCache::SetAside(const std::u16string& path)
{
    const std::filesystem::path file = platform::fs::PathFromWide(path);
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(file, error))
    {
        return {};
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    // The stamp is UTC and 16 characters long: 8 for the day, T, 6 for the time, Z. With its
    // terminator it fits the 32 bytes.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string suffix = std::string(".unreadable-") + stamp;
    std::filesystem::path aside = file;
    aside += suffix;
    std::filesystem::rename(file, aside, error);
    if (error)
    {
        return {};
    }
    // A journal left beside it belongs to it: a new file must not take it.
    for (const char* journal : {"-journal", "-wal", "-shm"})
    {
        std::filesystem::path from = file;
        from += journal;
        // SQLite looks for a log under the database's name plus the suffix, so it is renamed to
        // match and stays with its file. A failure here does not change the result, as the
        // database itself has already moved.
        std::filesystem::path to = aside;
        to += journal;
        if (std::filesystem::exists(from, error))
        {
            std::filesystem::rename(from, to, error);
        }
    }
    return platform::fs::WideFromPath(aside);
}

bool CSyncControlCache::LoadDigests(Digests& digests)
{
    const std::u16string sql =
        u"SELECT rightID, digest FROM ContentDigest WHERE IMEI = " + SqlText(m_imei);
    return QueryRows(m_hDatabase, sql,
                     [&](const auto& field)
                     {
                         const WCHAR* id = field(0);
                         const WCHAR* digest = field(1);
                         if (id && digest)
                         {
                             // Digests are unsigned but stored as signed decimal text: a value
                             // with all 64 bits set is saved as -1, and this cast gives the same
                             // bits back.
                             digests[id] = static_cast<std::uint64_t>(ParseInt64(digest));
                         }
                     });
}

// Replaces the phone's digests as a whole: an id missing from the map is forgotten, and an empty
// map clears them.
bool CSyncControlCache::SaveDigests(const Digests& digests)
{
    if (m_hDatabase < 0)
    {
        return false;
    }
    std::vector<std::u16string> statements{u"DELETE FROM ContentDigest WHERE IMEI = " +
                                           SqlText(m_imei)};
    for (const auto& [id, digest] : digests)
    {
        statements.push_back(u"INSERT INTO ContentDigest (IMEI, rightID, digest) VALUES (" +
                             SqlText(m_imei) + u", " + SqlText(id) + u", " +
                             SqlText(FormatInt64(static_cast<std::int64_t>(digest))) + u")");
    }
    return ExecuteAll(statements);
}

// The sort by position rebuilds each list in its saved order. KeepNumbers compares that list with
// the new one, and the same numbers in another order would look like a change.
bool CSyncControlCache::LoadKeptNumbers(KeptByContact& kept)
{
    const std::u16string sql = u"SELECT leftID, kind, number FROM KeptNumbers WHERE IMEI = " +
                               SqlText(m_imei) + u" ORDER BY leftID, position";
    return QueryRows(
        m_hDatabase, sql,
        [&](const auto& field)
        {
            const WCHAR* id = field(0);
            const WCHAR* number = field(2);
            if (id && number)
            {
                kept[id].push_back({static_cast<std::int32_t>(ParseInt64(field(1))), number});
            }
        });
}

// The old rows go first, as their positions would clash with the new ones in the primary key. Two
// numbers make three statements, with positions 0 and 1; an empty list leaves only the DELETE,
// which is how a contact's numbers are forgotten.
bool CSyncControlCache::SaveKeptNumbers(const std::u16string& leftId, const KindedNumbers& numbers)
{
    if (m_hDatabase < 0)
    {
        return false;
    }
    std::vector<std::u16string> statements{u"DELETE FROM KeptNumbers WHERE IMEI = " +
                                           SqlText(m_imei) + u" AND leftID = " + SqlText(leftId)};
    for (std::size_t i = 0; i < numbers.size(); ++i)
    {
        statements.push_back(
            u"INSERT INTO KeptNumbers (IMEI, leftID, position, kind, number) VALUES (" +
            SqlText(m_imei) + u", " + SqlText(leftId) + u", " +
            SqlInteger(static_cast<std::int64_t>(i)) + u", " + SqlInteger(numbers[i].kind) + u", " +
            SqlText(numbers[i].number) + u")");
    }
    return ExecuteAll(statements);
}
