/*
 * OpenLogger and CloseLogging share one table of exports, filled on the first call of either; a
 * null entry turns the call into a no-op.
 */
#include "platform/logging/ledgerline_client.h"

#include "platform/module/library.h"

namespace Ledgerline
{
namespace
{
struct Exports
{
    PFN_Ledgerline_GetLogger getLogger = nullptr;
    PFN_Ledgerline_Uninit uninit = nullptr;
};

// Bound once; the library is never unloaded.
const Exports& Library()
{
    // The language serialises this initialisation, so threads arriving together load the library
    // once and see the finished table.
    static const Exports exports = []
    {
        // Both pointers stay null when the load fails, which the functions below test before
        // calling.
        Exports bound;
        if (HMODULE module = platform::module::LoadLibrary(u"Ledgerline.so"))
        {
            bound.getLogger =
                platform::module::GetProc<PFN_Ledgerline_GetLogger>(module, "Ledgerline_GetLogger");
            bound.uninit =
                platform::module::GetProc<PFN_Ledgerline_Uninit>(module, "Ledgerline_Uninit");
        }
        return bound;
    }();
    return exports;
}
} // namespace

ILogger* OpenLogger(const WCHAR* tag)
{
    return Library().getLogger != nullptr ? Library().getLogger(tag) : nullptr;
}

void ReleaseLogger(ILogger* logger)
{
    if (logger != nullptr)
    {
        logger->Release();
    }
}

void CloseLogging()
{
    if (Library().uninit != nullptr)
    {
        Library().uninit();
    }
}
} // namespace Ledgerline
