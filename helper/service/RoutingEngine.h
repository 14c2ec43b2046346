#pragma once

// The service's readers of its configuration document "RoutingEngine.wpx"
// beside the program (refreshed by the helper updater): the task cycles,
// the exclusion list, the phone-model table and the maker's PC programs.
// Each read loads the document afresh; a missing or damaged document gives
// the empty or default value.

#include <map>
#include <string>
#include <vector>

struct DeviceSupportEntry
{
    std::string pdesc;
    std::string type;
    bool DVKSupported = false;
    bool tov = false;
    bool IPTuneling = false;
};

// Keyed by the "pid" text; entries of one key keep document order.
using DeviceSupportTable = std::multimap<std::string, DeviceSupportEntry>;

class RoutingEngine
{
public:
    static std::string ReadSetting(const char* pszXPath);
    // Decimal digits only, else the default ("1", "30", "30").
    static std::string GetRoutingTableCycle();
    static std::string GetAutoUpdateCycle();
    static std::string GetTOVUpdateCycle();
    static std::string GetExclusionList();
    static std::vector<std::string> GetCorvaAppList();
    static DeviceSupportTable GetDeviceSupportTable();
    static bool IsCorvaAppRunning();
};
