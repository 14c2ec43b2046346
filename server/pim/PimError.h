#pragma once

// The error convention every method of the store follows: on a failure it
// fills a PimErrorInfo with the error id and hands it, with the caller's
// error-id pointer (null or not), to the error-reporting library, then
// returns its failure HRESULT. The store never writes the id itself.

#include "server/pim/PlanwellLib.h"

struct PimErrorInfo
{
    LONG lErrorID;
    LONG lReserved;
    BSTR bstrTexts[6];
};

// Reports `id` for the caller and returns `hr`, so a method can end with
// `return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);`.
[[nodiscard]] HRESULT ReportPimError(LONG* plErrorID, PimErrorId id, HRESULT hr);
