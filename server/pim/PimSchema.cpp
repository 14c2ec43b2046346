#include "server/pim/PimSchema.h"

#include "platform/com/bstr.h"
#include "server/pim/PimRows.h"
#include "server/pim/PimTrace.h"
#include "server/pim/PimTransaction.h"
#include "server/pim/PlanwellTables.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace
{
constexpr const char16_t* kVersionRow = u"INSERT INTO [tVer] ([VerString]) VALUES('101111');";

// The album tables of the versions before "101111" lack the columns of the
// third location: each is rebuilt with them and its rows carried over (the
// albums of types 6 and 7 are not).
std::vector<std::u16string> RebuildAlbums(const PimTable& table)
{
    return {u"ALTER TABLE [tAlbum] RENAME TO [tAlbum_Bak];", std::u16string(table.create),
            u"INSERT INTO [tAlbum] SELECT [AlbumID], [ProfileID], [Name], [PathOnPc], "
            u"[PathOnDevice], '', "
            u"[LocationOnPc],[LocationOnDevice], '', [Filter], [Recursive], [Type], [SyncAnchor] "
            u"FROM [tAlbum_Bak] "
            u"where([Type]!=6 and [Type]!=7);",
            u"DROP TABLE [tAlbum_Bak];"};
}

std::vector<std::u16string> RebuildFiles(const PimTable& table)
{
    return {u"ALTER TABLE [tFile] RENAME TO [tFile_Bak];", std::u16string(table.create),
            u"INSERT INTO [tFile] SELECT [FileID], [AlbumID], [NameOnPc], [NameOnDevice], '',  "
            u"[ObjectIDOnPc], "
            u"[ObjectIDOnDevice],'', [LastModifiredOnPc], [LastModifiedOnDevice], "
            u"[LastModifiredOnPc], "
            u"[SyncAnchorOnPc], [SyncAnchorOnDevice], [SyncAnchorOnPc], [ChangeFlagOnPc], "
            u"[ChangeFlagOnDevice], "
            u"[ChangeFlagOnPc], [TraversedFlagOnPc], [TraversedFlagOnDevice], [TraversedFlagOnPc], "
            u"[SyncingFlag], "
            u"[ItemID], [RepeatNumOnPc], [RepeatNumOnDevice], [RepeatNumOnPc], [LastNumOnPc], "
            u"[LastNumOnDevice], "
            u"[LastNumOnPc], [ForbiddenFlag] FROM [tFile_Bak];",
            u"DROP TABLE [tFile_Bak];"};
}

bool Named(const PimTable& table, std::u16string_view name)
{
    return name == table.name;
}

const PimTable& TableNamed(std::u16string_view name)
{
    return *std::find_if(std::begin(kPlanwellTables), std::end(kPlanwellTables),
                         [&](const PimTable& table) { return Named(table, name); });
}
} // namespace

HRESULT CPimSchema::Prepare()
{
    // A damaged file is found before anything is written to it.
    const HRESULT checked = CheckIntegrity();
    if (FAILED(checked))
    {
        return checked;
    }
    OptimizePimDatabasePerformance();
    // The file is read and changed in one transaction that holds its write
    // lock, so two openers never both make what the file lacks.
    return RunInTransaction(m_pPimStorekeep, nullptr, [this] { return UpdatePimDatabase(); });
}

HRESULT CPimSchema::CheckIntegrity()
{
    // SQLite's quick check reads every page of the file once: a file cut
    // short, or with pages that are no longer its own, answers anything but
    // one "ok" (or fails as damaged).
    CPimRows rows(m_pPimStorekeep);
    const HRESULT hr = rows.Run(nullptr, CPimSql(u"PRAGMA quick_check;"));
    if (FAILED(hr))
    {
        return hr;
    }
    if (rows.Count() != 1 || rows.Text(0) != u"ok")
    {
        SendTrace("CPimManagement::CheckIntegrity.[damaged]");
        return PIM_E_DAMAGEDFILE;
    }
    return S_OK;
}

void CPimSchema::OptimizePimDatabasePerformance()
{
    SendTrace("CPimManagement::OptimizePimDatabasePerformance");
    for (const char16_t* setting :
         {u"PRAGMA case_sensitive_like = 1;", u"PRAGMA temp_store = MEMORY;"})
    {
        if (FAILED(Run(setting)))
        {
            SendTrace("CPimManagement::OptimizePimDatabasePerformance.[FAIL]");
        }
    }
    // Commits go to a write-ahead log that is synced only when it is copied
    // back into the file: a killed process loses no commit, and a power
    // loss at worst the last ones, never the file. Where the log cannot be
    // had, every commit keeps its full sync.
    CPimRows mode(m_pPimStorekeep);
    if (SUCCEEDED(mode.Run(nullptr, CPimSql(u"PRAGMA journal_mode = WAL;"))) && mode.Count() == 1 &&
        mode.Text(0) == u"wal")
    {
        // A store that refuses the lighter sync keeps its full one.
        static_cast<void>(Run(u"PRAGMA synchronous = NORMAL;"));
    }
}

HRESULT CPimSchema::UpdatePimDatabase()
{
    SendTrace("CPimManagement::UpdatePimDatabase");
    Shape verShape = Shape::Missing;
    HRESULT hr = GetShape(TableNamed(u"tVer"), &verShape);
    std::u16string version;
    if (SUCCEEDED(hr) && verShape != Shape::Missing)
    {
        hr = GetPimDatabaseVersion(&version);
    }
    if (FAILED(hr))
    {
        return hr;
    }
    Path path = Path::Unversioned;
    if (version == kCurrentVersion)
    {
        path = Path::Current;
    }
    else if (version == u"090925")
    {
        SendTrace("CPimManagement::UpdateFrom090925Version");
        path = Path::From090925;
    }
    else if (version == u"100406" || version == u"100528")
    {
        SendTrace("CPimManagement::UpdateFrom100406Version");
        path = Path::From100406;
    }
    else if (!version.empty())
    {
        SendTrace("CPimManagement::UpdatePimDatabase.[unknown version]");
        return E_FAIL;
    }
    Statements statements;
    for (const PimTable& table : kPlanwellTables)
    {
        Shape shape = Shape::Missing;
        hr = GetShape(table, &shape);
        if (SUCCEEDED(hr))
        {
            hr = PlanTable(path, table, shape, &statements);
        }
        if (FAILED(hr))
        {
            SendTrace("CPimManagement::UpdatePimDatabase.[cannot adopt]");
            return hr;
        }
    }
    if (path != Path::Current)
    {
        statements.emplace_back(kVersionRow);
    }
    // The album database's indexes on the file names and object ids, and the
    // lookups' own; made at every open, so a file that lacks one gets it.
    statements.insert(statements.end(), std::begin(kPlanwellIndexes), std::end(kPlanwellIndexes));
    for (const std::u16string& statement : statements)
    {
        hr = Run(statement);
        if (FAILED(hr))
        {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CPimSchema::PlanTable(Path path, const PimTable& table, Shape shape, Statements* statements)
{
    // A missing table is made and a table in its current shape is kept, rows
    // and all, whatever the version says. A file at the current version
    // keeps every table it has.
    if (shape == Shape::Missing)
    {
        statements->push_back(std::u16string(table.create));
        return S_OK;
    }
    if (path == Path::Current)
    {
        return S_OK;
    }
    if (Named(table, u"tVer"))
    {
        if (path == Path::Unversioned)
        {
            // An empty version table gets its row; one of another shape is
            // not this store's.
            return shape == Shape::Current ? S_OK : E_FAIL;
        }
        statements->push_back(u"DROP TABLE [tVer];");
        statements->push_back(std::u16string(table.create));
        return S_OK;
    }
    if (shape == Shape::Current)
    {
        return S_OK;
    }
    if (Named(table, u"tAlbum"))
    {
        std::ranges::move(RebuildAlbums(table), std::back_inserter(*statements));
        return S_OK;
    }
    if (Named(table, u"tFile"))
    {
        std::ranges::move(RebuildFiles(table), std::back_inserter(*statements));
        return S_OK;
    }
    if (Named(table, u"tEvent") && path == Path::From090925)
    {
        // Events changed shape after "090925": its events are dropped.
        statements->push_back(u"DROP TABLE [tEvent];");
        statements->push_back(std::u16string(table.create));
        return S_OK;
    }
    // A known older file keeps its other tables as they are; in a file
    // without a version, a table of another shape may be another program's
    // or a newer release's, and the file is left alone.
    return path == Path::Unversioned ? E_FAIL : S_OK;
}

HRESULT CPimSchema::GetShape(const PimTable& table, Shape* shape)
{
    CPimRows rows(m_pPimStorekeep);
    HRESULT hr = rows.Run(nullptr, CPimSql(u"PRAGMA table_info([").Sql(table.name).Sql(u"]);"));
    std::vector<std::u16string> names;
    for (LONG i = 0; SUCCEEDED(hr) && i < rows.Count(); ++i, rows.Next())
    {
        names.push_back(rows.Text(1));
    }
    *shape = names.empty() ? Shape::Missing
             : std::equal(names.begin(), names.end(), table.columns.begin(), table.columns.end())
                 ? Shape::Current
                 : Shape::Other;
    return hr;
}

HRESULT CPimSchema::GetPimDatabaseVersion(std::u16string* version)
{
    SendTrace("CPimManagement::GetPimDatabaseVersion");
    CPimRows rows(m_pPimStorekeep);
    HRESULT hr = rows.Run(nullptr, CPimSql(u"SELECT VerString FROM [tVer] ORDER BY [VerID];"));
    // The last row wins.
    for (LONG i = 0; SUCCEEDED(hr) && i < rows.Count(); ++i, rows.Next())
    {
        *version = rows.Text(0);
    }
    return hr;
}

HRESULT CPimSchema::Run(std::u16string_view statement)
{
    platform::com::Bstr text(statement);
    return m_pPimStorekeep->Execute(nullptr, text.Get(), nullptr);
}
