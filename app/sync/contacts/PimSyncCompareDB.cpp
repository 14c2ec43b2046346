/*
 * Loads the contact lists of both sides and the recorded pairings into a scratch database, and
 * lets SQL joins find what the compare has to look at. Init must succeed before anything is
 * loaded; the entries and pairings are then inserted, best between BeginLoad and EndLoad. After
 * that the two Collect methods read the same tables: one starts from the pairings and reports
 * those whose entries changed, the other starts from the entries and reports those without a
 * pairing. Both append to the caller's list, and the flags choose which sides are asked and in
 * what order.
 */
#include "app/sync/contacts/PimSyncCompareDB.h"

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "app/sync/contacts/SyncStore.h"
#include "platform/fs/owned_temp_folder.h"
#include "platform/fs/paths.h"
#include "platform/fs/temp_file.h"

#include <system_error>
#include <unistd.h>

namespace
{
const char16_t* const kEntryTables[] = {u"Left_1", u"Right_1"};

// Turns a NULL column into an empty string, since a std::u16string must not be built from a null
// pointer.
std::u16string Text(const WCHAR* value)
{
    return value ? std::u16string(value) : std::u16string();
}
} // namespace

// A handle of -1 means no open database; Init keeps to this on failure, so only a handle that was
// really opened is closed.
CPimSyncCompareDB::~CPimSyncCompareDB()
{
    if (m_hDatabase != -1)
    {
        (void)Storekeep_Close(m_hDatabase);
        m_hDatabase = -1;
    }
}

bool CPimSyncCompareDB::Init()
{
    // A repeated call keeps the open database and the rows already loaded in it.
    if (m_hDatabase != -1)
    {
        return true;
    }
    // The folders of syncs that were killed are never removed by them.
    if (const int swept = platform::fs::SweepOrphanedTempFolders("PimSync"); swept > 0)
    {
        Log(u"CPimSyncCompareDB::Init: %d folders of killed syncs removed", swept);
    }
    if (!m_folder.Create("PimSync"))
    {
        return false;
    }
    int fd = -1;
    std::optional<std::filesystem::path> file =
        platform::fs::OpenTempFile(m_folder.Path(), "PimSync", &fd);
    if (!file)
    {
        return false;
    }
    // The descriptor is not needed: the database opens the file itself, by its path.
    close(fd);
    // Renamed inside the private folder, where no one else can get between.
    std::filesystem::path path = *file;
    // Appends to the file name itself; operator/= would make a subfolder path of it.
    path += ".db";
    std::error_code error;
    std::filesystem::rename(*file, path, error);
    if (error)
    {
        return false;
    }
    m_path = path;
    m_hDatabase = Storekeep_Open(platform::fs::WideFromPath(m_path).c_str());
    // Each negative handle is brought back to -1, the one value the destructor takes for closed.
    if (m_hDatabase < 0)
    {
        m_hDatabase = -1;
        return false;
    }
    // The unique index on entryID makes a second insert of the same id fail. The DELETE empties a
    // table that IF NOT EXISTS left in place.
    std::u16string schema;
    for (const char16_t* table : kEntryTables)
    {
        const std::u16string name = table;
        schema += u"CREATE TEMP TABLE IF NOT EXISTS " + name +
                  u" (entryID TEXT, lastModificationTime INTEGER, deleted INTEGER);"
                  u"CREATE UNIQUE INDEX IF NOT EXISTS " +
                  name + u"_index ON " + name + u" (entryID);DELETE FROM " + name + u";";
    }
    // Both ids are unique on their own, so a contact of either side stands in one pairing at most.
    schema += u"CREATE TEMP TABLE IF NOT EXISTS Version_1 (leftID TEXT, rightID TEXT, "
              u"leftVersionR INTEGER DEFAULT 0, rightVersionR INTEGER DEFAULT 0, leftVersionW "
              u"INTEGER DEFAULT 0, rightVersionW INTEGER DEFAULT 0);"
              u"CREATE UNIQUE INDEX IF NOT EXISTS Version_1_leftIndex ON Version_1 (leftID);"
              u"CREATE UNIQUE INDEX IF NOT EXISTS Version_1_rightIndex ON Version_1 (rightID);"
              u"DELETE FROM Version_1;";
    return Storekeep_Execute(m_hDatabase, schema.c_str(), nullptr) == 0;
}

// Inserts made between this and EndLoad share one transaction instead of each being committed by
// itself.
bool CPimSyncCompareDB::BeginLoad()
{
    return m_hDatabase >= 0 && Storekeep_Execute(m_hDatabase, u"BEGIN", nullptr) == 0;
}

bool CPimSyncCompareDB::EndLoad()
{
    return m_hDatabase >= 0 && Storekeep_Execute(m_hDatabase, u"COMMIT", nullptr) == 0;
}

// False also when this side already holds the id: the plain INSERT breaks the unique index and the
// first row stays.
bool CPimSyncCompareDB::AddEntry(bool bLeft, bool bDeleted, std::int64_t modified,
                                 const std::u16string& entryId)
{
    if (m_hDatabase < 0)
    {
        return false;
    }
    const std::u16string sql = u"INSERT INTO " + std::u16string(kEntryTables[bLeft ? 0 : 1]) +
                               u" (entryID, lastModificationTime, deleted) VALUES (" +
                               SqlText(entryId) + u", " + SqlInteger(modified) + u", " +
                               (bDeleted ? u"1" : u"0") + u")";
    return Storekeep_Execute(m_hDatabase, sql.c_str(), nullptr) == 0;
}

bool CPimSyncCompareDB::AddVersion(const std::u16string& leftId, const std::u16string& rightId,
                                   std::int64_t leftVersionR, std::int64_t rightVersionR,
                                   std::int64_t leftVersionW, std::int64_t rightVersionW)
{
    if (m_hDatabase < 0)
    {
        return false;
    }
    // REPLACE removes every row that clashes on either id. With (A, X) and (B, Y) stored, adding
    // (A, Y) removes both and leaves just (A, Y).
    const std::u16string sql =
        u"INSERT OR REPLACE INTO Version_1 (leftID, rightID, leftVersionR, rightVersionR, "
        u"leftVersionW, rightVersionW) VALUES (" +
        SqlText(leftId) + u", " + SqlText(rightId) + u", " + SqlInteger(leftVersionR) + u", " +
        SqlInteger(rightVersionR) + u", " + SqlInteger(leftVersionW) + u", " +
        SqlInteger(rightVersionW) + u")";
    return Storekeep_Execute(m_hDatabase, sql.c_str(), nullptr) == 0;
}

// The right-first flag matters only when both sides are asked for. With neither side there is no
// query, and the collecting method succeeds without adding rows.
std::vector<CPimSyncCompareDB::Query> CPimSyncCompareDB::Order(std::uint32_t flags, Query left,
                                                               Query right)
{
    const bool bLeft = flags & kCompareLeft;
    const bool bRight = flags & kCompareRight;
    if (bLeft && bRight)
    {
        if (flags & kCompareRightFirst)
        {
            return {right, left};
        }
        return {left, right};
    }
    if (bRight)
    {
        return {right};
    }
    if (bLeft)
    {
        return {left};
    }
    return {};
}

bool CPimSyncCompareDB::CollectChangedEntries(std::uint32_t flags,
                                              std::vector<PimCompareEntry>& rows)
{
    // The joins start from the pairings, so a pairing whose entry was not loaded still gives a
    // row, with NULLs on that side. The reading code below goes by column position, so a change of
    // this list must be made there too.
    const std::u16string select =
        u"SELECT l.entryID, l.lastModificationTime, l.deleted, v.leftID, v.rightID, "
        u"v.leftVersionR, v.rightVersionW, v.leftVersionW, v.rightVersionR, r.entryID, "
        u"r.lastModificationTime, r.deleted FROM Version_1 AS v LEFT JOIN Left_1 AS l ON "
        u"l.entryID==v.leftID LEFT JOIN Right_1 AS r ON v.rightID==r.entryID";
    const bool bUntouched = flags & kCompareOtherUntouched;
    const bool bEvery = flags & kCompareEveryPair;
    std::u16string left;
    std::u16string right;
    // With kCompareEveryPair alone no condition is set, and each query returns all pairings.
    if (!bUntouched && !bEvery)
    {
        // Recorded version 5 against time 7 is a change, 5 against 5 is not. A missing entry has a
        // NULL time, for which != is never true, hence the IS NULL test.
        left = u" WHERE v.leftVersionR != l.lastModificationTime OR l.lastModificationTime IS NULL";
        right = u" WHERE (v.rightVersionR != r.lastModificationTime OR r.lastModificationTime IS "
                u"NULL)";
    }
    else if (bUntouched && !bEvery)
    {
        // The own side must have changed while the other still has the time recorded in its W
        // version. With leftVersionR 5, left time 7 and rightVersionW 9, the pair is returned for
        // a right time of 9 but not of 10.
        left = u" WHERE (v.leftVersionR != l.lastModificationTime AND v.rightVersionW == "
               u"r.lastModificationTime)";
        right = u" WHERE (v.rightVersionR != r.lastModificationTime AND v.leftVersionW == "
                u"l.lastModificationTime)";
    }
    else if (bUntouched && bEvery)
    {
        // Changed or not, the pair counts as long as the other side's entry is there with its
        // recorded time.
        left = u" WHERE v.rightVersionW == r.lastModificationTime";
        right = u" WHERE v.leftVersionW == l.lastModificationTime";
    }
    // When both sides are asked, a pair that meets both conditions is appended twice, told apart
    // by fromLeftQuery.
    for (const Query& query : Order(flags, {select + left, true}, {select + right, false}))
    {
        const bool read = QueryRows(m_hDatabase, query.sql,
                                    [&](const auto& field)
                                    {
                                        PimCompareEntry row;
                                        row.fromLeftQuery = query.bLeft ? 1 : 0;
                                        row.leftEntryId = Text(field(0));
                                        row.versionLeftId = Text(field(3));
                                        row.versionRightId = Text(field(4));
                                        row.rightEntryId = Text(field(9));
                                        // A NULL column leaves the row's initial value in place.
                                        const auto number = [&](INT column, std::int64_t& target)
                                        {
                                            if (const WCHAR* value = field(column))
                                            {
                                                target = ParseInt64(value);
                                            }
                                        };
                                        number(1, row.leftModified);
                                        number(5, row.leftVersionR);
                                        number(6, row.rightVersionW);
                                        number(7, row.leftVersionW);
                                        number(8, row.rightVersionR);
                                        number(10, row.rightModified);
                                        // A side whose entry has vanished counts as deleted.
                                        row.leftDeleted = row.leftEntryId.empty();
                                        // The stored flag, where there is one, overrides the guess
                                        // from the missing id: an entry loaded as deleted has an
                                        // id and still counts as deleted.
                                        if (const WCHAR* value = field(2))
                                        {
                                            row.leftDeleted = ParseInt64(value) != 0;
                                        }
                                        row.rightDeleted = row.rightEntryId.empty();
                                        if (const WCHAR* value = field(11))
                                        {
                                            row.rightDeleted = ParseInt64(value) != 0;
                                        }
                                        rows.push_back(std::move(row));
                                    });
        // Rows read before the failure stay in the list, so after false it may be incomplete.
        if (!read)
        {
            return false;
        }
    }
    return true;
}

bool CPimSyncCompareDB::CollectNewEntries(std::uint32_t flags, std::vector<PimCompareEntry>& rows)
{
    // Either flag is enough; without them new entries are not wanted, which is a success.
    if (!(flags & (kCompareNew | kCompareNewToo)))
    {
        return true;
    }
    // An entry is new when it is not deleted and no pairing names it. A deleted one without a
    // pairing has no counterpart to act on and is left out.
    const Query left{u"SELECT l.entryID FROM Left_1 AS l WHERE l.deleted == 0 AND NOT EXISTS "
                     u"(SELECT v.leftID FROM Version_1 AS v WHERE l.entryID == v.leftID LIMIT 1)",
                     true};
    const Query right{u"SELECT r.entryID FROM Right_1 AS r WHERE r.deleted == 0 AND NOT EXISTS "
                      u"(SELECT v.rightID FROM Version_1 AS v WHERE r.entryID == v.rightID LIMIT "
                      u"1)",
                      false};
    for (const Query& query : Order(flags, left, right))
    {
        const bool read = QueryRows(m_hDatabase, query.sql,
                                    [&](const auto& field)
                                    {
                                        PimCompareEntry row;
                                        // Just the id on the query's own side is filled in; the
                                        // other side has no entry yet.
                                        row.fromLeftQuery = query.bLeft ? 1 : 0;
                                        (query.bLeft ? row.leftEntryId : row.rightEntryId) =
                                            Text(field(0));
                                        rows.push_back(std::move(row));
                                    });
        if (!read)
        {
            return false;
        }
    }
    return true;
}
