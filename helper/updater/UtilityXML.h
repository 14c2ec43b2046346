#pragma once

// The updater's XML documents: the scrambled configuration
// "RoutingEngine.wpx" (the MD5-headed format of ScrambledXmlFile, only the
// payload digest checked) and plain XML files such as the language file,
// each loaded whole for XPath queries. An object holds at most one
// document; a second open fails until ReleaseDocument. A file shorter than
// its header, with a digest that does not match or a payload that is no
// XML is refused.
//
// The configuration readers below open the file, read one value and
// release it again, so every value is read from the file as it is now.

#include <filesystem>
#include <string>
#include <vector>

struct _xmlDoc;

class UtilityXML
{
public:
    UtilityXML() = default;
    virtual ~UtilityXML();
    UtilityXML(const UtilityXML&) = delete;
    UtilityXML& operator=(const UtilityXML&) = delete;

    [[nodiscard]] bool InitializeEncXMLDocument(const std::filesystem::path& path);
    // Whether the scrambled file's digest matches its payload; opens no document.
    [[nodiscard]] static bool DecryptXML(const std::filesystem::path& path);
    [[nodiscard]] bool LoadXMLFile(const std::filesystem::path& path);
    // The first matching node's text, whole, or its leading number when
    // pnNumber is given (the text is then left alone).
    [[nodiscard]] bool GetNodeValue(const std::string& xpath, int* pnNumber, std::string* pText);
    // The names of the element children of the first matching node.
    std::vector<std::string> GetChildNames(const std::string& xpath);
    void ReleaseDocument();
    bool IsOpen() const { return m_pDocument != nullptr; }

private:
    _xmlDoc* m_pDocument = nullptr;
};

std::filesystem::path GetConfigXMLPath();
// The value of the expression in the configuration file, "" when the file
// or the node is missing.
std::string GetConfigValue(const std::string& xpath);
std::string GetConfigVersion();
std::string GetRoutingVersionUrl();
bool IsDriverCheckEnabled();
std::string GetDotNetFrameworkUrl();

// The text of a key in "lang.xml" (the user's updated one, else the
// installed one) for the user's
// language ("ll-cc", then "ll", then "en"); empty when missing.
std::string GetLangString(const std::string& key);
