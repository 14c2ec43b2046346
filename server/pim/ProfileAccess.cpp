#include "server/pim/ProfileAccess.h"

namespace
{
constexpr std::array kProfileColumns{
    PIM_COLUMN(tagProfileInfo, bstrProfileID, "ProfileID", Text),
    PIM_COLUMN(tagProfileInfo, bstrIMEI, "IMEI", Text),
    PIM_COLUMN(tagProfileInfo, bstrSN, "SN", Text),
    PIM_COLUMN(tagProfileInfo, bstrRKDID, "RKDID", Text),
    PIM_COLUMN(tagProfileInfo, bstrModel, "Model", Text),
    PIM_COLUMN(tagProfileInfo, bstrName, "ProfileName", Text),
};
// Every column but the key, which the database assigns.
constexpr PimColumns kProfileData = PimColumns(kProfileColumns).subspan(1);

CPimSql ProfileQuery()
{
    return std::move(CPimSql(u"SELECT ").Columns(kProfileColumns).Sql(u" FROM [tProfile];"));
}
} // namespace

HRESULT CProfileAccess::GetNumOfProfiles(LONG* plErrorID, LONG* plNumOfProfiles)
{
    return CountRecords(plErrorID, m_cache, ProfileQuery, kProfileColumns, plNumOfProfiles);
}

HRESULT CProfileAccess::GetProfileByIndex(LONG* plErrorID, LONG lIndex,
                                          tagProfileInfo* pProfileInfo)
{
    return RecordAt(plErrorID, m_cache, lIndex, pProfileInfo);
}

HRESULT CProfileAccess::GetAllProfiles(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppProfileInfo)
{
    return ListRecords<tagProfileInfo>(plErrorID, ProfileQuery, kProfileColumns, plNum,
                                       ppProfileInfo);
}

HRESULT CProfileAccess::AddProfile(LONG* plErrorID, tagProfileInfo* pProfileInfo,
                                   BSTR* pbstrProfileID)
{
    if (!pProfileInfo || !pbstrProfileID || IsEmptyText(pProfileInfo->bstrName))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(
        plErrorID,
        [&]
        {
            return std::move(CPimSql(u"INSERT INTO [tProfile] (")
                                 .Columns(kProfileData)
                                 .Sql(u") VALUES(")
                                 .Values(pProfileInfo, kProfileData)
                                 .Sql(u");"));
        },
        pbstrProfileID);
}

HRESULT CProfileAccess::DeleteProfileByID(LONG* plErrorID, BSTR bstrProfileID)
{
    if (IsEmptyText(bstrProfileID))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"DELETE FROM [tProfile] WHERE [ProfileID] = ")
                                                 .Text(bstrProfileID)
                                                 .Sql(u";"));
                        });
}

HRESULT CProfileAccess::ModifyProfileByID(LONG* plErrorID, BSTR bstrProfileID,
                                          tagProfileInfo* pProfileInfo)
{
    if (IsEmptyText(bstrProfileID) || !pProfileInfo || IsEmptyText(pProfileInfo->bstrName))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"UPDATE [tProfile] SET ")
                                                 .Assignments(pProfileInfo, kProfileData)
                                                 .Sql(u" WHERE [ProfileID] = ")
                                                 .Text(bstrProfileID)
                                                 .Sql(u";"));
                        });
}
