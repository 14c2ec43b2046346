/*
 * Reads and writes the rows of tAlbum by building SQL text and running it on the access object
 * given through SetCratewareAccess. Each method checks its arguments before WithAccess is entered,
 * so a refused call runs no statement. Reads go through QueryRecords and come back as an array of
 * DBAlbumInfo records; changes go through Execute.
 */
#include "server/crateware/Album.h"

#include "lib/albumsync/CratewareColumns.h"
#include "lib/common/PimValueForms.h"

#include <span>

namespace
{
// The key is not written: the table gives it.
constexpr MMColumns kAlbumWrittenColumns = std::span(kAlbumColumns).subspan(1);

} // namespace

HRESULT CAlbum::GetAlbumByPath(BSTR bstrPathOnPc, BSTR, ULONG* plNum, SAFEARRAY** ppDBAlbumInfo)
{
    if (TextOf(bstrPathOnPc).empty() || !ClearOutputs(plNum, ppDBAlbumInfo))
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            // The argument is used as a whole SQL condition, not as a bare path: [AlbumID] = '7'
            // becomes WHERE ([AlbumID] = '7');
            std::u16string sql = SelectStatement(u"tAlbum", kAlbumColumns) + u" WHERE (";
            sql.append(TextOf(bstrPathOnPc)).append(u");");
            return QueryRecords(sql, DBAlbumInfo::guid, kAlbumColumns, plNum, ppDBAlbumInfo);
        });
}

HRESULT CAlbum::AddAlbum(DBAlbumInfo* pDBAlbumInfo, BSTR* pbstrAlbumID)
{
    // Only a null profile id is refused here; an empty but non-null one passes.
    if (!pDBAlbumInfo || !pDBAlbumInfo->bstrProfileID || !pbstrAlbumID)
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&] {
            return Execute(InsertStatement(u"tAlbum", pDBAlbumInfo, kAlbumWrittenColumns),
                           pbstrAlbumID);
        });
}

HRESULT CAlbum::ModifyAlbum(BSTR bstrAlbumID, DBAlbumInfo* pDBAlbumInfo)
{
    if (TextOf(bstrAlbumID).empty() || !pDBAlbumInfo || !pDBAlbumInfo->bstrProfileID)
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            return Execute(UpdateStatement(u"tAlbum", pDBAlbumInfo, kAlbumWrittenColumns,
                                           u"AlbumID", bstrAlbumID));
        });
}

HRESULT CAlbum::DeleteAlbum(BSTR bstrAlbumID)
{
    if (TextOf(bstrAlbumID).empty())
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            std::u16string sql = u"DELETE FROM [tAlbum] WHERE ([AlbumID] = '";
            // Quoting keeps a quote mark inside the id from ending the literal early and changing
            // the condition.
            AppendQuoted(sql, bstrAlbumID);
            return Execute(sql + u"');");
        });
}

HRESULT CAlbum::GetAlbumBySQL(BSTR bstrSQLPart, BSTR, ULONG* plNum, SAFEARRAY** ppDBAlbumInfo)
{
    if (TextOf(bstrSQLPart).empty() || !ClearOutputs(plNum, ppDBAlbumInfo))
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            // The caller's text runs as the complete statement, so its select list has to follow
            // the order of kAlbumBySqlColumns.
            return QueryRecords(std::u16string(TextOf(bstrSQLPart)), DBAlbumInfo::guid,
                                kAlbumBySqlColumns, plNum, ppDBAlbumInfo);
        });
}
