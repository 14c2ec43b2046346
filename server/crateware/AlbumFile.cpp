/*
 * Keeps the rows of tFile: conditions or whole statements select them, records insert or update
 * them, and a file id or an album id deletes them. Arguments are checked first, then the SQL is
 * built and run inside WithAccess. Both deletes share DeleteWhere, which builds the condition on
 * one column.
 */
#include "server/crateware/AlbumFile.h"

#include "lib/albumsync/CratewareColumns.h"
#include "lib/common/PimValueForms.h"
#include "lib/common/RowStatements.h"
#include "platform/base/case.h"

#include <span>

namespace
{
// The key is not written: the table gives it.
constexpr MMColumns kFileWrittenColumns = std::span(kFileColumns).subspan(1);

// "DELETE FROM [tFile] WHERE ([column] = 'id');"
std::u16string DeleteWhere(const char16_t* column, BSTR id)
{
    // The column name goes in as it stands, so it must be a fixed name from the code; only the id
    // is escaped. FileID with 12 gives DELETE FROM [tFile] WHERE ([FileID] = '12');
    std::u16string sql = u"DELETE FROM [tFile] WHERE ([";
    sql.append(column).append(u"] = '");
    AppendEscapedText(sql, TextOf(id));
    return sql + u"');";
}
} // namespace

HRESULT CAlbumFile::GetDBAlbumFileInfos(BSTR bstrSQLPart, ULONG* plNum, SAFEARRAY** ppFileInfo)
{
    if (TextOf(bstrSQLPart).empty() || !ClearOutputs(plNum, ppFileInfo))
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            std::u16string sql = SelectStatement(u"tFile", kFileColumns) + u" WHERE (";
            sql.append(TextOf(bstrSQLPart)).append(u");");
            return QueryRecords(sql, DBAlbumFileInfo::guid, kFileColumns, plNum, ppFileInfo);
        });
}

HRESULT CAlbumFile::AddDBAlbumFileInfo(DBAlbumFileInfo* pFileInfo, BSTR* pbstrFileID)
{
    if (!pFileInfo || !pbstrFileID)
    {
        return E_INVALIDARG;
    }
    // A traverse inserts a row for every file it plans.
    static const CRowInsert kInsert(u"tFile", kFileWrittenColumns);
    // kInsert is built once, on the first call that passes the checks, and then shared by all
    // objects of the class; the statement for each record is made from it here.
    return WithAccess([&] { return Execute(kInsert.Statement(pFileInfo), pbstrFileID); });
}

HRESULT CAlbumFile::DeleteDBAlbumFileInfoByID(BSTR bstrFileID)
{
    // An empty id is accepted: it matches no row.
    return WithAccess([&] { return Execute(DeleteWhere(u"FileID", bstrFileID)); });
}

HRESULT CAlbumFile::ModifyDBAlbumFileInfoByID(BSTR bstrFileID, DBAlbumFileInfo* pFileInfo)
{
    // Unlike the delete by file id, an update refuses an empty id.
    if (TextOf(bstrFileID).empty() || !pFileInfo)
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            return Execute(
                UpdateStatement(u"tFile", pFileInfo, kFileWrittenColumns, u"FileID", bstrFileID));
        });
}

HRESULT CAlbumFile::DeleteDBAlbumFileInfoByAlbumID(BSTR bstrAlbumID)
{
    // An empty id is an error here and never means every album; emptying the table takes the
    // explicit word All.
    if (TextOf(bstrAlbumID).empty())
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            // "All", in any letter case, empties the table.
            return Execute(platform::base::EqualsNoCase(TextOf(bstrAlbumID), u"All")
                               ? std::u16string(u"DELETE FROM [tFile];")
                               : DeleteWhere(u"AlbumID", bstrAlbumID));
        });
}

HRESULT CAlbumFile::GetFileBySQL(BSTR bstrSQLPart, BSTR, ULONG* plNum, SAFEARRAY** ppFileInfo)
{
    if (TextOf(bstrSQLPart).empty() || !ClearOutputs(plNum, ppFileInfo))
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&]
        {
            // The text is a full statement, whereas GetDBAlbumFileInfos takes only the condition
            // and adds the select itself.
            return QueryRecords(std::u16string(TextOf(bstrSQLPart)), DBAlbumFileInfo::guid,
                                kFileBySqlColumns, plNum, ppFileInfo);
        });
}
