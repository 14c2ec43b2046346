#include "server/pim/PimError.h"

#include "outside/Faultbook/Faultbook.h"

#include <type_traits>

static_assert(sizeof(PimErrorInfo) == sizeof(FaultbookErrorInfo) &&
                  offsetof(PimErrorInfo, bstrTexts) == offsetof(FaultbookErrorInfo, texts) &&
                  std::is_standard_layout_v<PimErrorInfo>,
              "the error record is the one the reporting library reads");

HRESULT ReportPimError(LONG* plErrorID, PimErrorId id, HRESULT hr)
{
    PimErrorInfo info{id, 0, {}};
    // A report the log could not take still stores the id: the caller's
    // result is the same either way.
    static_cast<void>(
        Faultbook_ReportError(plErrorID, reinterpret_cast<const FaultbookErrorInfo*>(&info)));
    return hr;
}
