/*
 * Parses an XML file into a libxml2 tree, whole, and answers XPath queries on it; free functions
 * on top fetch single settings and translated strings. A scrambled file is read and decoded in
 * memory before parsing, while a plain one is parsed straight from disk. Both ways fill the same
 * document pointer, and the queries fail or come back empty while it is null. The free functions
 * use a local object, so its destructor frees the tree on each return path.
 */
#include "helper/updater/UtilityXML.h"

#include "helper/updater/UpdaterLog.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"

#include <cstdlib>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <locale>
#include <optional>

namespace
{
// Gives the decoded payload, or nothing when the file can't be read, is too short or is refused by
// Decode. The length is tested first, so Decode gets no span shorter than a header.
std::optional<std::vector<BYTE>> ReadPayload(const std::filesystem::path& path)
{
    const std::optional<std::string> file = platform::fs::ReadFileContent(path);
    if (!file || file->size() < ScrambledXmlFile::kHeaderLength)
    {
        return std::nullopt;
    }
    return ScrambledXmlFile::Decode(
        std::span(reinterpret_cast<const BYTE*>(file->data()), file->size()),
        ScrambledXmlFile::enumScrambledCheck_Payload);
}

// Network fetches are off, and libxml2 prints no errors or warnings of its own, so a failed parse
// shows only as a null document.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
} // namespace

UtilityXML::~UtilityXML()
{
    ReleaseDocument();
}

void UtilityXML::ReleaseDocument()
{
    if (m_pDocument)
    {
        // The pointer is cleared after the free, so a second call, or the destructor after an
        // explicit release, frees nothing twice.
        xmlFreeDoc(m_pDocument);
        m_pDocument = nullptr;
    }
}

bool UtilityXML::InitializeEncXMLDocument(const std::filesystem::path& path)
{
    const char* pszFunction = "UtilityXML::InitializeEncXMLDocument";
    if (m_pDocument || path.string().find(".wpx") == std::string::npos)
    {
        return false;
    }
    const std::optional<std::vector<BYTE>> payload = ReadPayload(path);
    if (!payload)
    {
        // No return here: the document stays null and the test below ends the call. A file that
        // fails to decode therefore logs two lines, one that decodes but doesn't parse only the
        // second.
        LogError(pszFunction) << " corrupted file ";
    }
    else
    {
        m_pDocument =
            xmlReadMemory(reinterpret_cast<const char*>(payload->data()),
                          static_cast<int>(payload->size()), nullptr, nullptr, kParseOptions);
    }
    if (!m_pDocument)
    {
        LogError(pszFunction) << " Failed decrypt";
        return false;
    }
    return true;
}

bool UtilityXML::DecryptXML(const std::filesystem::path& path)
{
    LogInfo("UtilityXML::DecryptXML") << "opening file : " << path.string().c_str();
    // The decoded bytes are dropped and no parse is tried, so true does not promise that
    // InitializeEncXMLDocument will succeed.
    return ReadPayload(path).has_value();
}

bool UtilityXML::LoadXMLFile(const std::filesystem::path& path)
{
    if (m_pDocument)
    {
        return false;
    }
    m_pDocument = xmlReadFile(path.string().c_str(), nullptr, kParseOptions);
    return m_pDocument != nullptr;
}

bool UtilityXML::GetNodeValue(const std::string& xpath, int* pnNumber, std::string* pText)
{
    if (!m_pDocument || (!pnNumber && !pText))
    {
        return false;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(m_pDocument);
    if (!context)
    {
        return false;
    }
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // The context can go before the result is used, because the nodes found belong to the
    // document.
    xmlXPathFreeContext(context);
    // An invalid expression gives a null result, and one that yields a number or string has no
    // node set; both count as not found, and the outputs stay as they were.
    const bool bFound = result && result->nodesetval && result->nodesetval->nodeNr > 0;
    if (bFound)
    {
        // The content is an allocated copy that must be freed with xmlFree, hence the std::string
        // made of it first.
        xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
        const std::string text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        if (pnNumber)
        {
            *pnNumber = std::atoi(text.c_str());
        }
        else
        {
            *pText = text;
        }
    }
    xmlXPathFreeObject(result);
    return bFound;
}

std::vector<std::string> UtilityXML::GetChildNames(const std::string& xpath)
{
    std::vector<std::string> names;
    xmlXPathContextPtr context = m_pDocument ? xmlXPathNewContext(m_pDocument) : nullptr;
    if (!context)
    {
        return names;
    }
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    xmlXPathFreeContext(context);
    if (result && result->nodesetval && result->nodesetval->nodeNr > 0)
    {
        for (xmlNodePtr child = result->nodesetval->nodeTab[0]->children; child;
             child = child->next)
        {
            // Text between the tags, such as line breaks, and comments are children too and are
            // passed over. Names that occur twice are listed twice.
            if (child->type == XML_ELEMENT_NODE)
            {
                names.emplace_back(reinterpret_cast<const char*>(child->name));
            }
        }
    }
    xmlXPathFreeObject(result);
    return names;
}

std::filesystem::path GetConfigXMLPath()
{
    return HelperFiles::RoutingEngine().ReadPath();
}

std::string GetConfigValue(const std::string& xpath)
{
    UtilityXML xml;
    std::string value;
    if (!xml.InitializeEncXMLDocument(GetConfigXMLPath()) ||
        !xml.GetNodeValue(xpath, nullptr, &value))
    {
        return "";
    }
    return value;
}

std::string GetConfigVersion()
{
    return GetConfigValue("/CONFIG/VERSION");
}

std::string GetRoutingVersionUrl()
{
    return GetConfigValue("/CONFIG/SETTING/ROUTING_VERSION_URL");
}

bool IsDriverCheckEnabled()
{
    // Only a leading 1 enables the check: "1" does, while "0", "true" and a missing node, which
    // reads as "", do not.
    return GetConfigValue("/CONFIG/SETTING/ENABLE_DRIVER_CHECK").starts_with("1");
}

std::string GetDotNetFrameworkUrl()
{
    return GetConfigValue("/CONFIG/TOV_SETTING/DOTNET_FRAMEWORK_URL");
}

std::string GetLangString(const std::string& key)
{
    UtilityXML xml;
    if (!xml.LoadXMLFile(HelperFiles::Language().ReadPath()))
    {
        return "";
    }
    // The user's language from the locale environment ("de_AT.UTF-8").
    std::string locale;
    // The first variable that is set and not empty wins, so LC_ALL overrides the other two.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value && *value)
        {
            locale = value;
            break;
        }
    }
    // With no dot or at sign the search gives npos and the whole name stays. "de_AT.UTF-8" becomes
    // "de_AT", then "de-at" in the loop, and the language below is "de".
    locale = locale.substr(0, locale.find_first_of(".@"));
    for (char& c : locale)
    {
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string language = locale.substr(0, locale.find('-'));
    for (const std::string& name : {locale, language, std::string("en")})
    {
        std::string text;
        // An empty name would leave the path ending in a slash, and "c" and "posix" name no
        // language, so these fall through to "en". An empty translation falls through as well.
        if (!name.empty() && name != "c" && name != "posix" &&
            xml.GetNodeValue("/STRINGS/" + key + "/" + name, nullptr, &text) && !text.empty())
        {
            return text;
        }
    }
    return "";
}
