#include "server/pim/PimDataAccess.h"

#include "platform/com/safearray.h"

HRESULT CPimDataAccess::SetPimStorekeep(LONG* plErrorID, IPimStorekeep* pPimStorekeep)
{
    std::lock_guard guard(m_lock);
    if (!pPimStorekeep)
    {
        return InvalidArgument(plErrorID);
    }
    if (pPimStorekeep != m_pPimStorekeep.Get())
    {
        m_pPimStorekeep = platform::com::ComPtr<IPimStorekeep>(pPimStorekeep);
    }
    return S_OK;
}

HRESULT CPimDataAccess::Execute(LONG* plErrorID, const CPimSql& sql, BSTR* pbstrID)
{
    platform::com::Bstr statement(sql.Get());
    return m_pPimStorekeep->Execute(plErrorID, statement.Get(), pbstrID);
}

HRESULT CPimDataAccess::CreateRecordArray(LONG* plErrorID, SAFEARRAY** ppArray,
                                          const GUID& recordGuid, ULONG count)
{
    IRecordInfo* info = PlanwellRecordInfo(recordGuid);
    *ppArray = info ? platform::com::SafeArrayCreateVectorEx(VT_RECORD, 0, count, info) : nullptr;
    return *ppArray ? S_OK : ReportPimError(plErrorID, PimErrorId_NotAvailable, E_OUTOFMEMORY);
}

HRESULT CPimDataAccess::QueryList(LONG* plErrorID, const CPimSql& sql, const GUID& recordGuid,
                                  PimColumns columns, LONG* plNum, SAFEARRAY** ppArray)
{
    CPimRows rows(m_pPimStorekeep.Get());
    if (FAILED(rows.Run(plErrorID, sql)))
    {
        return E_UNEXPECTED;
    }
    SAFEARRAY* array = nullptr;
    HRESULT hr = CreateRecordArray(plErrorID, &array, recordGuid,
                                   static_cast<ULONG>(std::max<LONG>(rows.Count(), 0)));
    if (FAILED(hr))
    {
        return hr;
    }
    char* element = nullptr;
    platform::com::SafeArrayAccessData(array, reinterpret_cast<void**>(&element));
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i, element += array->cbElements)
    {
        rows.Read(element, array->cbElements, columns);
        rows.Next();
    }
    platform::com::SafeArrayUnaccessData(array);
    *plNum = static_cast<LONG>(array->rgsabound[0].cElements);
    *ppArray = array;
    return S_OK;
}

HRESULT CPimDataAccess::QueryExists(LONG* plErrorID, const CPimSql& sql, bool* pFound)
{
    CPimRows rows(m_pPimStorekeep.Get());
    if (FAILED(rows.Run(plErrorID, sql)))
    {
        return E_UNEXPECTED;
    }
    *pFound = rows.Count() > 0;
    return S_OK;
}
