/*
 * Keeps two XML documents, the user's and the defaults, each with a flat list of pointers to its
 * setting elements, and answers typed reads and writes through those lists. A typed getter or
 * setter first checks the key's type, then goes through Find, which searches the user list before
 * the default one. A write changes the user document in memory, and Save puts it on disk. Load and
 * LoadDefaults fill the two sides independently, and reads work with either side filled. The lists
 * borrow from the documents, so whenever a document is cleared or replaced its list must be
 * emptied with it.
 */
#include "app/settings/ConfigurationProvider.h"

#include "app/settings/SettingsFolders.h"
#include "app/settings/SettingsKeys.h"
#include "lib/common/TextHelpers.h"
#include "lib/common/XmlPathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"

#include <charconv>
#include <filesystem>
#include <system_error>
#include <tinyxml2.h>

namespace
{
// tinyxml2 adds the declaration's delimiters itself when it prints, so this text leaves them out.
constexpr const char* kDeclaration = R"(xml version="1.0" encoding="utf-8")";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// The name serves both to find the section in a file and to build it in a template. If the two
// differed, a file made by Load would be found without settings at the next start.
const char* SectionOf(INT32 kind)
{
    switch (kind)
    {
    case enumConfigurationKind_Application:
        return "Halden.TSY.Infrastructure.ApplicationSettings";
    case enumConfigurationKind_Profile:
        return "Halden.TSY.Infrastructure.ProfileSettings";
    default:
        return "Halden.TSY.Infrastructure.DeviceSettings";
    }
}
// The installed file keeps its settings under another section name than SectionOf gives for the
// application kind, so LoadDefaults must use this one for it.
constexpr const char* kInstalledDefaultsSection = "Halden.TSY.Infrastructure.AppSettings";

// The setting elements of a section, in document order.
std::vector<tinyxml2::XMLElement*> SettingsOf(tinyxml2::XMLDocument& document, const char* section)
{
    std::vector<tinyxml2::XMLElement*> settings;
    const std::string path = std::string("/configuration/userSettings/") + section + "/setting";
    // The siblings of the first match are walked, so the list stays within one section. No match
    // gives an empty list, which Load and LoadDefaults report as failure. The elements belong to
    // the document and die with its Clear.
    for (tinyxml2::XMLElement* setting = FindXmlNodeByPath(&document, path.c_str());
         setting != nullptr; setting = setting->NextSiblingElement("setting"))
    {
        settings.push_back(setting);
    }
    return settings;
}

// A template's document: the declaration, configuration/userSettings/the
// section, one setting per entry.
void BuildTemplate(tinyxml2::XMLDocument& document, const char* section,
                   std::span<const TemplateSetting> settings)
{
    document.Clear();
    document.InsertEndChild(document.NewDeclaration(kDeclaration));
    tinyxml2::XMLElement* configuration = document.NewElement("configuration");
    document.InsertEndChild(configuration);
    tinyxml2::XMLElement* userSettings = document.NewElement("userSettings");
    configuration->InsertEndChild(userSettings);
    tinyxml2::XMLElement* parent = document.NewElement(section);
    userSettings->InsertEndChild(parent);
    for (const TemplateSetting& entry : settings)
    {
        tinyxml2::XMLElement* setting = document.NewElement("setting");
        // The name must be set first: IsSettingOf looks at the first attribute alone, so with
        // serializeAs ahead of it the setting could never be found.
        setting->SetAttribute("name", entry.name);
        setting->SetAttribute("serializeAs", entry.isXml ? "Xml" : "String");
        tinyxml2::XMLElement* value = document.NewElement("value");
        // An Xml setting starts as an empty ArrayOfString, the element under which the list
        // overload of GetValue looks for its entries.
        if (entry.isXml)
        {
            tinyxml2::XMLElement* array = document.NewElement("ArrayOfString");
            array->SetAttribute("xmlns:xsi", kXsiNamespace);
            array->SetAttribute("xmlns:xsd", kXsdNamespace);
            value->InsertEndChild(array);
        }
        else if (entry.value[0] != 0)
        {
            value->SetText(entry.value);
        }
        setting->InsertEndChild(value);
        parent->InsertEndChild(setting);
    }
}

std::span<const TemplateSetting> TemplateOf(INT32 kind)
{
    switch (kind)
    {
    case enumConfigurationKind_Application:
        return ApplicationTemplate();
    case enumConfigurationKind_Profile:
        return ProfileTemplate();
    default:
        return DeviceTemplate();
    }
}

// Whether the setting is the key's: its first attribute is its name and
// equals the key without case.
bool IsSettingOf(const tinyxml2::XMLElement* setting, std::u16string_view key)
{
    // A setting whose name attribute comes second is passed over by each lookup, though it stays
    // in the list and in the saved document.
    const tinyxml2::XMLAttribute* first = setting->FirstAttribute();
    return first != nullptr && std::string_view(first->Name()) == "name" &&
           platform::base::EqualsNoCase(platform::base::Utf8ToUtf16(first->Value()), key);
}

tinyxml2::XMLElement* ValueOf(tinyxml2::XMLElement* setting)
{
    return setting->FirstChildElement("value");
}

// Writes plain digits with a point whatever the locale, so 0.5 becomes "0.50000000000000000000".
// The largest double has 309 digits before the point; with the sign, the point and 20 decimals
// that makes 331 characters, so the buffer holds any value.
std::string FormatDouble(double value)
{
    char text[400];
    auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 20);
    return error == std::errc() ? std::string(text, end) : std::string("0.00000000000000000000");
}

// std::from_chars takes neither leading blanks nor a plus sign, so both are skipped here: " +1.5"
// is parsed from the "1" on. Text after the number is ignored, and text without a number, or with
// one out of range, gives 0.0.
double ParseDouble(const std::string& text)
{
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
    {
        return 0.0;
    }
    if (text[start] == '+')
    {
        ++start;
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    return error == std::errc() ? value : 0.0;
}

enum class FileState
{
    Absent,
    Present,
    Unknown, // its folder cannot be read: neither made nor read
};

FileState StateOf(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // The type is tested before the error because a missing file may set both. The other way round
    // it would count as Unknown and Load would never make it. Links are followed, so a link to
    // nowhere is Absent too.
    if (status.type() == std::filesystem::file_type::not_found)
    {
        return FileState::Absent;
    }
    return error ? FileState::Unknown : FileState::Present;
}
} // namespace

CConfigurationProvider::CConfigurationProvider(INT32 kind) : m_lKind(kind) {}

CConfigurationProvider::~CConfigurationProvider() = default;

bool CConfigurationProvider::Load(const NewProfileFolders* folders, const WCHAR* path)
{
    // A null path is refused before anything is cleared, so the settings of an earlier Load stay
    // in use.
    if (path == nullptr)
    {
        return false;
    }
    if (!m_pUserDocument)
    {
        m_pUserDocument = std::make_unique<tinyxml2::XMLDocument>();
    }
    // From here on a failure leaves the user side empty instead of holding the earlier file's
    // values. The list goes together with the document its pointers lead into. The new path is
    // kept even then, and m_bUserLoaded is what stops Save from writing to it.
    m_pUserDocument->Clear();
    m_userSettings.clear();
    m_bUserLoaded = false;
    m_bDamaged = false;
    m_strFilePath = path;

    const std::filesystem::path file = platform::fs::PathFromWide(m_strFilePath);
    const FileState state = StateOf(file);
    // Taking this state for Absent would build a template and write it over a file that may well
    // be there.
    if (state == FileState::Unknown)
    {
        return false;
    }
    if (state == FileState::Present)
    {
        const std::optional<std::string> content = platform::fs::ReadFileContent(file);
        if (!content ||
            m_pUserDocument->Parse(content->data(), content->size()) != tinyxml2::XML_SUCCESS)
        {
            m_pUserDocument->Clear();
            // A file that cannot be read now is not taken for a damaged one.
            m_bDamaged = content.has_value();
            return false;
        }
        // Set before the settings are counted, so a file that parses but has no settings in its
        // section makes Load answer false while IsUserFileLoaded is true. Reads then come from the
        // defaults, and writes fail for want of a section.
        m_bUserLoaded = true;
        m_userSettings = SettingsOf(*m_pUserDocument, SectionOf(m_lKind));
        return !m_userSettings.empty();
    }

    switch (m_lKind)
    {
    case enumConfigurationKind_Application:
        BuildTemplate(*m_pUserDocument, SectionOf(m_lKind), TemplateOf(m_lKind));
        // Save refuses a document that is not marked loaded, so the flag must be set before it is
        // called.
        m_bUserLoaded = true;
        m_userSettings = SettingsOf(*m_pUserDocument, SectionOf(m_lKind));
        return Save();
    case enumConfigurationKind_Profile:
    {
        BuildTemplate(*m_pUserDocument, SectionOf(m_lKind), TemplateOf(m_lKind));
        m_bUserLoaded = true;
        m_userSettings = SettingsOf(*m_pUserDocument, SectionOf(m_lKind));
        if (folders != nullptr)
        {
            // The caller writes the rest of the new profile and saves it.
            return FillNewProfile(*folders);
        }
        NewProfileFolders defaults{};
        // When either step fails nothing is saved here, but the template stays in memory and
        // counts as loaded.
        if (!GetDefaultMediaFolders(&defaults) || !FillNewProfile(defaults))
        {
            return false;
        }
        return Save();
    }
    default:
        return false; // values come from the device template alone
    }
}

bool CConfigurationProvider::LoadDefaults()
{
    // Replacing the document frees the elements that m_defaultSettings points to, so the list is
    // emptied before anything can fail and return.
    m_pDefaultDocument = std::make_unique<tinyxml2::XMLDocument>();
    m_defaultSettings.clear();
    if (m_lKind == enumConfigurationKind_Application)
    {
        // Without a readable installed file the application kind has no defaults: keys in the user
        // file still answer, and the others are not found.
        const std::u16string installed = ProgramFolderText() + u"AppSettings.config";
        const std::optional<std::string> content =
            platform::fs::ReadFileContent(platform::fs::PathFromWide(installed));
        if (!content ||
            m_pDefaultDocument->Parse(content->data(), content->size()) != tinyxml2::XML_SUCCESS)
        {
            return false;
        }
        m_defaultSettings = SettingsOf(*m_pDefaultDocument, kInstalledDefaultsSection);
    }
    else
    {
        BuildTemplate(*m_pDefaultDocument, SectionOf(m_lKind), TemplateOf(m_lKind));
        m_defaultSettings = SettingsOf(*m_pDefaultDocument, SectionOf(m_lKind));
    }
    return !m_defaultSettings.empty();
}

// The first match in document order wins when a name occurs twice. With Scope::Both a setting in
// the user file hides the default even if its value is empty.
tinyxml2::XMLElement* CConfigurationProvider::Find(const WCHAR* key, Scope scope) const
{
    if (key == nullptr)
    {
        return nullptr;
    }
    const std::u16string_view wanted(key);
    if (scope != Scope::DefaultsOnly)
    {
        for (tinyxml2::XMLElement* setting : m_userSettings)
        {
            if (IsSettingOf(setting, wanted))
            {
                return setting;
            }
        }
    }
    if (scope != Scope::UserOnly)
    {
        for (tinyxml2::XMLElement* setting : m_defaultSettings)
        {
            if (IsSettingOf(setting, wanted))
            {
                return setting;
            }
        }
    }
    return nullptr;
}

// A setting without a value element, or with no text in it, reads as an empty string and still
// answers true. An Xml setting does so too, since its value holds an element and not text. On
// false the output is left as it was.
bool CConfigurationProvider::ReadText(const WCHAR* key, Scope scope, std::u16string* text) const
{
    tinyxml2::XMLElement* setting = Find(key, scope);
    if (setting == nullptr || text == nullptr)
    {
        return false;
    }
    const tinyxml2::XMLElement* value = ValueOf(setting);
    const char* content = value != nullptr ? value->GetText() : nullptr;
    *text = content != nullptr ? platform::base::Utf8ToUtf16(content) : std::u16string();
    return true;
}

// A text other than "True", in whatever case, reads as false and the call still succeeds: "1"
// stores false and returns true.
bool CConfigurationProvider::GetValue(const WCHAR* key, bool* value) const
{
    std::u16string text;
    if (value == nullptr || key == nullptr || SettingTypeOfKey(key) != SettingType::Bool ||
        !ReadText(key, Scope::Both, &text))
    {
        return false;
    }
    *value = platform::base::EqualsNoCase(text, u"True");
    return true;
}

bool CConfigurationProvider::GetValue(const WCHAR* key, LONG* value) const
{
    std::u16string text;
    if (value == nullptr || key == nullptr || SettingTypeOfKey(key) != SettingType::Long ||
        !ReadText(key, Scope::Both, &text))
    {
        return false;
    }
    *value = StringToLong(text.c_str(), 0);
    return true;
}

bool CConfigurationProvider::GetValue(const WCHAR* key, double* value) const
{
    std::u16string text;
    if (value == nullptr || key == nullptr || SettingTypeOfKey(key) != SettingType::Double ||
        !ReadText(key, Scope::Both, &text))
    {
        return false;
    }
    *value = ParseDouble(platform::base::Utf16ToUtf8(text));
    return true;
}

bool CConfigurationProvider::GetValue(const WCHAR* key, std::u16string* value) const
{
    if (value == nullptr || key == nullptr || SettingTypeOfKey(key) != SettingType::String)
    {
        return false;
    }
    return ReadText(key, Scope::Both, value);
}

// The key and its type are checked by the string overload. When that one fails the buffer is not
// touched.
bool CConfigurationProvider::GetValue(const WCHAR* key, WCHAR* buffer, std::size_t capacity) const
{
    std::u16string text;
    if (buffer == nullptr || capacity == 0 || !GetValue(key, &text))
    {
        return false;
    }
    return platform::base::CopyWhole(buffer, capacity, text);
}

bool CConfigurationProvider::GetValue(const WCHAR* key, std::vector<std::u16string>* entries) const
{
    if (entries == nullptr || key == nullptr || SettingTypeOfKey(key) != SettingType::Xml)
    {
        return false;
    }
    // One setting supplies the whole list: entries in the user file replace those of the defaults
    // and are not merged with them. A setting with no entries appends nothing and answers true.
    tinyxml2::XMLElement* setting = Find(key, Scope::Both);
    if (setting == nullptr)
    {
        return false;
    }
    for (tinyxml2::XMLElement* entry = FindXmlNodeByPath(setting, "/value/ArrayOfString/string");
         entry != nullptr; entry = entry->NextSiblingElement("string"))
    {
        const char* text = entry->GetText();
        // An empty string element becomes an empty entry, so the positions in the list match those
        // in the file.
        entries->push_back(text != nullptr ? platform::base::Utf8ToUtf16(text) : std::u16string());
    }
    return true;
}

// Neither this method nor HasUserValue checks the key's type, so a bool key gives its raw text,
// such as "True".
bool CConfigurationProvider::GetDefaultValue(const WCHAR* key, std::u16string* value) const
{
    return ReadText(key, Scope::DefaultsOnly, value);
}

bool CConfigurationProvider::HasUserValue(const WCHAR* key, std::u16string* value) const
{
    return ReadText(key, Scope::UserOnly, value);
}

// Gives the element to write to. A key known to the defaults alone gets a copy of its default
// setting, which keeps the name's spelling and the serializeAs attribute.
tinyxml2::XMLElement* CConfigurationProvider::UserSettingFor(const WCHAR* key)
{
    if (tinyxml2::XMLElement* own = Find(key, Scope::UserOnly))
    {
        return own;
    }
    tinyxml2::XMLElement* fallback = Find(key, Scope::DefaultsOnly);
    if (fallback == nullptr || m_userSettings.empty() || !m_pUserDocument)
    {
        return nullptr; // nowhere to write it
    }
    // The section is reached through a listed setting, which is why an empty user list leaves no
    // place to write.
    tinyxml2::XMLNode* section = m_userSettings.front()->Parent();
    // A tinyxml2 node can be inserted only into the document that made it, so the clone is made by
    // the user document.
    tinyxml2::XMLNode* copy = fallback->DeepClone(m_pUserDocument.get());
    if (section == nullptr || copy == nullptr || copy->ToElement() == nullptr)
    {
        return nullptr;
    }
    section->InsertEndChild(copy);
    // Without this entry the next Find would miss the copy, and a second write of the key would
    // add another one.
    m_userSettings.push_back(copy->ToElement());
    return copy->ToElement();
}

bool CConfigurationProvider::WriteText(const WCHAR* key, const std::string& text)
{
    tinyxml2::XMLElement* setting = UserSettingFor(key);
    if (setting == nullptr)
    {
        return false;
    }
    tinyxml2::XMLElement* value = ValueOf(setting);
    // A setting read from a file may lack its value element, so it is made here and the write does
    // not fail.
    if (value == nullptr)
    {
        value = setting->InsertNewChildElement("value");
    }
    value->SetText(text.c_str());
    return true;
}

// The type is tested before WriteText in each overload, so a value of the wrong type does not even
// copy the default setting into the user section.
bool CConfigurationProvider::SetValue(const WCHAR* key, bool value)
{
    return key != nullptr && SettingTypeOfKey(key) == SettingType::Bool &&
           WriteText(key, value ? "True" : "False");
}

bool CConfigurationProvider::SetValue(const WCHAR* key, LONG value)
{
    return key != nullptr && SettingTypeOfKey(key) == SettingType::Long &&
           WriteText(key, std::to_string(value));
}

bool CConfigurationProvider::SetValue(const WCHAR* key, double value)
{
    return key != nullptr && SettingTypeOfKey(key) == SettingType::Double &&
           WriteText(key, FormatDouble(value));
}

// A null text is refused, while an empty one is written and from then on hides the default.
bool CConfigurationProvider::SetValue(const WCHAR* key, const WCHAR* value)
{
    return key != nullptr && value != nullptr && SettingTypeOfKey(key) == SettingType::String &&
           WriteText(key, platform::base::Utf16ToUtf8(value));
}

bool CConfigurationProvider::Save()
{
    if (m_lKind == enumConfigurationKind_Device)
    {
        return false;
    }
    if (!m_pUserDocument)
    {
        return true; // nothing was loaded, nothing to write
    }
    if (!m_bUserLoaded || m_strFilePath.empty())
    {
        return false; // a damaged file stays as it is
    }
    tinyxml2::XMLPrinter printer;
    m_pUserDocument->Print(&printer);
    // CStrSize counts the closing null, which must not reach the file: a text of 10 bytes has size
    // 11, and 10 are written.
    return platform::fs::WriteFileAtomically(
        platform::fs::PathFromWide(m_strFilePath),
        std::string_view(printer.CStr(), printer.CStrSize() - 1));
}

// Goes by the key alone, so it needs no loaded document.
bool CConfigurationProvider::GetKeyType(const WCHAR* key, std::u16string* type)
{
    if (key == nullptr || type == nullptr)
    {
        return false;
    }
    *type = SettingTypeName(SettingTypeOfKey(key));
    return true;
}
