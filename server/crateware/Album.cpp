#include "server/crateware/Album.h"

#include "lib/common/PimValueForms.h"

#include <array>
#include <span>

namespace
{
#define ALBUM_COLUMN(Member, Column, Form) TABLEGEN_COLUMN(DBAlbumInfo, Member, Column, Form)

// Every column of tAlbum in its order; all but the key are written.
constexpr std::array kAlbumColumns = {
    ALBUM_COLUMN(bstrAlbumID, u"AlbumID", Text),
    ALBUM_COLUMN(bstrProfileID, u"ProfileID", Text),
    ALBUM_COLUMN(bstrName, u"Name", Text),
    ALBUM_COLUMN(bstrPathOnPc, u"PathOnPc", Text),
    ALBUM_COLUMN(bstrPathOnDevice, u"PathOnDevice", Text),
    ALBUM_COLUMN(bstrPathOn3rd, u"PathOn3rd", Text),
    ALBUM_COLUMN(bstrLocationOnPc, u"LocationOnPc", Text),
    ALBUM_COLUMN(bstrLocationOnDevice, u"LocationOnDevice", Text),
    ALBUM_COLUMN(bstrLocationOn3rd, u"LocationOn3rd", Text),
    ALBUM_COLUMN(bstrFilter, u"Filter", Text),
    ALBUM_COLUMN(bRecursive, u"Recursive", Flag),
    ALBUM_COLUMN(enType, u"Type", Number),
    ALBUM_COLUMN(dtSyncAnchor, u"SyncAnchor", Date),
};
constexpr MMColumns kWrittenColumns = std::span(kAlbumColumns).subspan(1);

// The columns a caller's own SELECT gives, without the third location.
constexpr std::array kAlbumBySqlColumns = {
    ALBUM_COLUMN(bstrAlbumID, u"AlbumID", Text),
    ALBUM_COLUMN(bstrProfileID, u"ProfileID", Text),
    ALBUM_COLUMN(bstrName, u"Name", Text),
    ALBUM_COLUMN(bstrPathOnPc, u"PathOnPc", Text),
    ALBUM_COLUMN(bstrPathOnDevice, u"PathOnDevice", Text),
    ALBUM_COLUMN(bstrLocationOnPc, u"LocationOnPc", Text),
    ALBUM_COLUMN(bstrLocationOnDevice, u"LocationOnDevice", Text),
    ALBUM_COLUMN(bstrFilter, u"Filter", Text),
    ALBUM_COLUMN(bRecursive, u"Recursive", Flag),
    ALBUM_COLUMN(enType, u"Type", Number),
    ALBUM_COLUMN(dtSyncAnchor, u"SyncAnchor", Date),
};

std::u16string SelectAll()
{
    std::u16string sql = u"SELECT ";
    for (std::size_t i = 0; i < kAlbumColumns.size(); ++i)
    {
        sql.append(i ? u", [" : u"[").append(kAlbumColumns[i].name).append(u"]");
    }
    return sql + u" FROM [tAlbum]";
}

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
            std::u16string sql = SelectAll() + u" WHERE (";
            sql.append(TextOf(bstrPathOnPc)).append(u");");
            return QueryRecords(sql, DBAlbumInfo::guid, kAlbumColumns, plNum, ppDBAlbumInfo);
        });
}

HRESULT CAlbum::AddAlbum(DBAlbumInfo* pDBAlbumInfo, BSTR* pbstrAlbumID)
{
    if (!pDBAlbumInfo || !pDBAlbumInfo->bstrProfileID || !pbstrAlbumID)
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&] {
            return Execute(InsertStatement(u"tAlbum", pDBAlbumInfo, kWrittenColumns), pbstrAlbumID);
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
            return Execute(
                UpdateStatement(u"tAlbum", pDBAlbumInfo, kWrittenColumns, u"AlbumID", bstrAlbumID));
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
            return QueryRecords(std::u16string(TextOf(bstrSQLPart)), DBAlbumInfo::guid,
                                kAlbumBySqlColumns, plNum, ppDBAlbumInfo);
        });
}
