#pragma once

// What every exported C function of the suite runs its body through: no
// exception leaves an export, since a caller across a C interface (a
// program binding the function by name, another language) cannot catch it
// and the process would end. An exception becomes the export's own failure
// result and an error line naming the export, in the "Exports" log and on
// the debugger channel. The guard catches; it does not undo: what the body
// changed before it threw stays changed, so bodies keep their own state
// consistent (RAII) as they would for an error return.
//
//     INT32 NFoo_Start(HFoo handle)
//     {
//         return GuardExport("NFoo_Start", FOO_ERR_FAILED, [&] { return ...; });
//     }

#include "platform/base/export.h"

#include <exception>
#include <type_traits>
#include <utility>

CORVANA_PLATFORM_API_BEGIN

namespace platform::logging
{
// Writes the error line for an exception stopped at the export; `what` is
// null for an exception that is no std::exception.
void ReportEscapedException(const char* exportName, const char* what) noexcept;

template <class Result, class Body>
Result GuardExport(const char* exportName, Result failure, Body&& body) noexcept
{
    try
    {
        return std::forward<Body>(body)();
    }
    catch (const std::exception& error)
    {
        ReportEscapedException(exportName, error.what());
    }
    catch (...)
    {
        ReportEscapedException(exportName, nullptr);
    }
    return failure;
}

// For exports that return nothing: the exception is reported and dropped.
template <class Body>
void GuardExport(const char* exportName, Body&& body) noexcept
{
    static_assert(std::is_void_v<decltype(std::forward<Body>(body)())>,
                  "an export with a result names its failure value");
    try
    {
        std::forward<Body>(body)();
    }
    catch (const std::exception& error)
    {
        ReportEscapedException(exportName, error.what());
    }
    catch (...)
    {
        ReportEscapedException(exportName, nullptr);
    }
}
} // namespace platform::logging
CORVANA_PLATFORM_API_END
