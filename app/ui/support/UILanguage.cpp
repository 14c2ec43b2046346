/*
 * Keeps the user's interface language as a three-letter code in the registry and translates it to
 * a language id, and an id to a folder name. Reading goes through ReadStoredCode and the code
 * table; writing looks the code up in the same table first, so only its codes are stored. The
 * folder lookup uses a table of its own and does not touch the registry.
 */
#include "app/ui/support/UILanguage.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/config/registry.h"

#include <array>
#include <string_view>

namespace
{
constexpr const char16_t* kStoreKey = u"SOFTWARE\\Corvana\\Corvana Tessaly";
constexpr const char16_t* kStoreValue = u"UILanguage";

struct LanguageFolder
{
    WORD id;
    const char16_t* folder;
};

// Searched from the top; the first equal id wins (3082 and 1034 share a folder).
constexpr std::array<LanguageFolder, 30> kLanguageFolders{{
    {1029, u"cs-CZ"}, {1030, u"da-DK"},  {1031, u"de-DE"}, {1032, u"el-GR"}, {2057, u"en-GB"},
    {1033, u"en-US"}, {13322, u"es-CL"}, {3082, u"es-ES"}, {1035, u"fi-FI"}, {3084, u"fr-CA"},
    {1036, u"fr-FR"}, {1038, u"hu-HU"},  {1057, u"id-ID"}, {1040, u"it-IT"}, {1041, u"ja-JP"},
    {1042, u"ko-KR"}, {1086, u"ms-MY"},  {1044, u"nb-NO"}, {1043, u"nl-NL"}, {1045, u"pl-PL"},
    {1046, u"pt-BR"}, {2070, u"pt-PT"},  {1049, u"ru-RU"}, {1051, u"sk-SK"}, {1053, u"sv-SE"},
    {1054, u"th-TH"}, {1055, u"tr-TR"},  {2052, u"zh-CN"}, {1028, u"zh-TW"}, {1034, u"es-ES"},
}};

struct LanguageCode
{
    const char16_t* code;
    WORD id;
};

// The three-letter codes of the languages, as the settings program offers them.
constexpr std::array<LanguageCode, 29> kLanguageCodes{{
    {u"CSY", 1029},  {u"DAN", 1030}, {u"DEU", 1031}, {u"ELL", 1032}, {u"ENG", 2057}, {u"ENU", 1033},
    {u"ESL", 13322}, {u"ESP", 3082}, {u"FIN", 1035}, {u"FRC", 3084}, {u"FRA", 1036}, {u"HUN", 1038},
    {u"IND", 1057},  {u"ITA", 1040}, {u"JPN", 1041}, {u"KOR", 1042}, {u"MSL", 1086}, {u"NOR", 1044},
    {u"NLD", 1043},  {u"PLK", 1045}, {u"PTB", 1046}, {u"PTG", 2070}, {u"RUS", 1049}, {u"SKY", 1051},
    {u"SVE", 1053},  {u"THA", 1054}, {u"TRK", 1055}, {u"CHS", 2052}, {u"CHT", 1028},
}};

// The result points into the constant table, so it stays valid for the whole run and is not freed.
// Null means the code is unknown.
const LanguageCode* FindCode(std::u16string_view code)
{
    for (const LanguageCode& entry : kLanguageCodes)
    {
        if (platform::base::EqualsAsciiNoCase(code, entry.code))
        {
            return &entry;
        }
    }
    return nullptr;
}

bool ReadStoredCode(WCHAR (&code)[128])
{
    using namespace platform::config;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kStoreKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    DWORD type = 0;
    // One character is held back for the terminator, since registry data may lack one: 254 of the
    // 256 bytes are offered, so the terminator lands at index 127 at most.
    DWORD size = sizeof(code) - sizeof(WCHAR);
    LONG result =
        RegQueryValueEx(key, kStoreValue, nullptr, &type, reinterpret_cast<BYTE*>(code), &size);
    // Closed before the result is judged, so the key is released on failure too.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
    {
        return false;
    }
    code[std::min<std::size_t>(size / sizeof(WCHAR), 127)] = 0;
    return true;
}
} // namespace

WORD GetUILanguageId()
{
    WCHAR code[128] = {};
    if (!ReadStoredCode(code))
    {
        return 0;
    }
    const LanguageCode* entry = FindCode(code);
    // The 0 for an unknown code matches no entry of the folder table, so GetLanguageFolder turns
    // it into "en-US".
    return entry ? entry->id : 0;
}

void GetUILanguageCode(WCHAR* code)
{
    // Read into a local buffer first, so a failed read cannot disturb the caller's text. The code
    // is passed on as stored, without a check against the table.
    WCHAR stored[128] = {};
    if (code && ReadStoredCode(stored))
    {
        platform::base::CopyToBuffer(code, 128, stored);
    }
}

void SetUILanguageCode(const WCHAR* code)
{
    using namespace platform::config;
    const LanguageCode* entry = code ? FindCode(code) : nullptr;
    if (!entry)
    {
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kStoreKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    {
        return;
    }
    // The table's spelling is written, not the caller's: "enu" is stored as "ENU". The size counts
    // bytes with the terminator, (3 + 1) * 2 = 8.
    std::u16string_view value(entry->code);
    RegSetValueEx(key, kStoreValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry->code),
                  static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

bool GetLanguageFolder(DWORD languageId, WCHAR* dest)
{
    const char16_t* folder = u"en-US";
    for (const LanguageFolder& entry : kLanguageFolders)
    {
        if (entry.id == languageId)
        {
            folder = entry.folder;
            break;
        }
    }
    if (dest)
    {
        // Folder names have five characters, so 6 leaves just enough room for the terminator. A
        // longer name in the table would need a larger buffer at every caller.
        platform::base::CopyToBuffer(dest, 6, folder);
    }
    return true;
}
