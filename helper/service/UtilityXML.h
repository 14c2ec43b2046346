#pragma once

// One scrambled configuration document ("*.wpx", the MD5-headed format of
// ScrambledXmlFile) loaded for XPath queries. Only the payload digest is
// checked; a file that fails it, or whose payload is no XML, is not loaded.
// An object loads at most one document and is discarded after use.

#include <filesystem>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlXPathObject;

class UtilityXML
{
public:
    UtilityXML() = default;
    virtual ~UtilityXML();
    UtilityXML(const UtilityXML&) = delete;
    UtilityXML& operator=(const UtilityXML&) = delete;

    [[nodiscard]] bool InitializeEncXMLDocument(const std::filesystem::path& path);
    void Release();

    // The first matching node's text: as a number (atoi), or whole into a
    // 260-character buffer (a longer text is refused and leaves it empty).
    [[nodiscard]] bool ReadNodeValue(const char* pszXPath, int* pnValue);
    [[nodiscard]] bool ReadNodeValue(const char* pszXPath, char (&szValue)[260]);
    // The matching nodes become the current list; -1 without a document.
    int GetNodeCount(const char* pszXPath);
    [[nodiscard]] bool GetNodeAttribute(int nIndex, const char* pszName, std::string& value);
    [[nodiscard]] bool GetNodeTexts(const char* pszXPath, std::vector<std::string>& texts);

    // The install folder: HKEY_LOCAL_MACHINE "SOFTWARE\Corvana\CorvaConnect" "Path".
    static std::string getCorvaHelperInstalPath();

private:
    _xmlXPathObject* Query(const char* pszXPath);
    std::string FirstText(const char* pszXPath, bool* pbFound);

    _xmlDoc* m_pDocument = nullptr;
    _xmlXPathObject* m_pNodeList = nullptr;
};
