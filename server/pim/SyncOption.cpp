/*
 * Reads and writes the sync settings of one profile: an option row per data type, the list of
 * albums chosen for syncing, and the albums and podcast files recorded as synced. Each method
 * builds its SQL and hands it to a shared helper to run. Every statement is limited to
 * m_strProfileID, so the profile has to be set before these methods give useful results. Option
 * and chosen-album statements are also limited by the data type, mostly through OfType, while the
 * two synced lists take no type from the caller.
 */
#include "server/pim/SyncOption.h"

namespace
{
// The type is the caller's argument, not a field read back.
constexpr PimColumns kOptionColumns = PimColumns(kSyncOptionColumns).subspan(1);
// The album type of podcasts in the album database.
constexpr LONG kPodcastAlbumType = 3;
} // namespace

// Appends the filter to the caller's statement and returns that same object, so more text can be
// chained on. The text starts with WHERE and ends open: for lType 2 it closes with "AND
// [SyncDataType] = 2", after which a caller adds a further condition, a bracket or the semicolon.
// The statement must not have a WHERE of its own at that level.
CPimSql& CSyncOption::OfType(CPimSql& sql, LONG lType) const
{
    return sql.Sql(u" WHERE [ProfileID] = ")
        .Text(m_strProfileID)
        .Sql(u" AND [SyncDataType] = ")
        .Number(lType);
}

HRESULT CSyncOption::GetSyncOption(LONG* plErrorID, LONG lType, tagSyncOptions* pSyncOptions)
{
    if (!pSyncOptions)
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            CPimSql sql(u"SELECT ");
                            sql.Columns(kOptionColumns).Sql(u" FROM [tSyncOption]");
                            CPimRows rows(m_pPimStorekeep.Get());
                            // A failed query leaves here before the caller's record is touched, so
                            // its old contents survive.
                            if (FAILED(rows.Run(plErrorID, OfType(sql, lType).Sql(u";"))))
                            {
                                return E_UNEXPECTED;
                            }
                            // Nothing stored reads as all zeros, the type included.
                            *pSyncOptions = tagSyncOptions{};
                            if (rows.Count() > 0)
                            {
                                rows.Read(*pSyncOptions, kOptionColumns);
                                // The type was not among the selected columns, so it is filled in
                                // from the argument. A caller can therefore tell a stored row from
                                // a missing one for any nonzero lType.
                                pSyncOptions->lType = lType;
                            }
                            return S_OK;
                        });
}

HRESULT CSyncOption::UpdateSyncOption(LONG* plErrorID, LONG lType, tagSyncOptions* pSyncOptions)
{
    if (!pSyncOptions)
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // One transaction: the row is made when it is missing (so that two
                            // writers cannot both make one), then set.
                            CPimSql insert(
                                u"INSERT INTO [tSyncOption] ([ProfileID], [SyncDataType], ");
                            // The column list and the values both follow kOptionColumns, which
                            // keeps them in step. Selecting constants under WHERE NOT EXISTS
                            // yields one row when none is stored and no row otherwise.
                            insert.Columns(kOptionColumns)
                                .Sql(u") SELECT ")
                                .Text(m_strProfileID)
                                .Sql(u", ")
                                .Number(lType)
                                .Sql(u", ")
                                .Values(pSyncOptions, kOptionColumns)
                                .Sql(u" WHERE NOT EXISTS (SELECT 1 FROM [tSyncOption]");
                            // Here the filter lands inside the subquery, and the bracket after it
                            // closes that subquery.
                            OfType(insert, lType).Sql(u");");
                            CPimSql update(u"UPDATE [tSyncOption] SET ");
                            update.Assignments(pSyncOptions, kOptionColumns);
                            OfType(update, lType).Sql(u";");
                            // The insert must run first. With no row stored, it adds one and the
                            // update writes the same values again; with a row present, it adds
                            // nothing and the update does the work. In the reverse order a present
                            // row would still be set, but the pair would no longer end with the
                            // update covering both cases.
                            return ExecuteAll(plErrorID, std::move(insert), std::move(update));
                        });
}

HRESULT CSyncOption::GetSyncAlbums(LONG* plErrorID, LONG lType, LONG* plNum,
                                   SAFEARRAY** ppSyncAlbums)
{
    return ListRecords<tagSyncAlbumItem>(
        plErrorID,
        [&]
        {
            CPimSql sql(u"SELECT ");
            sql.Columns(kSyncAlbumColumns).Sql(u" FROM [tSyncAlbum]");
            // OfType returns a reference to the local sql; the lambda returns by value, so the
            // statement is moved out before the local goes away.
            return std::move(OfType(sql, lType).Sql(u";"));
        },
        kSyncAlbumColumns, plNum, ppSyncAlbums);
}

HRESULT CSyncOption::AddSyncAlbum(LONG* plErrorID, LONG lType, tagSyncAlbumItem* pSyncAlbum)
{
    // The name is required because RemoveSyncAlbum finds an entry by it and refuses an empty one.
    if (!pSyncAlbum || IsEmptyText(pSyncAlbum->bstrAlbumName))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"INSERT INTO [tSyncAlbum] ([ProfileID], "
                                                     u"[SyncDataType], [SyncAlbumName], [Option]) "
                                                     u"VALUES(")
                                                 .Text(m_strProfileID)
                                                 .Sql(u", ")
                                                 .Number(lType)
                                                 .Sql(u", ")
                                                 .Text(pSyncAlbum->bstrAlbumName)
                                                 .Sql(u", ")
                                                 .Number(pSyncAlbum->lOption)
                                                 .Sql(u");"));
                        });
}

HRESULT CSyncOption::RemoveSyncAlbum(LONG* plErrorID, LONG lType, BSTR bstrAlbum)
{
    if (IsEmptyText(bstrAlbum))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(
        plErrorID,
        [&]
        {
            // The name is matched within one profile and one type, so an album of the same name
            // under another type stays.
            CPimSql sql(u"DELETE FROM [tSyncAlbum]");
            return std::move(
                OfType(sql, lType).Sql(u" AND [SyncAlbumName] = ").Text(bstrAlbum).Sql(u";"));
        });
}

HRESULT CSyncOption::ClearSyncAlbums(LONG* plErrorID, LONG lType)
{
    // Clears the chosen albums of one type; the option row and the other types' albums are kept.
    return RunStatement(plErrorID,
                        [&]
                        {
                            CPimSql sql(u"DELETE FROM [tSyncAlbum]");
                            return std::move(OfType(sql, lType).Sql(u";"));
                        });
}

HRESULT CSyncOption::GetSyncedAlbums(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppSyncedAlbums)
{
    return ListRecords<tagSyncedAlbumItem>(
        plErrorID,
        [&]
        {
            // No filter on the album type, so podcast albums of the profile are listed here too.
            return std::move(CPimSql(u"SELECT ")
                                 .Columns(kSyncedAlbumColumns)
                                 .Sql(u" FROM [tAlbum] WHERE [ProfileID] = ")
                                 .Text(m_strProfileID)
                                 .Sql(u";"));
        },
        kSyncedAlbumColumns, plNum, ppSyncedAlbums);
}

HRESULT CSyncOption::GetSyncedPodcasts(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppSyncedPodcasts)
{
    return ListRecords<tagSyncedAlbumItem>(
        plErrorID,
        [&]
        {
            // The inner query picks the profile's podcast albums, and the outer one returns their
            // files whose SyncingFlag equals the text '1'. Profile and type are tested on the
            // album, not on the file, so a file counts through the album it belongs to.
            return std::move(CPimSql(u"SELECT ")
                                 .Columns(kSyncedPodcastColumns)
                                 .Sql(u" FROM [tFile] WHERE [SyncingFlag] = '1' AND [AlbumID] IN "
                                      u"(SELECT [AlbumID] "
                                      u"FROM [tAlbum] WHERE [Type] = ")
                                 .Number(kPodcastAlbumType)
                                 .Sql(u" AND [ProfileID] = ")
                                 .Text(m_strProfileID)
                                 .Sql(u");"));
        },
        kSyncedPodcastColumns, plNum, ppSyncedPodcasts);
}
