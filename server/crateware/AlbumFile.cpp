#include "server/crateware/AlbumFile.h"

#include "lib/common/PimValueForms.h"
#include "platform/base/case.h"

#include <array>
#include <span>

namespace
{
#define FILE_COLUMN(Member, Column, Form) TABLEGEN_COLUMN(DBAlbumFileInfo, Member, Column, Form)

// Every column of tFile in its order; all but the key are written.
constexpr std::array kFileColumns = {
    FILE_COLUMN(bstrFileID, u"FileID", Text),
    FILE_COLUMN(bstrAlbumID, u"AlbumID", Text),
    FILE_COLUMN(bstrNameOnPc, u"NameOnPc", Text),
    FILE_COLUMN(bstrNameOnDevice, u"NameOnDevice", Text),
    FILE_COLUMN(bstrNameOn3rd, u"NameOn3rd", Text),
    FILE_COLUMN(bstrObjectIdOnPc, u"ObjectIDOnPc", Text),
    FILE_COLUMN(bstrObjectIdOnDevice, u"ObjectIDOnDevice", Text),
    FILE_COLUMN(bstrObjectIdOn3rd, u"ObjectIdOn3rd", Text),
    // The column is spelled so in every file.
    FILE_COLUMN(dtFileLastModifiedOnPc, u"LastModifiredOnPc", Date),
    FILE_COLUMN(dtFileLastModifiedOnDevice, u"LastModifiedOnDevice", Date),
    FILE_COLUMN(dtFileLastModifiedOn3rd, u"LastModifiedOn3rd", Date),
    FILE_COLUMN(dtSyncAnchorOnPc, u"SyncAnchorOnPc", Date),
    FILE_COLUMN(dtSyncAnchorOnDevice, u"SyncAnchorOnDevice", Date),
    FILE_COLUMN(dtSyncAnchorOn3rd, u"SyncAnchorOn3rd", Date),
    FILE_COLUMN(enChangeFlagOnPc, u"ChangeFlagOnPc", Number),
    FILE_COLUMN(enChangeFlagOnDevice, u"ChangeFlagOnDevice", Number),
    FILE_COLUMN(enChangeFlagOn3rd, u"ChangeFlagOn3rd", Number),
    FILE_COLUMN(bTraversedFlagOnPc, u"TraversedFlagOnPc", Flag),
    FILE_COLUMN(bTraversedFlagOnDevice, u"TraversedFlagOnDevice", Flag),
    FILE_COLUMN(bTraversedFlagOn3rd, u"TraversedFlagOn3rd", Flag),
    FILE_COLUMN(bSynced, u"SyncingFlag", Flag),
    FILE_COLUMN(lAddtionalInsertTimes, u"ItemID", Number),
    FILE_COLUMN(lRepeatNumOnPc, u"RepeatNumOnPc", Number),
    FILE_COLUMN(lRepeatNumOnDevice, u"RepeatNumOnDevice", Number),
    FILE_COLUMN(lRepeatNumOn3rd, u"RepeatNumOn3rd", Number),
    FILE_COLUMN(lLastNumOnPc, u"LastNumOnPc", Number),
    FILE_COLUMN(lLastNumOnDevice, u"LastNumOnDevice", Number),
    FILE_COLUMN(lLastNumOn3rd, u"LastNumOn3rd", Number),
    FILE_COLUMN(bForbiddenFlag, u"ForbiddenFlag", Flag),
};
constexpr MMColumns kWrittenColumns = std::span(kFileColumns).subspan(1);

// The columns a caller's own SELECT gives, without the third side.
constexpr std::array kFileBySqlColumns = {
    FILE_COLUMN(bstrFileID, u"FileID", Text),
    FILE_COLUMN(bstrAlbumID, u"AlbumID", Text),
    FILE_COLUMN(bstrNameOnPc, u"NameOnPc", Text),
    FILE_COLUMN(bstrNameOnDevice, u"NameOnDevice", Text),
    FILE_COLUMN(bstrObjectIdOnPc, u"ObjectIDOnPc", Text),
    FILE_COLUMN(bstrObjectIdOnDevice, u"ObjectIDOnDevice", Text),
    FILE_COLUMN(dtFileLastModifiedOnPc, u"LastModifiredOnPc", Date),
    FILE_COLUMN(dtFileLastModifiedOnDevice, u"LastModifiedOnDevice", Date),
    FILE_COLUMN(dtSyncAnchorOnPc, u"SyncAnchorOnPc", Date),
    FILE_COLUMN(dtSyncAnchorOnDevice, u"SyncAnchorOnDevice", Date),
    FILE_COLUMN(enChangeFlagOnPc, u"ChangeFlagOnPc", Number),
    FILE_COLUMN(enChangeFlagOnDevice, u"ChangeFlagOnDevice", Number),
    FILE_COLUMN(bTraversedFlagOnPc, u"TraversedFlagOnPc", Flag),
    FILE_COLUMN(bTraversedFlagOnDevice, u"TraversedFlagOnDevice", Flag),
    FILE_COLUMN(bSynced, u"SyncingFlag", Flag),
    FILE_COLUMN(lAddtionalInsertTimes, u"ItemID", Number),
    FILE_COLUMN(lRepeatNumOnPc, u"RepeatNumOnPc", Number),
    FILE_COLUMN(lRepeatNumOnDevice, u"RepeatNumOnDevice", Number),
    FILE_COLUMN(lLastNumOnPc, u"LastNumOnPc", Number),
    FILE_COLUMN(lLastNumOnDevice, u"LastNumOnDevice", Number),
    FILE_COLUMN(bForbiddenFlag, u"ForbiddenFlag", Flag),
};

std::u16string SelectAll()
{
    std::u16string sql = u"SELECT ";
    for (std::size_t i = 0; i < kFileColumns.size(); ++i)
    {
        sql.append(i ? u", [" : u"[").append(kFileColumns[i].name).append(u"]");
    }
    return sql + u" FROM [tFile]";
}

// "DELETE FROM [tFile] WHERE ([column] = 'id');"
std::u16string DeleteWhere(const char16_t* column, BSTR id)
{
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
            std::u16string sql = SelectAll() + u" WHERE (";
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
    return WithAccess(
        [&]
        { return Execute(InsertStatement(u"tFile", pFileInfo, kWrittenColumns), pbstrFileID); });
}

HRESULT CAlbumFile::DeleteDBAlbumFileInfoByID(BSTR bstrFileID)
{
    // An empty id is accepted: it matches no row.
    return WithAccess([&] { return Execute(DeleteWhere(u"FileID", bstrFileID)); });
}

HRESULT CAlbumFile::ModifyDBAlbumFileInfoByID(BSTR bstrFileID, DBAlbumFileInfo* pFileInfo)
{
    if (TextOf(bstrFileID).empty() || !pFileInfo)
    {
        return E_INVALIDARG;
    }
    return WithAccess(
        [&] {
            return Execute(
                UpdateStatement(u"tFile", pFileInfo, kWrittenColumns, u"FileID", bstrFileID));
        });
}

HRESULT CAlbumFile::DeleteDBAlbumFileInfoByAlbumID(BSTR bstrAlbumID)
{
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
            return QueryRecords(std::u16string(TextOf(bstrSQLPart)), DBAlbumFileInfo::guid,
                                kFileBySqlColumns, plNum, ppFileInfo);
        });
}
