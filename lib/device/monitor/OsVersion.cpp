/*
 * Decides from a replaceable version query whether the monitor must load its disk and volume
 * plug-ins. The built-in query reports 10.0 with product type 1, so CheckOSVersion returns false
 * until SetOsVersionQuery installs a query that answers 5.1 or 5.2.
 */
#include "lib/device/monitor/OsVersion.h"

#include "lib/device/monitor/Support.h"

#include <atomic>

namespace Plugwatch
{
namespace
{
std::atomic<OsVersionQuery> g_query{&QueryOsVersion};
} // namespace

bool QueryOsVersion(OsVersionInfo* out)
{
    *out = {10, 0, 1};
    return true;
}

void SetOsVersionQuery(OsVersionQuery query)
{
    g_query = query ? query : &QueryOsVersion;
}

bool CheckOSVersion()
{
    OsVersionInfo version;
    if (!g_query.load()(&version))
    {
        Log(3, u"Plugwatch.CheckOSVersion: GetVersionEx failed!");
        return false;
    }
    Log(3, u"Plugwatch.CheckOSVersion: MajorVersion(%d) MinorVersion(%d) ProductType(%d)",
        static_cast<int>(version.major), static_cast<int>(version.minor),
        static_cast<int>(version.productType));
    const char16_t* which = nullptr;
    if (version.major == 5 && version.minor == 1)
    {
        which = u"XP 32bit";
    }
    else if (version.major == 5 && version.minor == 2 && version.productType == 1)
    {
        // Version 5.2 is shared with server editions, so the product type decides: 5, 2, 1 gets
        // here, while 5, 2, 3 leaves which null and returns false.
        which = u"XP 64bit";
    }
    if (!which)
    {
        return false;
    }
    Log(3, u"Plugwatch.CheckOSVersion: %ws", which);
    Log(3, u"Plugwatch: need load disk and volume plugin");
    return true;
}
} // namespace Plugwatch
