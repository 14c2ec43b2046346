/*
 * Turns the agent's stored data into plain values: flags and choices from the settings file, texts
 * from two XML documents, strings from the registry, and yes-or-no answers about running programs.
 * XML goes through one path: the content is parsed by ParseXml, NodeTexts collects what an XPath
 * selects, and the callers pick from that list. The routing document is first unpacked by
 * ScrambledXmlFile, while the language file is read as it is. Failures are not reported apart from
 * missing data: both come back as an empty string, an empty list, zero or false.
 */
#include "helper/agent/AgentSettings.h"

#include "helper/agent/AgentLog.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/HelperSettings.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/proc/process_snapshot.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <memory>

namespace
{
constexpr const char* kSettings = "Settings";

// An empty text, as from a setting without a value, counts as off, while "10" counts as on.
bool IsFlag(const std::string& text)
{
    return text.find('1') != std::string::npos;
}

void WriteFlag(const char* pszKey, bool bValue)
{
    WriteIniString(kSettings, pszKey, bValue ? "1" : "0");
}

std::string Lower(std::string text)
{
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which bytes above 127 would give where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Lets unique_ptr release the tree through libxml2, so that each return path of the callers frees
// it.
struct DocFree
{
    void operator()(xmlDoc* pDoc) const { xmlFreeDoc(pDoc); }
};
using Document = std::unique_ptr<xmlDoc, DocFree>;

Document ParseXml(const std::string& content)
{
    // The parser may not fetch anything from the network and prints no messages. Content that does
    // not parse gives a null document, which NodeTexts accepts and answers with an empty list.
    return Document(xmlReadMemory(content.data(), static_cast<int>(content.size()), nullptr,
                                  nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The texts of the nodes the path selects, in document order.
std::vector<std::string> NodeTexts(xmlDoc* pDoc, const std::string& xpath)
{
    std::vector<std::string> texts;
    if (!pDoc)
    {
        return texts;
    }
    // The context and the result object are separate libxml2 allocations, and each is released by
    // its own call below; the texts are copied out before that happens.
    xmlXPathContext* pContext = xmlXPathNewContext(pDoc);
    if (!pContext)
    {
        return texts;
    }
    if (xmlXPathObject* pResult =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), pContext))
    {
        // The node set can be null, for instance when the expression yields something other than
        // nodes.
        if (pResult->nodesetval)
        {
            for (int i = 0; i < pResult->nodesetval->nodeNr; ++i)
            {
                // xmlNodeGetContent returns a fresh copy that the caller has to free. A null one
                // is stored as an empty string, so the list keeps one entry for each selected
                // node.
                xmlChar* pText = xmlNodeGetContent(pResult->nodesetval->nodeTab[i]);
                texts.emplace_back(pText ? reinterpret_cast<const char*>(pText) : "");
                xmlFree(pText);
            }
        }
        xmlXPathFreeObject(pResult);
    }
    xmlXPathFreeContext(pContext);
    return texts;
}

Document LoadRouting()
{
    // A payload that cannot be read gives a null document, the same as one that does not parse, so
    // callers need no separate test.
    const auto payload = ScrambledXmlFile::Read(GetRoutingEnginePath(),
                                                ScrambledXmlFile::enumScrambledCheck_Payload);
    return payload ? ParseXml(std::string(payload->begin(), payload->end())) : Document();
}

// "de_DE.UTF-8@euro" -> "de" and "DE".
std::pair<std::string, std::string> UserLocale()
{
    std::string name;
    // The first variable that is set and not empty wins, so LC_ALL overrides the other two, as
    // POSIX orders them.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        if (const char* value = std::getenv(variable); value && *value)
        {
            name = value;
            break;
        }
    }
    // The codeset and modifier are cut before the comparison, so "C.UTF-8" is recognised as "C"
    // and gives two empty strings. With none of the variables set the name is empty and both parts
    // come out empty as well.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX")
    {
        return {};
    }
    // A name without a country, such as "de", gives the language alone.
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos)
    {
        return {name, ""};
    }
    return {name.substr(0, underscore), name.substr(underscore + 1)};
}
} // namespace

std::filesystem::path GetModuleFolder()
{
    return platform::fs::ProgramFolder();
}

std::filesystem::path GetTempFolder()
{
    return platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp)
        .value_or(std::filesystem::temp_directory_path());
}

std::filesystem::path GetRoutingEnginePath()
{
    return HelperFiles::RoutingEngine().ReadPath();
}

std::filesystem::path GetLangFilePath()
{
    return HelperFiles::Language().ReadPath();
}

std::string ReadIniString(const char* pszSection, const char* pszKey)
{
    return HelperSettings::Read(pszSection, pszKey);
}

void WriteIniString(const char* pszSection, const char* pszKey, const std::string& value)
{
    // A failed write reads back as the default; nothing else depends on it.
    static_cast<void>(HelperSettings::Write(pszSection, pszKey, value));
}

bool GetTSYDoNotAskAgain()
{
    return IsFlag(ReadIniString(kSettings, "TSYDoNotAskAgain"));
}
void SetTSYDoNotAskAgain(bool bValue)
{
    WriteFlag("TSYDoNotAskAgain", bValue);
}
bool GetDVKDoNotAskAgain()
{
    return IsFlag(ReadIniString(kSettings, "DVKDoNotAskAgain"));
}
void SetDVKDoNotAskAgain(bool bValue)
{
    WriteFlag("DVKDoNotAskAgain", bValue);
}
bool GetFirefoxProxy()
{
    return IsFlag(ReadIniString(kSettings, "FirefoxProxy"));
}
void SetFirefoxProxy(bool bValue)
{
    WriteFlag("FirefoxProxy", bValue);
}
bool GetTOVSavedStatus()
{
    return IsFlag(ReadIniString("TOVToggle", "IsTOV_ON"));
}
void SetTOVSavedStatus(bool bValue)
{
    WriteIniString("TOVToggle", "IsTOV_ON", bValue ? "1" : "0");
}
std::string GetIniProxyServer()
{
    return ReadIniString(kSettings, "ProxyServer");
}

int ReadLaunchApp(const std::string& phoneKey)
{
    // atoi stops at the first character that is not part of a number, so "3x" reads as 3, and an
    // empty value reads as 0.
    return std::atoi(ReadIniString("LaunchApp", phoneKey.c_str()).c_str());
}

void WriteLaunchApp(const std::string& phoneKey, int nChoice)
{
    if (!phoneKey.empty())
    {
        WriteIniString("LaunchApp", phoneKey.c_str(), std::to_string(nChoice));
    }
}

std::string GetKRVWebsiteURL()
{
    const Document doc = LoadRouting();
    const std::vector<std::string> texts = NodeTexts(doc.get(), "/CONFIG/KRV_SETTING/KRV_URL");
    // When several nodes match, the first in document order is used; none gives an empty string.
    return texts.empty() ? "" : texts.front();
}

std::vector<std::string> GetCorvaAppList()
{
    const Document doc = LoadRouting();
    std::vector<std::string> names = NodeTexts(doc.get(), "CONFIG/CORVA_APP/corvaapp");
    // Elements without text name no program, so they are dropped before IsCorvaAppRunning compares
    // names with the process list.
    std::erase(names, std::string());
    return names;
}

std::string GetUserLanguageName()
{
    return UserLocale().first;
}

std::string GetUserCountryName()
{
    return UserLocale().second;
}

// Reads and parses the language file anew for each call, so a changed file takes effect with the
// next text. The key is put into the XPath unchanged and therefore has to be a plain element name.
std::string GetLocalizedString(const std::string& key)
{
    const std::optional<std::string> content = platform::fs::ReadFileContent(GetLangFilePath());
    if (!content)
    {
        return "";
    }
    const Document doc = ParseXml(*content);
    // XPath compares names by exact letter case, so both parts are lowered: "de" and "DE" look for
    // the element "de-de".
    const std::string language = Lower(GetUserLanguageName());
    const std::string country = Lower(GetUserCountryName());
    const std::string base = "/STRINGS/" + key + "/";
    for (const std::string& tail : {language + "-" + country, language, std::string("en")})
    {
        // With an unknown locale the first two tails are "-" and an empty string. The empty one
        // would leave the path ending in a slash, which is no valid XPath, so both are skipped and
        // only "en" is tried.
        if (tail.empty() || tail == "-")
        {
            continue;
        }
        const std::vector<std::string> texts = NodeTexts(doc.get(), base + tail);
        // An element that is present but empty counts as missing, and the search goes on to the
        // next language.
        if (!texts.empty() && !texts.front().empty())
        {
            return texts.front();
        }
    }
    return "";
}

bool IsProcessRunning(const std::string& name, bool bPrefix)
{
    using platform::proc::NameMatch;
    return platform::proc::IsProcessRunning(platform::base::Utf8ToUtf16(name),
                                            bPrefix ? NameMatch::Prefix : NameMatch::Whole);
}

// Checks the listed programs first and the mutexes after them; the first hit is logged and ends
// the search.
bool IsCorvaAppRunning()
{
    const char* pszFunction = "RoutingEngine::IsCorvaAppRunning";
    for (const std::string& name : GetCorvaAppList())
    {
        if (IsProcessRunning(name, false))
        {
            LogInfo(pszFunction) << "Found: " << name.c_str();
            return true;
        }
    }
    // The session's, as the tools run for the phone of the user's session.
    const std::pair<const char16_t*, const char*> probes[] = {
        {u"CorvanaVLK", "Found MUTEX_VLK"},
        {u"Corvana KZR-SDK Communication Framework", "Found MUTEX_VYX"},
    };
    for (const auto& [name, found] : probes)
    {
        // Only looks, so no starting program takes the probe for the tool.
        if (platform::sync::NamedMutexExists(name))
        {
            LogInfo(pszFunction) << found;
            return true;
        }
    }
    return false;
}

std::string ReadMachineString(const char* pszKey, const char* pszValue, bool b64BitView)
{
    HKEY hKey = nullptr;
    // The flag asks for the 64-bit registry view; without it the call uses the default view.
    const REGSAM access = KEY_READ | (b64BitView ? KEY_WOW64_64KEY : 0);
    if (platform::config::RegOpenKeyEx(HKEY_LOCAL_MACHINE, pszKey, 0, access, &hKey) !=
        ERROR_SUCCESS)
    {
        return "";
    }
    DWORD dwType = 0;
    DWORD dwSize = 0;
    std::string value;
    // The first call passes no buffer and only learns the size, and the second fills a buffer of
    // that size. If the second fails, for example because the value grew in between, the result is
    // emptied and not left as zero bytes.
    if (platform::config::RegQueryValueEx(hKey, pszValue, nullptr, &dwType, nullptr, &dwSize) ==
            ERROR_SUCCESS &&
        dwSize > 0)
    {
        value.resize(dwSize);
        if (platform::config::RegQueryValueEx(hKey, pszValue, nullptr, &dwType,
                                              reinterpret_cast<BYTE*>(value.data()),
                                              &dwSize) == ERROR_SUCCESS)
        {
            // The size reported by the second call may be smaller than the first, and the minimum
            // keeps the string from growing past what was read. Cutting at the first null then
            // drops the terminator: "1.2" stored with it has 4 bytes and ends up as 3 characters.
            value.resize(std::min<std::size_t>(dwSize, value.size()));
            value = value.substr(0, value.find('\0'));
        }
        else
        {
            value.clear();
        }
    }
    platform::config::RegCloseKey(hKey);
    return value;
}

std::string GetCorvaConnectVersion()
{
    return ReadMachineString("SOFTWARE\\Corvana\\CorvaConnect", "Version");
}

// The path is joined straight after the port, so it has to bring its own leading slash. An
// environment variable that is set but empty keeps port 8080.
std::string PortalUrl(const std::string& address, const std::string& path)
{
    std::string port = "8080";
    if (const char* value = std::getenv("CORVANA_PORTAL_PORT"); value && *value)
    {
        port = value;
    }
    return "http://" + address + ":" + port + path;
}
