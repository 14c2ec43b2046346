#pragma once

// One user-settings file of the main program with typed access to its
// settings by key (the key decides the type, SettingsKeys.h): the user
// document read from the file and a defaults document that answers for
// every key the file lacks. Writing a key that the file lacks copies the
// default setting into the file's section first.
//
// Guarantees: Save replaces the file whole (a temporary file and a rename),
// so a crash or a full disk leaves the old file or the new one; a file that
// exists but cannot be read or parsed is never written over by Save, and
// its values come from the defaults meanwhile. Every read and write that
// finds nothing to read or write answers false.
// Limits: no lock of its own; the profile manager's lock covers the three
// providers it owns. Texts read into a caller's buffer must fit it whole.

#include "platform/base/wintypes.h"

#include <memory>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

enum ConfigurationKind : INT32
{
    enumConfigurationKind_Application = 0,
    enumConfigurationKind_Profile = 1,
    enumConfigurationKind_Device = 2,
};

// The folders of a new profile, in this order.
struct NewProfileFolders
{
    WCHAR wszPhoto[MAX_PATH];
    WCHAR wszMusic[MAX_PATH];
    WCHAR wszVideo[MAX_PATH];
    WCHAR wszPodcast[MAX_PATH];
    WCHAR wszBackup[MAX_PATH];
};

class CConfigurationProvider
{
public:
    explicit CConfigurationProvider(INT32 kind);
    virtual ~CConfigurationProvider();
    CConfigurationProvider(const CConfigurationProvider&) = delete;
    CConfigurationProvider& operator=(const CConfigurationProvider&) = delete;

    // Reads the user file. A missing application file is made from its
    // template and written at once; a missing profile file is made from
    // the profile template with the given folders (written by the caller's
    // Save) or, without them, with the default media folders and written.
    // A device file is only read.
    [[nodiscard]] bool Load(const NewProfileFolders* folders, const WCHAR* path);
    // The defaults document of the kind: "AppSettings.config" beside the
    // program for the application kind, the built-in templates otherwise.
    [[nodiscard]] bool LoadDefaults();

    // From the user file, else from the defaults. False when the key is
    // found in neither, when the output's type is not the key's, or when a
    // text does not fit the caller's buffer (which is then empty).
    bool GetValue(const WCHAR* key, bool* value) const;
    bool GetValue(const WCHAR* key, LONG* value) const;
    bool GetValue(const WCHAR* key, double* value) const;
    bool GetValue(const WCHAR* key, std::u16string* value) const;
    bool GetValue(const WCHAR* key, WCHAR* buffer, std::size_t capacity) const;
    // Xml keys: the entries are appended to the list.
    bool GetValue(const WCHAR* key, std::vector<std::u16string>* entries) const;
    template <std::size_t N>
    bool GetValue(const WCHAR* key, WCHAR (&buffer)[N]) const
    {
        return GetValue(key, buffer, N);
    }
    // The same lookups in the defaults only, and in the user file only.
    bool GetDefaultValue(const WCHAR* key, std::u16string* value) const;
    bool HasUserValue(const WCHAR* key, std::u16string* value) const;

    // Writes a value formatted by the key's type ("True"/"False", decimal,
    // "%.20f", UTF-8 text). False for an Xml key, a value of another type
    // than the key's, and a key that neither document has (nothing written).
    bool SetValue(const WCHAR* key, bool value);
    bool SetValue(const WCHAR* key, LONG value);
    bool SetValue(const WCHAR* key, double value);
    bool SetValue(const WCHAR* key, const WCHAR* value);

    // Writes the user document to its file; false for the device kind, for
    // a document that was not read whole, and when the write failed.
    [[nodiscard]] bool Save();

    // "bool", "long", "double", "String" or "Xml"; false for a null key or output.
    static bool GetKeyType(const WCHAR* key, std::u16string* type);

    // Registers a PC folder in the numbered change list of its media kind
    // and points the kind's playlist folder at its number.
    bool AddChangeListFolder(const WCHAR* key, const WCHAR* folder);
    // The settings of a profile file just made from the template.
    bool FillNewProfile(const NewProfileFolders& folders);

    // The last Load read a file that does not parse.
    bool IsFileDamaged() const { return m_bDamaged; }
    // The values come from the user file read whole (or made new), not
    // from the defaults alone.
    bool IsUserFileLoaded() const { return m_bUserLoaded; }
    INT32 GetKind() const { return m_lKind; }
    const std::u16string& GetFilePath() const { return m_strFilePath; }

private:
    enum class Scope
    {
        Both,
        UserOnly,
        DefaultsOnly,
    };
    tinyxml2::XMLElement* Find(const WCHAR* key, Scope scope) const;
    bool ReadText(const WCHAR* key, Scope scope, std::u16string* text) const;
    bool WriteText(const WCHAR* key, const std::string& text);
    tinyxml2::XMLElement* UserSettingFor(const WCHAR* key);
    bool UpdatePlaylistCurrentPath(const WCHAR* key, int number);

    INT32 m_lKind;
    std::u16string m_strFilePath;
    std::vector<tinyxml2::XMLElement*> m_userSettings;
    std::unique_ptr<tinyxml2::XMLDocument> m_pUserDocument;
    bool m_bUserLoaded = false;
    bool m_bDamaged = false;
    std::vector<tinyxml2::XMLElement*> m_defaultSettings;
    std::unique_ptr<tinyxml2::XMLDocument> m_pDefaultDocument;
};

// The default folders of a new profile (the XDG pictures, music and videos
// folders, "Podcast" and "CorvanaTessaly/Back-up" in the documents folder),
// made when missing. False when the documents folder cannot be had.
[[nodiscard]] bool GetDefaultMediaFolders(NewProfileFolders* folders);
// Makes each folder with its parents; true when all five exist afterwards.
bool CreateMediaFolders(const NewProfileFolders& folders);
