#pragma once

// Faultbook, the makers' error-reporting library, as its callers link it.
// A caller hands over its caller's error-id pointer and an error record
// whose first member is the error id. The report is written to the log
// (the logging library's "Faultbook" logger, when that library is there)
// and the id is stored through the pointer when it is not null, so that the
// caller's caller can read it. No exception leaves the export: a report the
// log could not take is a failure (-1), the id stored all the same.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

// The record as the PIM data store fills it: the error id, a second number
// and six texts, which that store leaves 0 and null.
struct FaultbookErrorInfo
{
    LONG lErrorID;
    LONG lReserved;
    const WCHAR* texts[6];
};

// Reports one error; 0 when it was reported, -1 for a null record or a
// report that failed.
CORVANA_EXPORT [[nodiscard]] LONG Faultbook_ReportError(LONG* plErrorID,
                                                        const FaultbookErrorInfo* pErrorInfo);
