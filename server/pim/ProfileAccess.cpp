/*
 * Turns each profile call into one SQL statement on tProfile or an answer from the record cache,
 * and leaves running it and reporting errors to shared helpers. Counting and listing share one
 * query without a filter, but listing does not touch the cache. That query sets no order, so an
 * index has meaning for the cached rows and should not be kept across a new count.
 */
#include "server/pim/ProfileAccess.h"

namespace
{
// Every column but the key, which the database assigns.
constexpr PimColumns kProfileData = PimColumns(kProfileColumns).subspan(1);

CPimSql ProfileQuery()
{
    // The chained calls yield a reference, so std::move lets the result be moved out instead of
    // copied.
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
            // kProfileData lacks the key, so an id set in pProfileInfo is ignored.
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
    // Only the profile's row goes; the rows that carry its id stay.
    return DeleteWhere(plErrorID, u"tProfile", u"ProfileID", bstrProfileID);
}

HRESULT CProfileAccess::ModifyProfileByID(LONG* plErrorID, BSTR bstrProfileID,
                                          tagProfileInfo* pProfileInfo)
{
    // A null record passes this test and is left to UpdateWhere.
    if (pProfileInfo && IsEmptyText(pProfileInfo->bstrName))
    {
        return InvalidArgument(plErrorID);
    }
    return UpdateWhere(plErrorID, u"tProfile", pProfileInfo, kProfileData, false, u"ProfileID",
                       bstrProfileID);
}
