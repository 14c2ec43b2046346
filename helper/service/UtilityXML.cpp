/*
 * Decodes a scrambled XML file into a libxml2 tree and answers XPath queries on it.
 * InitializeEncXMLDocument has to succeed first; until then the readers report failure. Query
 * hands its result to the caller to free, except that GetNodeCount keeps it as the current list,
 * which GetNodeAttribute then indexes. The install folder lookup stands apart and uses only the
 * registry.
 */
#include "helper/service/UtilityXML.h"

#include "helper/common/ScrambledXmlFile.h"
#include "helper/service/ServiceLog.h"
#include "platform/base/format.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"

#include <cstdlib>
#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace
{
std::string NodeText(xmlNodePtr node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}
} // namespace

UtilityXML::~UtilityXML()
{
    Release();
}

void UtilityXML::Release()
{
    // The list goes first: it points at nodes inside the document, and libxml2 looks at them while
    // freeing it. Nulling both pointers lets the destructor run after an explicit Release.
    if (m_pNodeList)
    {
        xmlXPathFreeObject(m_pNodeList);
        m_pNodeList = nullptr;
    }
    if (m_pDocument)
    {
        xmlFreeDoc(m_pDocument);
        m_pDocument = nullptr;
    }
}

bool UtilityXML::InitializeEncXMLDocument(const std::filesystem::path& path)
{
    if (m_pDocument || path.string().find(".wpx") == std::string::npos)
    {
        return false;
    }
    const std::optional<std::string> file = platform::fs::ReadFileContent(path);
    std::optional<std::vector<BYTE>> payload;
    // An unreadable or too short file skips decoding and ends at the "Failed decrypt" branch
    // below, as does a payload that is no XML.
    if (file && file->size() >= ScrambledXmlFile::kHeaderLength)
    {
        payload = ScrambledXmlFile::Decode(
            std::span(reinterpret_cast<const BYTE*>(file->data()), file->size()),
            ScrambledXmlFile::enumScrambledCheck_Payload);
        if (!payload)
        {
            LogError("UtilityXML::InitializeEncXMLDocument") << " corrupted file ";
        }
    }
    if (payload)
    {
        // The parser goes by length, so the payload needs no terminating zero, and the tree keeps
        // no pointer into it.
        m_pDocument = xmlReadMemory(reinterpret_cast<const char*>(payload->data()),
                                    static_cast<int>(payload->size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    if (!m_pDocument)
    {
        LogError("UtilityXML::InitializeEncXMLDocument") << " Failed decrypt";
        return false;
    }
    return true;
}

// Null means no document, a bad expression or a result that is no node set, such as the number
// from count(//a). A valid path without a match gives an empty set instead.
xmlXPathObjectPtr UtilityXML::Query(const char* pszXPath)
{
    if (!m_pDocument)
    {
        return nullptr;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(m_pDocument);
    if (!context)
    {
        return nullptr;
    }
    // Relative paths ("CONFIG/...") start at the document, as MSXML's do.
    context->node = reinterpret_cast<xmlNodePtr>(m_pDocument);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST pszXPath, context);
    xmlXPathFreeContext(context);
    if (result && result->type != XPATH_NODESET)
    {
        xmlXPathFreeObject(result);
        return nullptr;
    }
    return result;
}

std::string UtilityXML::FirstText(const char* pszXPath, bool* pbFound)
{
    xmlXPathObjectPtr result = Query(pszXPath);
    *pbFound = result && !xmlXPathNodeSetIsEmpty(result->nodesetval);
    const std::string text = *pbFound ? NodeText(result->nodesetval->nodeTab[0]) : "";
    xmlXPathFreeObject(result);
    return text;
}

// The output is written only when the node exists, so a caller's default survives a missing one.
// "12ab" reads as 12, "abc" as 0.
bool UtilityXML::ReadNodeValue(const char* pszXPath, int* pnValue)
{
    bool bFound = false;
    const std::string text = FirstText(pszXPath, &bFound);
    if (bFound)
    {
        *pnValue = std::atoi(text.c_str());
    }
    return bFound;
}

bool UtilityXML::ReadNodeValue(const char* pszXPath, char (&szValue)[260])
{
    bool bFound = false;
    const std::string text = FirstText(pszXPath, &bFound);
    return bFound && platform::base::CopyWhole(szValue, std::string_view(text));
}

int UtilityXML::GetNodeCount(const char* pszXPath)
{
    xmlXPathObjectPtr result = Query(pszXPath);
    if (!result)
    {
        return -1;
    }
    // The old list is freed only after the new query has worked; a failed one leaves it current.
    if (m_pNodeList)
    {
        xmlXPathFreeObject(m_pNodeList);
    }
    m_pNodeList = result;
    return result->nodesetval ? result->nodesetval->nodeNr : 0;
}

bool UtilityXML::GetNodeAttribute(int nIndex, const char* pszName, std::string& value)
{
    if (!m_pNodeList || !m_pNodeList->nodesetval || nIndex < 0 ||
        nIndex >= m_pNodeList->nodesetval->nodeNr)
    {
        return false;
    }
    // xmlGetProp returns a copy that must be freed. An attribute that is present but empty still
    // counts as found.
    xmlChar* attribute = xmlGetProp(m_pNodeList->nodesetval->nodeTab[nIndex], BAD_CAST pszName);
    if (!attribute)
    {
        return false;
    }
    value = reinterpret_cast<const char*>(attribute);
    xmlFree(attribute);
    return true;
}

bool UtilityXML::GetNodeTexts(const char* pszXPath, std::vector<std::string>& texts)
{
    xmlXPathObjectPtr result = Query(pszXPath);
    if (!result)
    {
        return false;
    }
    // Cleared only after the query has worked: no match gives true and an empty vector, a failed
    // query leaves the vector as it was.
    texts.clear();
    for (int i = 0; result->nodesetval && i < result->nodesetval->nodeNr; ++i)
    {
        texts.push_back(NodeText(result->nodesetval->nodeTab[i]));
    }
    xmlXPathFreeObject(result);
    return true;
}

std::string UtilityXML::getCorvaHelperInstalPath()
{
    namespace cfg = platform::config;
    HKEY key = nullptr;
    char szPath[MAX_PATH] = {};
    if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvana\\CorvaConnect", 0, KEY_QUERY_VALUE,
                          &key) == ERROR_SUCCESS)
    {
        // One byte is held back because registry strings may be stored without a terminator; the
        // zero-filled buffer then still ends in one.
        DWORD dwSize = sizeof szPath - 1;
        DWORD dwType = 0;
        if (cfg::RegQueryValueEx(key, "Path", nullptr, &dwType, reinterpret_cast<BYTE*>(szPath),
                                 &dwSize) != ERROR_SUCCESS ||
            dwType != REG_SZ)
        {
            // A failed or mistyped read may have left bytes behind; clearing the first makes it
            // look like a missing key, logged and returned as an empty path.
            szPath[0] = 0;
        }
        cfg::RegCloseKey(key);
    }
    if (!szPath[0])
    {
        LogError("UtilityXML::getCorvaHelperInstalPath")
            << " strCorvaHelperInstallPAth not available!";
    }
    return szPath;
}
