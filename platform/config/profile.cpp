/*
 * Reads and edits INI files on disk, for callers in UTF-16 and in UTF-8. The overloads at the end
 * forward to templates on the character type, which widen their arguments, work on a CIniDocument
 * in UTF-16 and convert results back through ToCaller. A read loads and parses the file, looks the
 * text up and copies it, cut to the caller's buffer; it takes no lock and keeps nothing for the
 * next call. A write checks its text, takes the file's lock, and loads, edits and replaces the
 * file while holding it. Failures are told through the last error, so the order of the
 * SetLastError calls matters.
 */
#include "platform/config/profile.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/config/ini_document.h"
#include "platform/config/ini_encoding.h"
#include "platform/config/widen.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/sync/file_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::config
{
namespace
{
namespace stdfs = std::filesystem;

constexpr DWORD ERROR_NO_UNICODE = ERROR_NO_UNICODE_TRANSLATION;

using detail::Widen;

stdfs::path FilePath(const char16_t* file)
{
    return fs::PathFromWide(Widen(file));
}
// Narrow names are used byte for byte, without the conversion the wide overload needs. Null
// becomes an empty path, which Write refuses.
stdfs::path FilePath(const char* file)
{
    return stdfs::path(file ? file : "");
}

// The text as the caller's width.
std::u16string ToCaller(std::u16string_view text, char16_t)
{
    return std::u16string(text);
}
// The second parameter is a tag: callers pass Ch() so that overload resolution picks the width,
// and its value is not used.
std::string ToCaller(std::u16string_view text, char)
{
    return base::Utf16ToUtf8(text);
}

// Keeps apart the two ways of having no text: no bytes could be read, or the bytes did not decode.
// Write starts from an empty document in the first case and refuses the second.
struct Loaded
{
    std::optional<DecodedIni> decoded; // nullopt: missing or undecodable
    bool missing = false;
};

Loaded Load(const stdfs::path& file)
{
    Loaded loaded;
    auto bytes = fs::ReadFileContent(file);
    if (!bytes)
    {
        loaded.missing = true;
        return loaded;
    }
    loaded.decoded = DecodeIni(*bytes);
    return loaded;
}

// The document to read, with the last error set for what is absent.
std::optional<CIniDocument> ReadDocument(const stdfs::path& file)
{
    Loaded loaded = Load(file);
    if (!loaded.decoded)
    {
        base::SetLastError(loaded.missing ? ERROR_FILE_NOT_FOUND : ERROR_NO_UNICODE);
        return std::nullopt;
    }
    // Clears what an earlier call left behind. GetString sets the error again if the file loads
    // but the section or key is absent.
    base::SetLastError(ERROR_SUCCESS);
    return CIniDocument(loaded.decoded->text);
}

std::u16string StripQuotes(std::u16string value)
{
    // The size test keeps a lone quote character from matching itself as both ends. One pair goes
    // at most: ""a"" becomes "a" with its inner quotes, and "a' stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
    {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Copies one value with its terminator and returns the units copied without it. With size 4,
// "hello" gives "hel" and returns 3; with size 6 it fits and returns 5.
template <typename Ch>
DWORD CopyValue(std::u16string_view value, Ch* buffer, DWORD size)
{
    if (!buffer || size == 0)
    {
        return 0;
    }
    auto text = ToCaller(value, Ch());
    // Strictly less, because a text of exactly size units would leave no room for the terminator.
    std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n * sizeof(Ch));
    buffer[n] = Ch(0);
    return static_cast<DWORD>(n);
}

// Copies a list in which each item ends with a terminator and one more ends the list. The items
// "ab" and "cd" make 6 units, so size 7 holds them all and returns 6, while size 5 keeps "ab" with
// its terminator, adds two more and returns 3.
template <typename Ch>
DWORD CopyList(const std::vector<std::u16string>& items, Ch* buffer, DWORD size)
{
    if (!buffer || size == 0)
    {
        return 0;
    }
    std::basic_string<Ch> list;
    for (const std::u16string& item : items)
    {
        list += ToCaller(item, Ch());
        list.push_back(Ch(0));
    }
    if (list.size() + 1 <= size)
    {
        std::memcpy(buffer, list.data(), list.size() * sizeof(Ch));
        buffer[list.size()] = Ch(0);
        // An empty list has no item terminator to pair with the final one, so a second is written
        // for callers that scan for two in a row.
        if (list.empty() && size > 1)
        {
            buffer[1] = Ch(0);
        }
        return static_cast<DWORD>(list.size()); // all but the final terminator
    }
    // Size 1 has no room for the double terminator, and size - 2 below would wrap around as an
    // unsigned number.
    if (size < 2)
    {
        buffer[0] = Ch(0);
        return 0;
    }
    std::memcpy(buffer, list.data(), (size - 2) * sizeof(Ch));
    buffer[size - 2] = Ch(0);
    buffer[size - 1] = Ch(0);
    return size - 2;
}

template <typename Ch>
DWORD GetString(const Ch* section, const Ch* key, const Ch* defaultValue, Ch* buffer, DWORD size,
                const Ch* file)
{
    auto document = ReadDocument(FilePath(file));
    // A null section wins over a null key. Both list forms ignore the default and hand back an
    // empty list when the file gave no document.
    if (!section)
    {
        return CopyList(document ? document->SectionNames() : std::vector<std::u16string>(), buffer,
                        size);
    }
    if (!key)
    {
        return CopyList(document ? document->Keys(Widen(section)) : std::vector<std::u16string>(),
                        buffer, size);
    }
    std::optional<std::u16string> value =
        document ? document->Value(Widen(section), Widen(key)) : std::nullopt;
    if (value)
    {
        return CopyValue(StripQuotes(std::move(*value)), buffer, size);
    }
    // Without a document the error set by ReadDocument stands, so a file that does not decode is
    // still told apart from a missing one.
    if (document)
    {
        base::SetLastError(ERROR_FILE_NOT_FOUND);
    }
    std::u16string fallback = Widen(defaultValue);
    // If the default is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased. Tabs are kept, and quotes are not stripped from a default.
    fallback.erase(fallback.find_last_not_of(u' ') + 1);
    // Saved across the copy so that the caller sees why the default was used, whatever the text
    // conversion does to the last error.
    DWORD error = base::GetLastError();
    DWORD n = CopyValue(fallback, buffer, size);
    base::SetLastError(error);
    return n;
}

// RtlUnicodeStringToInteger with base 0: blanks, a sign, an optional base
// prefix, digits up to the first other character; wraps on overflow.
UINT ParseInteger(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
    {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    {
        negative = text[i++] == u'-';
    }
    unsigned base = 10;
    // A prefix needs a character after the zero, so "0" alone stays decimal. "010" has no prefix
    // letter either and gives 10, not 8.
    if (i + 1 < text.size() && text[i] == u'0')
    {
        switch (text[i + 1])
        {
        case u'x':
        case u'X':
            base = 16;
            break;
        case u'o':
            base = 8;
            break;
        case u'b':
            base = 2;
            break;
        default:
            break;
        }
        if (base != 10)
        {
            i += 2;
        }
    }
    UINT value = 0;
    for (; i < text.size(); ++i)
    {
        char16_t c = text[i];
        // 99 stands for no digit and exceeds every base, so one comparison stops both at foreign
        // characters and at digits too large for the base. "12abc" gives 12, since a is 10, and
        // "0x1F" gives 1 * 16 + 15 = 31.
        unsigned digit = c >= u'0' && c <= u'9'   ? c - u'0'
                         : c >= u'a' && c <= u'f' ? c - u'a' + 10
                         : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                  : 99;
        if (digit >= base)
        {
            break;
        }
        value = value * base + digit;
    }
    // Unsigned subtraction yields the two's complement pattern: "-1" returns 0xFFFFFFFF, which a
    // caller casts back to INT.
    return negative ? 0u - value : value;
}

template <typename Ch>
UINT GetInt(const Ch* section, const Ch* key, INT defaultValue, const Ch* file)
{
    auto document = ReadDocument(FilePath(file));
    std::optional<std::u16string> value =
        document && section && key ? document->Value(Widen(section), Widen(key)) : std::nullopt;
    std::u16string text = value ? StripQuotes(std::move(*value)) : std::u16string();
    // Empty is tested after the quotes are gone, so a value written as "" also gives the default,
    // while text without digits goes to ParseInteger and gives 0.
    return text.empty() ? static_cast<UINT>(defaultValue) : ParseInteger(text);
}

template <typename Ch>
DWORD GetSection(const Ch* section, Ch* buffer, DWORD size, const Ch* file)
{
    auto document = ReadDocument(FilePath(file));
    return CopyList(document && section ? document->Entries(Widen(section))
                                        : std::vector<std::u16string>(),
                    buffer, size);
}

template <typename Ch>
DWORD GetSectionNames(Ch* buffer, DWORD size, const Ch* file)
{
    auto document = ReadDocument(FilePath(file));
    return CopyList(document ? document->SectionNames() : std::vector<std::u16string>(), buffer,
                    size);
}

bool HasLineBreak(std::u16string_view text)
{
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// Guards the file's line structure before anything is locked or loaded. A null key or value means
// a deletion and passes; an empty key does not, and must be tested before front() is called on it.
// '=' is allowed in a value, where it no longer separates anything.
bool IsSafeToWrite(const std::u16string& section, const std::optional<std::u16string>& key,
                   const std::optional<std::u16string>& value)
{
    if (section.empty() || HasLineBreak(section) || section.find(u']') != std::u16string::npos)
    {
        return false;
    }
    if (key && (key->empty() || HasLineBreak(*key) || key->find(u'=') != std::u16string::npos ||
                key->front() == u';' || key->front() == u'['))
    {
        return false;
    }
    return !value || !HasLineBreak(*value);
}

// Whether the file lies in a folder of this user's own (the nearest folder
// of its path that exists belongs to the user): only the user's processes
// write there.
bool InUsersFolder(const stdfs::path& file)
{
    std::error_code error;
    stdfs::path folder = stdfs::absolute(file, error).parent_path();
    struct stat info
    {
    };
    // The folder may not exist yet, so the search climbs to the nearest one that does. At the root
    // has_relative_path is false, which ends the loop even if stat keeps failing.
    while (stat(folder.c_str(), &info) != 0 && folder.has_relative_path())
    {
        folder = folder.parent_path();
    }
    return info.st_uid == getuid();
}

// Serialises writers of one file across threads and processes; the lock
// file is named by the file's path and lives in the user's own runtime
// folder for a file of the user's, so no other user can hold it, and in
// the machine-wide one only for a file other users write too.
std::optional<stdfs::path> LockFileOf(const stdfs::path& file)
{
    auto folder = fs::GetRuntimeFolder(InUsersFolder(file) ? fs::RuntimeScope::Session
                                                           : fs::RuntimeScope::Global);
    if (!folder)
    {
        return std::nullopt;
    }
    std::error_code error;
    // Relative names and symbolic links are resolved first so that different spellings of one file
    // lead to one lock. The weak form accepts a file that does not exist yet.
    std::string key = stdfs::weakly_canonical(stdfs::absolute(file, error), error).string();
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : key)
    {
        hash = (hash ^ c) * 1099511628211ull;
    }
    // The name takes 12 + 16 + 5 = 33 characters, well within the array; the hash keeps its length
    // the same however long the path is.
    char name[64];
    std::snprintf(name, sizeof(name), "corvana-ini-%016llx.lock",
                  static_cast<unsigned long long>(hash));
    return *folder / name;
}

template <typename Ch>
BOOL Write(const Ch* sectionText, const Ch* keyText, const Ch* valueText, const Ch* fileText)
{
    if (!sectionText || !fileText)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string section = Widen(sectionText);
    const std::optional<std::u16string> key =
        keyText ? std::optional(Widen(keyText)) : std::nullopt;
    const std::optional<std::u16string> value =
        valueText ? std::optional(Widen(valueText)) : std::nullopt;
    const stdfs::path file = FilePath(fileText);
    if (!IsSafeToWrite(section, key, value) || file.empty())
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lockFile = LockFileOf(file);
    if (!lockFile)
    {
        return FALSE;
    }
    // Shared with other users only where they write the file too.
    sync::CFileLock lock(*lockFile, sync::CFileLock::Mode::Exclusive, !InUsersFolder(file));
    if (!lock.IsHeld())
    {
        return FALSE;
    }
    // Loaded after the lock is held: text read earlier could lack another writer's change, which
    // the rewrite would then undo.
    Loaded loaded = Load(file);
    if (!loaded.decoded && !loaded.missing)
    {
        base::SetLastError(ERROR_NO_UNICODE);
        return FALSE;
    }
    // For a missing file the default DecodedIni supplies the new file's empty text, encoding and
    // line ends.
    DecodedIni current = loaded.decoded.value_or(DecodedIni{});
    CIniDocument document(current.text);
    // A null key is tested first, so the value is ignored when a whole section is deleted.
    bool changed = !key     ? document.DeleteSection(section)
                   : !value ? document.DeleteKey(section, *key)
                            : document.SetValue(section, *key, *value);
    // Nothing to change counts as success and leaves the file on disk untouched.
    if (!changed)
    {
        base::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    const IniEncoding& encoding = current.encoding;
    // A file without a final line end keeps it that way, but an empty one has no last line to
    // follow and gets a line end.
    std::u16string text =
        document.Text(encoding.lineEnd, encoding.finalLineEnd || current.text.empty());
    if (!fs::WriteFileAtomically(file, EncodeIni(text, encoding)))
    {
        return FALSE;
    }
    base::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

DWORD GetPrivateProfileString(const char16_t* section, const char16_t* key,
                              const char16_t* defaultValue, char16_t* buffer, DWORD size,
                              const char16_t* file)
{
    return GetString(section, key, defaultValue, buffer, size, file);
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* file)
{
    return GetString(section, key, defaultValue, buffer, size, file);
}

UINT GetPrivateProfileInt(const char16_t* section, const char16_t* key, INT defaultValue,
                          const char16_t* file)
{
    return GetInt(section, key, defaultValue, file);
}

UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* file)
{
    return GetInt(section, key, defaultValue, file);
}

DWORD GetPrivateProfileSection(const char16_t* section, char16_t* buffer, DWORD size,
                               const char16_t* file)
{
    return GetSection(section, buffer, size, file);
}

DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* file)
{
    return GetSection(section, buffer, size, file);
}

DWORD GetPrivateProfileSectionNames(char16_t* buffer, DWORD size, const char16_t* file)
{
    return GetSectionNames(buffer, size, file);
}

// Size and result count bytes of UTF-8 here, so one character of a section name can take several.
DWORD GetPrivateProfileSectionNames(char* buffer, DWORD size, const char* file)
{
    return GetSectionNames(buffer, size, file);
}

BOOL WritePrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* value,
                               const char16_t* file)
{
    return Write(section, key, value, file);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file)
{
    return Write(section, key, value, file);
}

// Gives the path without taking the lock; the caller has to lock it.
std::optional<std::filesystem::path> GetProfileLockFile(const std::filesystem::path& file)
{
    return LockFileOf(file);
}
} // namespace platform::config
