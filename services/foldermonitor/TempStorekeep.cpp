/*
 * Stores folder changes in a throwaway database file until they can be replayed in order. Open
 * clears leftovers of earlier runs, creates a uniquely named file, locks it and builds the table;
 * Close undoes all of that. The lock marks the file as in use for other tables that look for
 * leftovers. Rows are added with rising ids, read in batches by ReadPending and removed by
 * DeleteUpTo or one of the narrower deletes. Every statement depends on an open handle and reports
 * failure without one.
 */
#include "services/foldermonitor/TempStorekeep.h"

#include "outside/Storekeep/Storekeep.h"
#include "platform/base/text.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Sentrybox
{
namespace
{
using platform::base::Utf8ToUtf16;

// AUTOINCREMENT keeps ids from being reused after rows are deleted. A reader that remembers the
// last id therefore cannot miss a newer row, and id order remains insertion order.
constexpr char16_t kSchema[] =
    u"CREATE TABLE [tFile] (\t [ItemID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,\t "
    u"[FileName] NVARCHAR(260)  NULL,\t [Action] INTEGER  NULL,\t [OldFileName] NVARCHAR(260)  "
    u"NULL,\t [RootPath] NVARCHAR(260)  NULL,\t [Flag] INTEGER  NULL\t );"
    u"CREATE INDEX [IDX_TFILE_] ON [tFile](\t [FileName]  ASC\t );";

std::u16string Number(std::int64_t value)
{
    return Utf8ToUtf16(std::to_string(value));
}

// Text values must go through here before they join a statement; an empty value becomes '' and not
// NULL.
std::u16string Literal(std::u16string_view value)
{
    return u"'" + QuoteSql(value) + u"'";
}

// Files of earlier runs that no live table holds: their lock is free.
void RemoveStaleFiles(const std::filesystem::path& folder, const std::string& nameTemplate)
{
    // Errors are collected here instead of thrown. A folder that cannot be listed simply yields no
    // items.
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = item.path().filename().string();
        // Searching from position 0 only makes this a prefix test, so files with other names are
        // left alone.
        if (name.rfind(nameTemplate + ".", 0) != 0)
        {
            continue;
        }
        const int file = open(item.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (file < 0)
        {
            continue;
        }
        // LOCK_NB makes a held lock fail at once instead of waiting for its owner. The lock
        // belongs to the open file description, so a table held by this same process is refused as
        // well.
        if (flock(file, LOCK_EX | LOCK_NB) == 0)
        {
            std::filesystem::remove(item.path(), error);
        }
        close(file);
    }
}
} // namespace

// Doubles each single quote, so it's becomes it''s and the quote no longer ends the literal. The
// surrounding quotes are added by Literal.
std::u16string QuoteSql(std::u16string_view value)
{
    std::u16string quoted;
    quoted.reserve(value.size() + 8);
    for (char16_t unit : value)
    {
        quoted.push_back(unit);
        if (unit == u'\'')
        {
            quoted.push_back(u'\'');
        }
    }
    return quoted;
}

CTempStorekeep::CTempStorekeep(std::filesystem::path folder, std::string nameTemplate)
    : m_folder(std::move(folder)), m_template(std::move(nameTemplate))
{
}

CTempStorekeep::~CTempStorekeep()
{
    Close();
}

// Copes with a table that is closed or only half opened, because each part is checked and then
// reset. The lock goes last, so the file counts as in use until it has been removed.
void CTempStorekeep::Close()
{
    if (m_hDB >= 0)
    {
        (void)Execute(u"DELETE FROM [tFile]");
        // An open handle always closes.
        static_cast<void>(Storekeep_Close(m_hDB));
        m_hDB = -1;
    }
    if (!m_path.empty())
    {
        std::error_code error;
        std::filesystem::remove(m_path, error);
        m_path.clear();
    }
    if (m_lockFile >= 0)
    {
        close(m_lockFile);
        m_lockFile = -1;
    }
}

// Starts from a closed state, so calling it again drops the earlier table and its rows. After a
// failure nothing stays open.
bool CTempStorekeep::Open()
{
    Close();
    platform::fs::EnsureFolderTree(m_folder);
    // Only the user may enter it, so nobody can swap the file under us.
    if (chmod(m_folder.c_str(), 0700) != 0)
    {
        return false;
    }
    RemoveStaleFiles(m_folder, m_template);
    std::string pattern = (m_folder / (m_template + ".XXXXXX")).string();
    // mkostemp replaces the X characters in the pattern itself, so afterwards it holds the real
    // path. m_path is set only then, which keeps Close from removing a file that was never made.
    m_lockFile = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_lockFile < 0)
    {
        return false;
    }
    m_path = pattern;
    flock(m_lockFile, LOCK_EX);
    m_hDB = Storekeep_Open(platform::fs::WideFromPath(m_path).c_str());
    if (m_hDB < 0)
    {
        Close();
        return false;
    }
    // With synchronous off, writes do not wait for the disk. That is acceptable because the rows
    // are not meant to outlive this table.
    if (!Execute(kSchema) || !Execute(u"PRAGMA case_sensitive_like = 1;") ||
        !Execute(u"PRAGMA synchronous = OFF;") || !Execute(u"PRAGMA temp_store = MEMORY;"))
    {
        Close();
        return false;
    }
    return true;
}

bool CTempStorekeep::Execute(const std::u16string& sql)
{
    return m_hDB >= 0 && Storekeep_Execute(m_hDB, sql.c_str(), nullptr) == 0;
}

// Flag is written as 0, the value that ReadPending and CountPending look for.
bool CTempStorekeep::Insert(const TempChangeRow& row)
{
    return Execute(u"INSERT INTO [tFile]([FileName], [Action], [OldFileName], [RootPath], [Flag]) "
                   u"VALUES(" +
                   Literal(row.name) + u", " + Number(row.action) + u", " + Literal(row.oldName) +
                   u", " + Literal(row.rootPath) + u", 0);");
}

// All three values must match, so other actions recorded for the same name stay in the table.
bool CTempStorekeep::DeleteByNameRootAction(std::u16string_view name, std::u16string_view root,
                                            std::int32_t action)
{
    return Execute(u"DELETE FROM [tFile] WHERE ([FileName]=" + Literal(name) + u" AND [RootPath]=" +
                   Literal(root) + u" AND [Action]=" + Number(action) + u");");
}

bool CTempStorekeep::DeleteByRoot(std::u16string_view root)
{
    return Execute(u"DELETE FROM [tFile] WHERE ([RootPath]=" + Literal(root) + u");");
}

// Returns up to limit rows with ids above after, lowest first. With ids 1, 2, 5 and 6 and a limit
// of 2, after 0 gives 1 and 2, and after 2 gives 5 and 6. True with no rows means nothing is left,
// while false means the query could not run.
bool CTempStorekeep::ReadPending(std::int64_t after, int limit, std::vector<TempChangeRow>* rows)
{
    rows->clear();
    if (m_hDB < 0)
    {
        return false;
    }
    const std::u16string sql = u"SELECT [ItemID],[FileName],[Action],[OldFileName],[RootPath] "
                               u"FROM [tFile] WHERE ([Flag] = 0 AND [ItemID] > " +
                               Number(after) + u") ORDER BY [ItemID] LIMIT " + Number(limit) + u";";
    INT rowCount = 0;
    INT columnCount = 0;
    INT64 set = 0;
    if (Storekeep_Query(m_hDB, sql.c_str(), &rowCount, &columnCount, &set) != 0)
    {
        return false;
    }
    const auto field = [&](int column) -> std::u16string
    {
        // A null field is turned into an empty string, which the number conversions below read as
        // 0.
        const WCHAR* text = Storekeep_GetFieldValue(m_hDB, &set, column);
        return text ? std::u16string(text) : std::u16string();
    };
    while (!Storekeep_IsEOF(m_hDB, &set))
    {
        TempChangeRow row;
        row.itemId = std::strtoll(platform::base::Utf16ToUtf8(field(0)).c_str(), nullptr, 10);
        row.name = field(1);
        row.action = static_cast<std::int32_t>(
            std::strtol(platform::base::Utf16ToUtf8(field(2)).c_str(), nullptr, 10));
        row.oldName = field(3);
        row.rootPath = field(4);
        rows->push_back(std::move(row));
        if (Storekeep_NextRow(m_hDB, &set) != 0)
        {
            break;
        }
    }
    // The set is this handle's own: freeing it cannot be refused.
    static_cast<void>(Storekeep_FreeResultset(m_hDB, &set));
    return true;
}

// Removes everything up to and including itemId, so a caller must be done with all earlier rows
// too, not just this one.
bool CTempStorekeep::DeleteUpTo(std::int64_t itemId)
{
    return Execute(u"DELETE FROM [tFile] WHERE ([ItemID] <= " + Number(itemId) + u");");
}

bool CTempStorekeep::DeleteAll()
{
    return Execute(u"DELETE FROM [tFile]");
}

// A closed table or a failed query also gives 0, so 0 alone does not prove that the table is
// empty.
std::int64_t CTempStorekeep::CountPending()
{
    if (m_hDB < 0)
    {
        return 0;
    }
    INT rowCount = 0;
    INT columnCount = 0;
    INT64 set = 0;
    if (Storekeep_Query(m_hDB, u"SELECT COUNT(*) FROM [tFile] WHERE ([Flag] = 0);", &rowCount,
                        &columnCount, &set) != 0)
    {
        return 0;
    }
    const WCHAR* text = Storekeep_GetFieldValue(m_hDB, &set, 0);
    const std::int64_t count =
        text ? std::strtoll(platform::base::Utf16ToUtf8(text).c_str(), nullptr, 10) : 0;
    // The set is this handle's own: freeing it cannot be refused.
    static_cast<void>(Storekeep_FreeResultset(m_hDB, &set));
    return count;
}
} // namespace Sentrybox
