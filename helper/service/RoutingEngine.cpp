/*
 * Answers the service's questions about its configuration and about whether one of the maker's PC
 * programs is running. The readers hold no shared state: each opens the encrypted XML document for
 * itself, so a refreshed document counts from the next call on, and a caller making several calls
 * may see two versions of it. Single values go through ReadSetting, with Cycle checking the
 * numeric ones on top; lists and the phone table walk the document's nodes directly.
 * IsCorvaAppRunning joins the configured program list with two fixed mutex names.
 */
#include "helper/service/RoutingEngine.h"

#include "helper/service/LowerText.h"
#include "helper/service/Process.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/UtilityXML.h"
#include "lib/helperbase/HelperFiles.h"
#include "platform/base/last_error.h"
#include "platform/fs/paths.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <cctype>

namespace
{
std::filesystem::path DocumentPath()
{
    return HelperFiles::RoutingEngine().ReadPath();
}

std::string Cycle(const char* pszXPath, const char* pszDefault)
{
    const std::string value = RoutingEngine::ReadSetting(pszXPath);
    // The empty check is needed because all_of is true for an empty range. "7" and "0" pass as
    // they are, while "", "-1" and "7 days" give the default; no upper limit is applied.
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
    return digits ? value : pszDefault;
}

// A tool of the maker holds this mutex while it runs, a mutex of the
// session it runs in as the phone it works on is. The probe only looks: a
// mutex made for it would, for that moment, be the tool's to a program
// starting then.
bool MutexTaken(const char16_t* name)
{
    return platform::sync::NamedMutexExists(name);
}
} // namespace

std::string RoutingEngine::ReadSetting(const char* pszXPath)
{
    UtilityXML xml;
    if (!xml.InitializeEncXMLDocument(DocumentPath()))
    {
        return "";
    }
    char szValue[260] = {};
    // A value that cannot be read gives the same "" as a document that cannot be opened, so
    // callers cannot tell the two apart.
    return xml.ReadNodeValue(pszXPath, szValue) ? szValue : "";
}

std::string RoutingEngine::GetRoutingTableCycle()
{
    return Cycle("/CONFIG/SETTING/ROUTING_TABLE_CYCLE", "1");
}

std::string RoutingEngine::GetAutoUpdateCycle()
{
    return Cycle("/CONFIG/SETTING/AUTO_UPDATE_CYCLE", "30");
}

std::string RoutingEngine::GetTOVUpdateCycle()
{
    return Cycle("/CONFIG/SETTING/TOV_UPDATE_CYCLE", "30");
}

std::string RoutingEngine::GetExclusionList()
{
    return ReadSetting("/CONFIG/EXCLUSION_LIST");
}

std::vector<std::string> RoutingEngine::GetCorvaAppList()
{
    UtilityXML xml;
    std::vector<std::string> apps;
    if (!xml.InitializeEncXMLDocument(DocumentPath()) ||
        !xml.GetNodeTexts("CONFIG/CORVA_APP/corvaapp", apps))
    {
        // Drops whatever a failed read may have put into the list, so the result is the full list
        // or none.
        apps.clear();
    }
    return apps;
}

DeviceSupportTable RoutingEngine::GetDeviceSupportTable()
{
    DeviceSupportTable table;
    UtilityXML xml;
    if (!xml.InitializeEncXMLDocument(DocumentPath()))
    {
        return table;
    }
    const int nCount = xml.GetNodeCount("CONFIG/ANDROID_PHONE_SUPPORT/device");
    for (int i = 0; i < nCount; ++i)
    {
        const auto attribute = [&](const char* pszName, std::string* value)
        { return xml.GetNodeAttribute(i, pszName, *value); };
        // "yes" may stand anywhere and in any case: "Yes" is true, "no" is false, and so is a
        // missing attribute.
        const auto flag = [&](const char* pszName)
        {
            std::string text;
            return attribute(pszName, &text) && Lower(text).find("yes") != std::string::npos;
        };
        std::string pid;
        if (!attribute("pid", &pid))
        {
            // A device without a pid is still kept, under the empty key.
            pid.clear();
        }
        DeviceSupportEntry entry;
        if (attribute("pdesc", &entry.pdesc))
        {
            entry.pdesc = Lower(entry.pdesc);
        }
        if (!attribute("type", &entry.type))
        {
            entry.type = "N/A";
        }
        entry.IPTuneling = flag("IPTuneling");
        entry.tov = flag("tov");
        entry.DVKSupported = flag("DVKSupported");
        // Keys are stored in lower case, so a lookup must lower its pid first: "62BE" is found
        // only as "62be". A repeated pid adds a second entry instead of replacing the first.
        table.emplace(Lower(pid), entry);
    }
    return table;
}

bool RoutingEngine::IsCorvaAppRunning()
{
    // An unreadable document gives an empty list here, and the two mutex probes below still
    // decide.
    for (const std::string& app : GetCorvaAppList())
    {
        if (IsProcessRunning(app, nullptr, false))
        {
            LogInfo("RoutingEngine::IsCorvaAppRunning") << "Found: " << app.c_str();
            return true;
        }
    }
    if (MutexTaken(u"CorvanaVLK"))
    {
        LogInfo("RoutingEngine::IsCorvaAppRunning") << "Found MUTEX_VLK";
        return true;
    }
    if (MutexTaken(u"Corvana KZR-SDK Communication Framework"))
    {
        LogInfo("RoutingEngine::IsCorvaAppRunning") << "Found MUTEX_VYX";
        return true;
    }
    return false;
}
